/* zuFiles texts, French. */
var TovinKLEMApps = "Tovin KLEM Apps";
var SignOut = "Se déconnecter";
var FilesAvailable = "Tous vos fichiers, toujours disponibles";
var zuFilesDescription = "zuFiles vous permet d'accéder à vos fichiers depuis tous vos appareils, en Wi-Fi ou en réseau mobile, quand vous le souhaitez. Parcourez les fichiers de votre PC ou de vos disques réseau (NAS), et envoyez des fichiers vers votre PC ou votre NAS.";
var Download = "Télécharger";
var Copyright = "zuFiles pour le NAS de votre maison";
var PrivacyPolicy = "Confidentialité";
var TermsOfServices = "Conditions d'utilisation";

var SignInTitle = "Connexion à votre compte cloud";
var AccountName = "Nom du compte";
var Password = "Mot de passe";
var SignIn = "Se connecter";
var OpenMyPage = "Déjà connecté ? Ouvrir votre page zuFiles";
var MsgSignedOut = "Vous êtes déconnecté.";
var MsgIncomplete = "Veuillez saisir le nom de votre compte et votre mot de passe.";
var MsgNoService = "Le service cloud ne fonctionne pas sur ce NAS (erreur %d).";
var MsgFailed = "Échec de la connexion (erreur %d). Vérifiez le nom du compte et le mot de passe, puis réessayez.";
var SyncFolder = "Dossier de synchronisation raZuv";
var SyncOn = "Activer";
var SyncOff = "Désactiver";
var LanguageName = "Français";
