/* zuFiles texts, base language (English). Loaded by $.localise before the
   file of the chosen language, which overrides what it translates.
   PageLanguage: the language of the texts shown (the pages' lang). */
var PageLanguage = "en";
var TovinKLEMApps = "Tovin KLEM Apps";
var SignOut = "Sign out";
/* The signed-in page while its sign-out runs. */
var MsgSigningOut = "Signing out…";
var FilesAvailable = "All your files, always available";
var zuFilesDescription = "zuFiles makes it easy to access files from any of your devices over a wireless or mobile network, whenever you like. You can browse files on your PC or network-attached storage (NAS) drives. You can also upload files to your PC or NAS.";
var Download = "Download";
/* The start page's footer line; the signed-in page keeps its own notice. */
var Copyright = "zuFiles for your home NAS";
var PrivacyPolicy = "Privacy Policy";
var TermsOfServices = "Terms of service";

/* Start page and the page script. */
var SignInTitle = "Sign in to your cloud account";
var AccountName = "Account name";
var Password = "Password";
var SignIn = "Sign in";
var OpenMyPage = "Already signed in? Open your zuFiles page";

/* Start page messages: for the "ret" value that the web front end sends
   the browser back with (start.js says which code gets which text); %d is
   the code. */
var MsgSignedOut = "You are signed out.";
/* After a sign-out from this tab the start page asks the web front end for
   the page, and says what it shows (%s: the account name, as the page
   shows it). */
var MsgCheckingSignOut = "Checking that the NAS is signed out…";
var MsgSignOutNotDone = "When this page checked, the NAS was signed in to the account %s: the sign-out did not take effect, or the account was signed in again since. Open your zuFiles page and, if it still shows the account, sign out again.";
var MsgSignOutUnknown = "The sign-out was sent, but it is not known whether it took effect: this page's check got no usable answer from the NAS. Open your zuFiles page in a minute to see whether the NAS is still signed in.";
var MsgNotSignedIn = "When the NAS was asked just now, nobody was signed in on it, or its cloud service gave no usable answer. Sign in to open your zuFiles page; if you expected to be signed in, open your zuFiles page again in a minute.";
var MsgIncomplete = "Please enter your account name and your password.";
var MsgTooLong = "The account name or the password is too long. Check both, then try again.";
/* A form that the NAS did not carry out: an earlier sign-in, sign-out or
   switch of the sync folder was still running on it (they run one at a
   time, in the order they came). */
var MsgBusy = "Nothing was done: the NAS is still busy with an earlier request; try again in a minute.";
/* The signed-in page, asked for while earlier sign-ins, sign-outs or
   switches of the sync folder still ran on the NAS: it waits for them, to
   show what they leave, and they did not end in its time. */
var MsgPageBusy = "Your zuFiles page could not be shown yet: the NAS is busy with a sign-in, a sign-out or a switch of the sync folder. Open your zuFiles page again in a minute.";
/* A form that a page of another web site had the browser send: refused. */
var MsgOtherSite = "A request from another web site was refused: only the zuFiles pages of this NAS can sign it in to your cloud account or out of it, or switch its sync folder on or off. If it was you, open the zuFiles page yourself and try again from there.";
var MsgSigningIn = "Signing in… This usually takes a few seconds; when the NAS is slow, longer.";
var MsgNoService = "The cloud service is not running on this NAS (error %d). Start the zuFiles app on the NAS again, then sign in.";
var MsgServiceOtherUser = "The cloud service on this NAS cannot be reached: it runs as another user (error %d).";
var MsgWrongPassword = "Wrong account name or password (error %d). Check both, then try again.";
var MsgSignedOutMeanwhile = "The sign-in was interrupted: meanwhile this NAS was signed out, or signed in to another account (error %d). Sign in again.";
var MsgNoAnswerInTime = "The cloud service on this NAS did not answer in time (error %d): the sign-in did not complete, though the NAS may be signed in all the same. Sign in again in a minute; if this keeps happening, start the zuFiles app on the NAS again.";
var MsgBadAnswer = "The cloud service on this NAS did not answer in time or gave no usable answer (error %d): the sign-in did not complete, though the NAS may be signed in all the same. Sign in again; if this keeps happening, start the zuFiles app on the NAS again.";
var MsgNoMemory = "The NAS ran out of memory while signing in (error %d). Try again later.";
var MsgClientFailure = "Signing in failed on the NAS itself (error %d). Try again.";
var MsgSignInFailed = "The sign-in did not complete (error %d): the cloud service refused to sign in, to link this NAS to your account, to register it as your storage or to turn on remote access to its files; the NAS may be signed in all the same. Try again later.";

/* Both pages: a form that got no answer of the web front end's (the
   sign-in, the sign-out, the switch of the sync folder): none at all (the
   connection failed or was stopped, or no answer came within the longest
   time a request takes), or one that the page cannot read. */
var MsgNoAnswer = "No answer came back from the NAS: the connection could not be made or broke off, the page was stopped, or the NAS did not answer. So the NAS may or may not have done what you asked, and it may still do so. To see what it did: open your zuFiles page again and, once a page has opened, open your zuFiles page once more; that second page shows it. If the NAS cannot be reached, check that it is on and that you are connected to its network.";
var MsgAnswerNotUnderstood = "The NAS gave an answer that this page cannot read, so it is not known whether it did what you asked. Try again; if this keeps happening, start the zuFiles app on the NAS again.";
/* The NAS answered, but the page that the tab moves on to did not open
   (stopped, or not loaded within the longest time a request takes). */
var MsgSignedInPageNotOpened = "You are signed in: the NAS answered, but your zuFiles page did not open. Open your zuFiles page to see it.";
var MsgSignOutPageNotOpened = "The NAS answered the sign-out, but the page that follows did not open. Open your zuFiles page again to see whether the NAS is signed out.";
var MsgSwitchPageNotOpened = "The NAS answered the switch of the sync folder, but the page that follows did not open. Open your zuFiles page again.";

var SyncFolder = "Sync folder raZuv";
var SyncOn = "Turn on";
var SyncOff = "Turn off";
/* The switch of the sync folder under way, and how it ended (%s: the web
   front end's text of the failure). */
var MsgSwitchingOn = "Switching the sync folder on…";
var MsgSwitchingOff = "Switching the sync folder off…";
var MsgSwitchNoAnswer = "No answer came back from the NAS, so it may or may not have switched the sync folder, and it may still do so. To have it on or off as you want: reload this page and, once it has opened, switch the sync folder again. The NAS carries out that switch after every earlier one, so it is the one that stands. If the NAS cannot be reached, check that it is on and that you are connected to its network.";
var MsgSwitchOffFailed = "The NAS did not confirm that it switched the sync folder off (%s), so it may still be on. Switch it off again.";
var LanguageName = "English";
