/* zuFiles texts, French. A no-break space (\u00a0) stands before ":",
   ";", "?" and "!", as French typography has it: the sign never starts a
   line. */
var PageLanguage = "fr";
var TovinKLEMApps = "Tovin KLEM Apps";
var SignOut = "Se déconnecter";
var MsgSigningOut = "Déconnexion en cours…";
var FilesAvailable = "Tous vos fichiers, toujours disponibles";
var zuFilesDescription = "zuFiles vous permet d'accéder à vos fichiers depuis tous vos appareils, en Wi-Fi ou en réseau mobile, quand vous le souhaitez. Parcourez les fichiers de votre PC ou de vos disques réseau (NAS), et envoyez des fichiers vers votre PC ou votre NAS.";
var Download = "Télécharger";
var Copyright = "zuFiles pour votre NAS domestique";
var PrivacyPolicy = "Confidentialité";
var TermsOfServices = "Conditions d'utilisation";

var SignInTitle = "Connexion à votre compte cloud";
var AccountName = "Nom du compte";
var Password = "Mot de passe";
var SignIn = "Se connecter";
var OpenMyPage = "Déjà connecté\u00a0? Ouvrir votre page zuFiles";

var MsgSignedOut = "Vous êtes déconnecté.";
var MsgCheckingSignOut = "Vérification de la déconnexion du NAS…";
var MsgSignOutNotDone = "Lors de la vérification faite par cette page, le NAS était connecté au compte %s\u00a0: la déconnexion n'a pas pris effet, ou le NAS a été reconnecté à ce compte depuis. Ouvrez votre page zuFiles et, si elle affiche encore le compte, déconnectez-vous à nouveau.";
var MsgSignOutUnknown = "La déconnexion a été envoyée, mais on ne sait pas si elle a pris effet\u00a0: la vérification faite par cette page n'a pas obtenu de réponse exploitable du NAS. Ouvrez votre page zuFiles dans une minute pour voir si le NAS est toujours connecté.";
var MsgNotSignedIn = "Lorsque le NAS a été interrogé à l'instant, il n'était connecté à aucun compte, ou son service cloud n'a pas donné de réponse exploitable. Connectez-vous pour ouvrir votre page zuFiles\u00a0; si vous pensiez être connecté, ouvrez à nouveau votre page zuFiles dans une minute.";
var MsgIncomplete = "Veuillez saisir le nom de votre compte et votre mot de passe.";
var MsgTooLong = "Le nom du compte ou le mot de passe est trop long. Vérifiez-les, puis réessayez.";
var MsgBusy = "Rien n'a été fait\u00a0: le NAS est encore occupé par une demande précédente\u00a0; réessayez dans une minute.";
var MsgPageBusy = "Votre page zuFiles n'a pas encore pu être affichée\u00a0: le NAS est occupé par une connexion, une déconnexion ou un changement de réglage du dossier de synchronisation. Ouvrez à nouveau votre page zuFiles dans une minute.";
var MsgOtherSite = "Une demande venant d'un autre site web a été refusée\u00a0: seules les pages zuFiles de ce NAS peuvent le connecter à votre compte cloud ou l'en déconnecter, ou activer ou désactiver son dossier de synchronisation. Si c'était vous, ouvrez vous-même la page zuFiles et réessayez depuis celle-ci.";
var MsgSigningIn = "Connexion en cours… Cela prend en général quelques secondes, davantage si le NAS est lent.";
var MsgNoService = "Le service cloud ne fonctionne pas sur ce NAS (erreur %d). Redémarrez l'application zuFiles sur le NAS, puis connectez-vous.";
var MsgServiceOtherUser = "Le service cloud de ce NAS est injoignable\u00a0: il s'exécute sous un autre compte utilisateur (erreur %d).";
var MsgWrongPassword = "Nom de compte ou mot de passe incorrect (erreur %d). Vérifiez-les, puis réessayez.";
var MsgSignedOutMeanwhile = "La connexion a été interrompue\u00a0: entre-temps, ce NAS a été déconnecté ou connecté à un autre compte (erreur %d). Connectez-vous à nouveau.";
var MsgNoAnswerInTime = "Le service cloud de ce NAS n'a pas répondu à temps (erreur %d)\u00a0: la connexion n'a pas abouti, mais le NAS est peut-être connecté malgré tout. Connectez-vous à nouveau dans une minute\u00a0; si cela se reproduit, redémarrez l'application zuFiles sur le NAS.";
var MsgBadAnswer = "Le service cloud de ce NAS n'a pas répondu à temps ou n'a pas donné de réponse exploitable (erreur %d)\u00a0: la connexion n'a pas abouti, mais le NAS est peut-être connecté malgré tout. Connectez-vous à nouveau\u00a0; si cela se reproduit, redémarrez l'application zuFiles sur le NAS.";
var MsgNoMemory = "Le NAS a manqué de mémoire pendant la connexion (erreur %d). Réessayez plus tard.";
var MsgClientFailure = "La connexion a échoué sur le NAS lui-même (erreur %d). Réessayez.";
var MsgSignInFailed = "La connexion n'a pas abouti (erreur %d)\u00a0: le service cloud a refusé la connexion, l'association de ce NAS à votre compte, son enregistrement comme espace de stockage ou l'activation de l'accès à distance à ses fichiers\u00a0; le NAS est peut-être connecté malgré tout. Réessayez plus tard.";

