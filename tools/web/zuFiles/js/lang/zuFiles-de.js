/* zuFiles texts, German. */
var PageLanguage = "de";
var TovinKLEMApps = "Tovin KLEM Apps";
var SignOut = "Abmelden";
var MsgSigningOut = "Abmeldung läuft …";
var FilesAvailable = "Alle Ihre Dateien, immer verfügbar";
var zuFilesDescription = "Mit zuFiles greifen Sie jederzeit von jedem Ihrer Geräte über WLAN oder Mobilfunk auf Ihre Dateien zu. Sie können Dateien auf Ihrem PC oder Ihren Netzwerkspeichern (NAS) durchsuchen und Dateien auf Ihren PC oder Ihr NAS hochladen.";
var Download = "Herunterladen";
var Copyright = "zuFiles für Ihr NAS zu Hause";
var PrivacyPolicy = "Datenschutz";
var TermsOfServices = "Nutzungsbedingungen";

var SignInTitle = "Bei Ihrem Cloud-Konto anmelden";
var AccountName = "Kontoname";
var Password = "Passwort";
var SignIn = "Anmelden";
var OpenMyPage = "Schon angemeldet? Ihre zuFiles-Seite öffnen";

var MsgSignedOut = "Sie sind abgemeldet.";
var MsgCheckingSignOut = "Es wird geprüft, ob das NAS abgemeldet ist …";
var MsgSignOutNotDone = "Bei der Prüfung durch diese Seite war das NAS beim Konto %s angemeldet: Die Abmeldung ist nicht wirksam geworden, oder das NAS wurde seitdem wieder bei diesem Konto angemeldet. Öffnen Sie Ihre zuFiles-Seite und melden Sie sich erneut ab, falls sie das Konto noch anzeigt.";
var MsgSignOutUnknown = "Die Abmeldung wurde gesendet, doch es ist unklar, ob sie wirksam geworden ist: Diese Seite hat bei ihrer Prüfung vom NAS keine verwertbare Antwort erhalten. Öffnen Sie Ihre zuFiles-Seite in einer Minute, um zu sehen, ob das NAS noch angemeldet ist.";
var MsgNotSignedIn = "Als das NAS soeben abgefragt wurde, war es bei keinem Konto angemeldet, oder sein Cloud-Dienst gab keine verwertbare Antwort. Melden Sie sich an, um Ihre zuFiles-Seite zu öffnen. Falls Sie damit gerechnet haben, angemeldet zu sein, öffnen Sie Ihre zuFiles-Seite in einer Minute erneut.";
var MsgIncomplete = "Bitte geben Sie Ihren Kontonamen und Ihr Passwort ein.";
var MsgTooLong = "Kontoname oder Passwort ist zu lang. Prüfen Sie beides und versuchen Sie es erneut.";
var MsgBusy = "Es wurde nichts ausgeführt: Das NAS ist noch mit einer früheren Anfrage beschäftigt. Versuchen Sie es in einer Minute erneut.";
var MsgPageBusy = "Ihre zuFiles-Seite konnte noch nicht angezeigt werden: Das NAS ist mit einer Anmeldung, einer Abmeldung oder dem Umschalten des Sync-Ordners beschäftigt. Öffnen Sie Ihre zuFiles-Seite in einer Minute erneut.";
var MsgOtherSite = "Eine Anfrage von einer anderen Website wurde abgelehnt: Nur die zuFiles-Seiten dieses NAS können es bei Ihrem Cloud-Konto an- oder abmelden oder seinen Sync-Ordner ein- oder ausschalten. Falls Sie das waren, öffnen Sie die zuFiles-Seite selbst und versuchen Sie es dort erneut.";
var MsgSigningIn = "Anmeldung läuft … Das dauert meist einige Sekunden, bei einem langsamen NAS länger.";
var MsgNoService = "Der Cloud-Dienst läuft auf diesem NAS nicht (Fehler %d). Starten Sie die zuFiles-App auf dem NAS neu und melden Sie sich dann an.";
var MsgServiceOtherUser = "Der Cloud-Dienst auf diesem NAS ist nicht erreichbar: Er läuft unter einem anderen Benutzerkonto (Fehler %d).";
var MsgWrongPassword = "Kontoname oder Passwort ist falsch (Fehler %d). Prüfen Sie beides und versuchen Sie es erneut.";
var MsgSignedOutMeanwhile = "Die Anmeldung wurde unterbrochen: Inzwischen wurde dieses NAS abgemeldet oder bei einem anderen Konto angemeldet (Fehler %d). Melden Sie sich erneut an.";
var MsgNoAnswerInTime = "Der Cloud-Dienst auf diesem NAS hat nicht rechtzeitig geantwortet (Fehler %d): Die Anmeldung wurde nicht abgeschlossen, das NAS kann aber trotzdem angemeldet sein. Melden Sie sich in einer Minute erneut an. Tritt der Fehler wieder auf, starten Sie die zuFiles-App auf dem NAS neu.";
var MsgBadAnswer = "Der Cloud-Dienst auf diesem NAS hat nicht rechtzeitig geantwortet oder keine verwertbare Antwort gegeben (Fehler %d): Die Anmeldung wurde nicht abgeschlossen, das NAS kann aber trotzdem angemeldet sein. Melden Sie sich erneut an. Tritt der Fehler wieder auf, starten Sie die zuFiles-App auf dem NAS neu.";
var MsgNoMemory = "Dem NAS ist bei der Anmeldung der Arbeitsspeicher ausgegangen (Fehler %d). Versuchen Sie es später erneut.";
var MsgClientFailure = "Die Anmeldung ist auf dem NAS selbst fehlgeschlagen (Fehler %d). Versuchen Sie es erneut.";
var MsgSignInFailed = "Die Anmeldung wurde nicht abgeschlossen (Fehler %d): Der Cloud-Dienst hat die Anmeldung, die Verknüpfung dieses NAS mit Ihrem Konto, seine Registrierung als Speichergerät oder das Einschalten des Fernzugriffs auf seine Dateien abgelehnt. Das NAS kann trotzdem angemeldet sein. Versuchen Sie es später erneut.";

