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
var MsgNotSignedIn = "Auf diesem NAS ist niemand angemeldet, oder sein Cloud-Dienst läuft nicht. Melden Sie sich an, um Ihre zuFiles-Seite zu öffnen.";
var MsgIncomplete = "Bitte geben Sie Ihren Kontonamen und Ihr Passwort ein.";
var MsgTooLong = "Kontoname oder Passwort ist zu lang. Prüfen Sie beides und versuchen Sie es erneut.";
var MsgOtherSite = "Eine Anfrage von einer anderen Website wurde abgelehnt: Nur die zuFiles-Seiten dieses NAS können es bei Ihrem Cloud-Konto an- oder abmelden oder seinen Sync-Ordner ein- oder ausschalten. Waren Sie es, öffnen Sie die zuFiles-Seite selbst und versuchen Sie es dort erneut.";
var MsgSigningIn = "Anmeldung läuft … Das dauert einige Sekunden.";
var MsgNoService = "Der Cloud-Dienst läuft auf diesem NAS nicht (Fehler %d). Starten Sie die zuFiles-App auf dem NAS neu und melden Sie sich dann an.";
var MsgServiceOtherUser = "Der Cloud-Dienst auf diesem NAS ist nicht erreichbar: Er läuft unter einem anderen Benutzer (Fehler %d).";
var MsgWrongPassword = "Kontoname oder Passwort ist falsch (Fehler %d). Prüfen Sie beides und versuchen Sie es erneut.";
var MsgSignedOutMeanwhile = "Die Anmeldung wurde unterbrochen: Inzwischen wurde dieses NAS abgemeldet oder bei einem anderen Konto angemeldet (Fehler %d). Melden Sie sich erneut an.";
var MsgNoAnswerInTime = "Der Cloud-Dienst auf diesem NAS hat nicht rechtzeitig geantwortet (Fehler %d). Versuchen Sie es in einer Minute erneut; geschieht das wieder, starten Sie die zuFiles-App auf dem NAS neu.";
var MsgBadAnswer = "Der Cloud-Dienst auf diesem NAS hat nicht rechtzeitig oder nicht verwertbar geantwortet (Fehler %d). Versuchen Sie es erneut; geschieht das wieder, starten Sie die zuFiles-App auf dem NAS neu.";
var MsgNoMemory = "Dem NAS ist bei der Anmeldung der Speicher ausgegangen (Fehler %d). Versuchen Sie es später erneut.";
var MsgClientFailure = "Die Anmeldung ist auf dem NAS selbst fehlgeschlagen (Fehler %d). Versuchen Sie es erneut.";
var MsgSignInFailed = "Die Anmeldung wurde nicht abgeschlossen (Fehler %d): Der Cloud-Dienst hat die Anmeldung, die Verknüpfung dieses NAS mit Ihrem Konto oder seine Registrierung als Ihr Speicher abgelehnt. Versuchen Sie es später erneut.";

var MsgNoAnswer = "Vom NAS kam keine Antwort zurück: Die Verbindung kam nicht zustande, brach ab, wurde gestoppt oder blieb stumm. Ob das NAS Ihren Auftrag ausgeführt hat, ist daher offen: Öffnen Sie Ihre zuFiles-Seite erneut, um zu sehen, was es getan hat. Ist das NAS nicht erreichbar, prüfen Sie, ob es eingeschaltet ist und Sie mit seinem Netzwerk verbunden sind.";
var MsgAnswerNotUnderstood = "Das NAS hat eine Antwort gegeben, die diese Seite nicht lesen kann; ob es Ihren Auftrag ausgeführt hat, ist unklar. Versuchen Sie es erneut; geschieht das wieder, starten Sie die zuFiles-App auf dem NAS neu.";

var SyncFolder = "Sync-Ordner raZuv";
var SyncOn = "Einschalten";
var SyncOff = "Ausschalten";
var LanguageName = "Deutsch";
