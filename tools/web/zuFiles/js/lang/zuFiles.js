/* zuFiles texts, base language (English). Loaded by $.localise before the
   file of the chosen language, which overrides what it translates. */
var TovinKLEMApps = "Tovin KLEM Apps";
var SignOut = "Sign out";
var FilesAvailable = "All your files, always available";
var zuFilesDescription = "zuFiles makes it easy to access files from any of your devices over a wireless or mobile network, whenever you like. You can browse files on your PC or network-attached storage (NAS) drives. You can also upload files to your PC or NAS.";
var Download = "Download";
var Copyright = "zuFiles for your home NAS";
var PrivacyPolicy = "Privacy Policy";
var TermsOfServices = "Terms of service";

/* Start page and the page script. */
var SignInTitle = "Sign in to your cloud account";
var AccountName = "Account name";
var Password = "Password";
var SignIn = "Sign in";
var OpenMyPage = "Already signed in? Open your zuFiles page";
var MsgSignedOut = "You are signed out.";
var MsgIncomplete = "Please enter your account name and your password.";
var MsgNoService = "The cloud service is not running on this NAS (error %d).";
var MsgFailed = "Sign-in failed (error %d). Check your account name and password, then try again.";
var SyncFolder = "Sync folder raZuv";
var SyncOn = "Turn on";
var SyncOff = "Turn off";
var LanguageName = "English";