var MsgNoAnswer = "Vom NAS ist keine Antwort eingegangen: Die Verbindung kam nicht zustande oder brach ab, das Laden der Seite wurde abgebrochen, oder das NAS hat nicht geantwortet. Ob das NAS Ihren Auftrag ausgeführt hat, ist daher offen; möglicherweise führt es ihn noch aus. Um zu sehen, was es getan hat: Öffnen Sie Ihre zuFiles-Seite erneut und, sobald sich eine Seite geöffnet hat, noch einmal; diese zweite Seite zeigt es. Ist das NAS nicht erreichbar, prüfen Sie, ob es eingeschaltet ist und ob Sie mit seinem Netzwerk verbunden sind.";
var MsgAnswerNotUnderstood = "Das NAS hat eine Antwort gegeben, die diese Seite nicht lesen kann; daher ist unklar, ob es Ihren Auftrag ausgeführt hat. Versuchen Sie es erneut. Tritt das wieder auf, starten Sie die zuFiles-App auf dem NAS neu.";
var MsgSignedInPageNotOpened = "Sie sind angemeldet: Das NAS hat geantwortet, doch Ihre zuFiles-Seite hat sich nicht geöffnet. Öffnen Sie Ihre zuFiles-Seite, um sie zu sehen.";
var MsgSignOutPageNotOpened = "Das NAS hat auf die Abmeldung geantwortet, doch die nächste Seite hat sich nicht geöffnet. Öffnen Sie Ihre zuFiles-Seite erneut, um zu sehen, ob das NAS abgemeldet ist.";
var MsgSwitchPageNotOpened = "Das NAS hat auf das Umschalten des Sync-Ordners geantwortet, doch die nächste Seite hat sich nicht geöffnet. Öffnen Sie Ihre zuFiles-Seite erneut.";

var SyncFolder = "Sync-Ordner raZuv";
var SyncOn = "Einschalten";
var SyncOff = "Ausschalten";
var MsgSwitchingOn = "Sync-Ordner wird eingeschaltet …";
var MsgSwitchingOff = "Sync-Ordner wird ausgeschaltet …";
var MsgSwitchNoAnswer = "Vom NAS ist keine Antwort eingegangen. Ob es den Sync-Ordner umgeschaltet hat, ist daher offen; möglicherweise tut es das noch. Damit der Ordner so ein- oder ausgeschaltet ist, wie Sie es wollen: Laden Sie diese Seite neu und schalten Sie ihn, sobald sie sich geöffnet hat, erneut ein oder aus. Das NAS führt dieses Umschalten erst nach allen früheren aus; damit gilt Ihre neue Einstellung. Ist das NAS nicht erreichbar, prüfen Sie, ob es eingeschaltet ist und ob Sie mit seinem Netzwerk verbunden sind.";
var MsgSwitchOffFailed = "Das NAS hat nicht bestätigt, dass es den Sync-Ordner ausgeschaltet hat (%s); er ist also möglicherweise noch eingeschaltet. Schalten Sie ihn erneut aus.";
var LanguageName = "Deutsch";
