/* zuFiles texts, German. */
var TovinKLEMApps = "Tovin KLEM Apps";
var SignOut = "Abmelden";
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
var MsgIncomplete = "Bitte geben Sie Ihren Kontonamen und Ihr Passwort ein.";
var MsgNoService = "Der Cloud-Dienst läuft auf diesem NAS nicht (Fehler %d).";
var MsgFailed = "Anmeldung fehlgeschlagen (Fehler %d). Prüfen Sie Kontoname und Passwort und versuchen Sie es erneut.";
var SyncFolder = "Sync-Ordner raZuv";
var SyncOn = "Einschalten";
var SyncOff = "Ausschalten";
var LanguageName = "Deutsch";
