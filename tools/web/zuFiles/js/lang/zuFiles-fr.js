/* zuFiles texts, French. */
var PageLanguage = "fr";
var TovinKLEMApps = "Tovin KLEM Apps";
var SignOut = "Se déconnecter";
var MsgSigningOut = "Déconnexion en cours…";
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
var MsgCheckingSignOut = "Vérification que le NAS est bien déconnecté…";
var MsgSignOutNotDone = "Lorsque cette page a vérifié, le NAS était connecté au compte %s : la déconnexion n'a pas pris effet, ou le compte a été reconnecté depuis. Ouvrez votre page zuFiles et, si elle affiche encore le compte, déconnectez-vous à nouveau.";
var MsgSignOutUnknown = "La déconnexion a été envoyée, mais on ne sait pas si elle a pris effet : la vérification faite par cette page n'a pas obtenu de réponse exploitable du NAS. Ouvrez votre page zuFiles dans une minute pour voir si le NAS est toujours connecté.";
var MsgNotSignedIn = "Lorsque le NAS vient d'être interrogé, aucun compte n'y était connecté, ou son service cloud n'a pas donné de réponse exploitable. Connectez-vous pour ouvrir votre page zuFiles ; si vous pensiez être connecté, ouvrez à nouveau votre page zuFiles dans une minute.";
var MsgIncomplete = "Veuillez saisir le nom de votre compte et votre mot de passe.";
var MsgTooLong = "Le nom du compte ou le mot de passe est trop long. Vérifiez-les, puis réessayez.";
var MsgBusy = "Rien n'a été fait : le NAS est encore occupé par une demande précédente ; réessayez dans une minute.";
var MsgPageBusy = "Votre page zuFiles n'a pas encore pu être affichée : le NAS est occupé par une connexion, une déconnexion ou l'activation ou la désactivation du dossier de synchronisation. Ouvrez à nouveau votre page zuFiles dans une minute.";
var MsgOtherSite = "Une demande venant d'un autre site web a été refusée : seules les pages zuFiles de ce NAS peuvent le connecter à votre compte cloud ou l'en déconnecter, ou activer ou désactiver son dossier de synchronisation. Si c'était vous, ouvrez vous-même la page zuFiles et réessayez depuis celle-ci.";
var MsgSigningIn = "Connexion en cours… Cela prend en général quelques secondes, davantage si le NAS est lent.";
var MsgNoService = "Le service cloud ne fonctionne pas sur ce NAS (erreur %d). Redémarrez l'application zuFiles sur le NAS, puis connectez-vous.";
var MsgServiceOtherUser = "Le service cloud de ce NAS est injoignable : il fonctionne sous un autre utilisateur (erreur %d).";
var MsgWrongPassword = "Nom de compte ou mot de passe incorrect (erreur %d). Vérifiez-les, puis réessayez.";
var MsgSignedOutMeanwhile = "La connexion a été interrompue : entre-temps, ce NAS a été déconnecté ou connecté à un autre compte (erreur %d). Connectez-vous à nouveau.";
var MsgNoAnswerInTime = "Le service cloud de ce NAS n'a pas répondu à temps (erreur %d) : la connexion n'a pas abouti, mais le NAS est peut-être connecté malgré tout. Connectez-vous à nouveau dans une minute ; si cela se reproduit, redémarrez l'application zuFiles sur le NAS.";
var MsgBadAnswer = "Le service cloud de ce NAS n'a pas répondu à temps ou n'a pas donné de réponse exploitable (erreur %d) : la connexion n'a pas abouti, mais le NAS est peut-être connecté malgré tout. Connectez-vous à nouveau ; si cela se reproduit, redémarrez l'application zuFiles sur le NAS.";
var MsgNoMemory = "Le NAS a manqué de mémoire pendant la connexion (erreur %d). Réessayez plus tard.";
var MsgClientFailure = "La connexion a échoué sur le NAS lui-même (erreur %d). Réessayez.";
var MsgSignInFailed = "La connexion n'a pas abouti (erreur %d) : le service cloud a refusé la connexion, l'association de ce NAS à votre compte, son enregistrement comme votre stockage ou l'activation de l'accès à distance à ses fichiers ; le NAS est peut-être connecté malgré tout. Réessayez plus tard.";

var MsgNoAnswer = "Aucune réponse n'est revenue du NAS : la liaison avec lui n'a pas pu s'établir ou a été coupée, la page a été arrêtée, ou le NAS n'a pas répondu. Le NAS a donc peut-être fait ce que vous demandiez, peut-être pas, et il peut encore le faire. Pour voir ce qu'il a fait : ouvrez à nouveau votre page zuFiles puis, une fois qu'une page s'est affichée, ouvrez votre page zuFiles encore une fois ; c'est cette seconde page qui le montre. Si le NAS est injoignable, vérifiez qu'il est allumé et que vous êtes relié à son réseau.";
var MsgAnswerNotUnderstood = "Le NAS a donné une réponse que cette page ne sait pas lire : on ne sait pas s'il a fait ce que vous demandiez. Réessayez ; si cela se reproduit, redémarrez l'application zuFiles sur le NAS.";
var MsgSignedInPageNotOpened = "Vous êtes connecté : le NAS a répondu, mais votre page zuFiles ne s'est pas ouverte. Ouvrez votre page zuFiles pour la voir.";
var MsgSignOutPageNotOpened = "Le NAS a répondu à la déconnexion, mais la page suivante ne s'est pas ouverte. Ouvrez à nouveau votre page zuFiles pour voir si le NAS est déconnecté.";
var MsgSwitchPageNotOpened = "Le NAS a répondu à la commande du dossier de synchronisation, mais la page suivante ne s'est pas ouverte. Ouvrez à nouveau votre page zuFiles.";

var SyncFolder = "Dossier de synchronisation raZuv";
var SyncOn = "Activer";
var SyncOff = "Désactiver";
var MsgSwitchingOn = "Activation du dossier de synchronisation…";
var MsgSwitchingOff = "Désactivation du dossier de synchronisation…";
var MsgSwitchNoAnswer = "Aucune réponse n'est revenue du NAS : il a donc peut-être activé ou désactivé le dossier de synchronisation, peut-être pas, et il peut encore le faire. Pour qu'il soit activé ou désactivé comme vous le voulez : rechargez cette page puis, une fois qu'elle est affichée, activez ou désactivez à nouveau le dossier de synchronisation. Le NAS exécute cette commande après toutes les précédentes, si bien que c'est elle qui compte. Si le NAS est injoignable, vérifiez qu'il est allumé et que vous êtes relié à son réseau.";
var MsgSwitchOffFailed = "Le NAS n'a pas confirmé avoir désactivé le dossier de synchronisation (%s) : il est donc peut-être encore activé. Désactivez-le à nouveau.";
var LanguageName = "Français";