var MsgNoAnswer = "Aucune réponse du NAS n'est parvenue\u00a0: la connexion n'a pas pu être établie ou a été interrompue, le chargement de la page a été arrêté, ou le NAS n'a pas répondu. Il a donc peut-être fait ce que vous demandiez, ou non, et il peut encore le faire. Pour voir ce qu'il a fait\u00a0: ouvrez à nouveau votre page zuFiles puis, une fois qu'une page s'est affichée, ouvrez votre page zuFiles encore une fois\u00a0; c'est cette seconde page qui le montre. Si le NAS est injoignable, vérifiez qu'il est allumé et que vous êtes connecté à son réseau.";
var MsgAnswerNotUnderstood = "Le NAS a donné une réponse que cette page ne peut pas lire\u00a0: on ne sait donc pas s'il a fait ce que vous demandiez. Réessayez\u00a0; si cela se reproduit, redémarrez l'application zuFiles sur le NAS.";
var MsgSignedInPageNotOpened = "Vous êtes connecté\u00a0: le NAS a répondu, mais votre page zuFiles ne s'est pas ouverte. Ouvrez votre page zuFiles pour la voir.";
var MsgSignOutPageNotOpened = "Le NAS a répondu à la déconnexion, mais la page suivante ne s'est pas ouverte. Ouvrez à nouveau votre page zuFiles pour voir si le NAS est déconnecté.";
var MsgSwitchPageNotOpened = "Le NAS a répondu au changement de réglage du dossier de synchronisation, mais la page suivante ne s'est pas ouverte. Ouvrez à nouveau votre page zuFiles.";

var SyncFolder = "Dossier de synchronisation raZuv";
var SyncOn = "Activer";
var SyncOff = "Désactiver";
var MsgSwitchingOn = "Activation du dossier de synchronisation…";
var MsgSwitchingOff = "Désactivation du dossier de synchronisation…";
var MsgSwitchNoAnswer = "Aucune réponse du NAS n'est parvenue\u00a0: il a donc peut-être activé ou désactivé le dossier de synchronisation, ou non, et il peut encore le faire. Pour que le dossier soit activé ou désactivé comme vous le souhaitez\u00a0: rechargez cette page puis, une fois qu'elle s'est affichée, activez-le ou désactivez-le à nouveau. Le NAS exécute cette demande après toutes les précédentes\u00a0: c'est donc elle qui l'emporte. Si le NAS est injoignable, vérifiez qu'il est allumé et que vous êtes connecté à son réseau.";
var MsgSwitchOffFailed = "Le NAS n'a pas confirmé avoir désactivé le dossier de synchronisation (%s)\u00a0: il est donc peut-être encore activé. Désactivez-le à nouveau.";
var LanguageName = "Français";
