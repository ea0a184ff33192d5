/*
 * Start page: takes the language from the "zuFilesLang" cookie (else the
 * browser's), localises the page and shows the message for the "ret" value
 * that the web front end sent the browser back with:
 *   ret=signout   after "Sign out" on the signed-in page (noted for this
 *                 tab by jquery.localisation.js, and read once, by the
 *                 start page that follows): the page asks the front end for
 *                 the signed-in page (see checkSignOut) and says what the
 *                 NAS shows: signed out only when nobody is signed in.
 *                 Otherwise: the page was asked for while nobody is signed
 *                 in, or while the daemon does not answer (a browser that
 *                 opens the page is sent here either way)
 *   ret=301       the sign-in form lacked the account name or the password
 *   ret=403       a form that a page of another site had the browser send
 *                 was refused (nothing was done)
 *   ret=409       the NAS was still busy with an earlier sign-in, sign-out
 *                 or switch of the sync folder (they run one at a time, in
 *                 order): this one was not done
 *   ret=503       the signed-in page was asked for while such forms ran on
 *                 the NAS, and they did not end in its time: it was not
 *                 shown (the page shows what they leave, so it waits for
 *                 them)
 *   ret=413       the form was longer than the front end takes (the fields'
 *                 limits keep a typed one short enough)
 *   ret=<number>  the sign-in failed with that result code: the client
 *                 library's own codes and the daemon's (those the daemon
 *                 stand-in gives) have texts of their own; any other code
 *                 came from the daemon refusing one of the sign-in steps
 * Errors are shown as alerts, other messages as status. A message answers
 * one moment: "ret" is taken out of the page's address as soon as it is
 * read, so Reload, Back and Forward show the plain start page, and a page
 * that the browser brings back from its page cache drops its message too.
 * The sign-in is the page's action (zuFilesStartAction, in
 * jquery.localisation.js, which also shows the page's messages): sent in
 * the background, or posted as a page by a browser that cannot send it in
 * the background. While it runs (it takes a few seconds) the form is locked
 * and says so, and a second click starts nothing. An answer that is not
 * the front end's, or none at all (the connection failed or broke off, the
 * person stopped the page, or no answer came within the longest time a
 * request takes), is said as an error, and the form is free again:
 * nothing tells whether the NAS did the sign-in, and the text says that the
 * zuFiles page, opened again, shows it. So is a page that follows the
 * answer and does not open: the signed-in page (the NAS has signed in) or
 * the start page of a failure (its message is shown here).
 * After a failed sign-in (a ret value shown as an error) the account name
 * is filled in as it was typed, so that only the password needs typing
 * again: the name is noted for this tab when the form is sent (in the
 * background or posted as a page) and read back, once, by the start page
 * that comes next.
 * The password is kept nowhere, and stays in its field no longer than it
 * takes to send it (see forgetPassword): it is cleared once the form's
 * data has been taken for the sign-in, whatever answer comes (a refusal, an
 * answer that is not the front end's, none at all: it is typed again); and
 * whenever the page is left or shown again from the history, so that Back,
 * after a sign-in or a sign-out, never shows this page with the password
 * in it, ready to sign the NAS in again with one click.
 * Defines currentLanguage and changeLangs() as the signed-in page does, so
 * that scripts.js (the language choice) works on both pages.
 */
var currentLanguage = "";

(function () {
  'use strict';
  var pairs = document.cookie.split(';');
  for (var i = 0; i < pairs.length; i += 1) {
    var kv = pairs[i].split('=');
    if (kv[0].replace(/^\s+|\s+$/g, '') === 'zuFilesLang') {
      currentLanguage = kv[1] || '';
      break;
    }
  }
}());

var Images = {'selectArrow.png': '/zuFiles/images/selectArrow.png', 'selectArrowUp.png': '/zuFiles/images/selectArrowUp.png'};

// Result codes of a failed sign-in and the language variable of each text.
var StartMessages = {
  '-9055': 'MsgNoService',            // no daemon listens on its socket
  '-9091': 'MsgServiceOtherUser',     // the socket's daemon runs as another user
  '-9096': 'MsgNoAnswerInTime',       // the daemon took no request in time
  '-14020': 'MsgClientFailure',       // the client library failed otherwise
  '-14026': 'MsgNoMemory',            // the client library ran out of memory
  '-14090': 'MsgBadAnswer',           // the daemon's answer could not be read
  '-14101': 'MsgWrongPassword',       // the daemon: wrong name or password
  '-14118': 'MsgSignedOutMeanwhile'   // the daemon: that account is not signed in
};

// The key under which jquery.localisation.js notes, for this tab, a click on
// "Sign out", until the next start page has read it.
var SignedOutKey = 'zuFilesSignedOut';
// The key under which this page notes, for this tab, the account name of
// the sign-in it sends, until the next start page has read it.
var AccountNameKey = 'zuFilesAccountName';

function sessionValue(key, value) {
  try {
    if (value === undefined) {
      return window.sessionStorage.getItem(key);
    }
    if (value === null) {
      window.sessionStorage.removeItem(key);
    } else {
      window.sessionStorage.setItem(key, value);
    }
  } catch (e) {
    // No session storage (disabled): the neutral texts are shown.
  }
  return null;
}

// The message for a ret value ({kind, name, arg}, see zuFilesText), or null.
function startMessage(ret) {
  if (ret === null) {
    return null;
  }
  if (ret === 'signout') {
    return {kind: 'info', name: 'MsgNotSignedIn'};
  }
  if (!/^-?\d{1,11}$/.test(ret)) {
    return null;
  }
  var code = parseInt(ret, 10);
  if (code === 301) {
    return {kind: 'error', name: 'MsgIncomplete'};
  }
  if (code === 403) {
    return {kind: 'error', name: 'MsgOtherSite'};
  }
  if (code === 413) {
    return {kind: 'error', name: 'MsgTooLong'};
  }
  if (code === 409) {
    return {kind: 'error', name: 'MsgBusy'};
  }
  if (code === 503) {
    return {kind: 'error', name: 'MsgPageBusy'};
  }
  var name = Object.prototype.hasOwnProperty.call(StartMessages, String(code)) ? StartMessages[String(code)] : 'MsgSignInFailed';
  return {kind: 'error', name: typeof window[name] === 'string' ? name : 'MsgSignInFailed', arg: code};
}

// The result the page was opened with (null: none), read once and taken
// out of the address: the history entry becomes the plain start page.
var pageRet = (function () {
  var params = new URLSearchParams(window.location.search);
  var ret = params.get('ret');
  if (ret !== null && window.history && window.history.replaceState) {
    params.delete('ret');
    var query = params.toString();
    window.history.replaceState(window.history.state, '',
      window.location.pathname + (query ? '?' + query : '') + window.location.hash);
  }
  return ret;
}());

function changeLangs() {
  $.localise('/zuFiles/js/lang/zuFiles', {loadBase: true, language: currentLanguage || navigator.language});
  if (currentLanguage) {
    document.cookie = 'zuFilesLang=' + currentLanguage + '; path=/';
  }
  document.documentElement.lang = PageLanguage;
  document.title = TovinKLEMApps;
  $('#signinTitle').text(SignInTitle);
  $('#userNameLabel').text(AccountName);
  $('#passwordLabel').text(Password);
  $('#signin').text(SignIn);
  $('#openPage').text(OpenMyPage);
  $('#copyright').text(Copyright);
}

// Locks the form while the page's action runs, and frees it.
function lockForm(locked) {
  var form = $('#signinForm');
  form.attr('aria-busy', locked ? 'true' : 'false');
  // Read-only, not disabled: disabled fields would not be sent.
  form.find('input').prop('readOnly', locked);
  $('#signin').prop('disabled', locked);
}

// Clears the password field. Called once the form's data has been taken
// for the sign-in (the request holds it from then on), and whenever the
// page is left or shown again from the history: a page that the browser
// keeps for Back and Forward keeps its fields as they were, and a browser
// may fill a field in again on a history step.
function forgetPassword() {
  $('#password').val('');
}

// Whether the page is shown from the history: restored from the browser's
// page cache (pageshow's persisted), or loaded anew by Back or Forward.
function shownFromHistory(event) {
  if (event && event.persisted) {
    return true;
  }
  var entries = window.performance && window.performance.getEntriesByType ?
    window.performance.getEntriesByType('navigation') : [];
  return entries.length > 0 && entries[0].type === 'back_forward';
}

// What the page shows of a sign-in besides its message: the form locked
// while it runs; once it has ended here without success, the password
// field ready to type the password again.
function signInShown(underWay, message) {
  lockForm(underWay);
  if (!underWay && message && message.kind === 'error' && message.name !== 'MsgSignedInPageNotOpened') {
    $('#password').trigger('focus');
  }
}

// Should the start page that the answer to a sign-in names (a failure,
// shown there) not open: its message, here.
function signInNotOpened(ret) {
  return startMessage(ret) || {kind: 'error', name: 'MsgNoAnswer'};
}

// What the answer to a sign-in sent in the background means, besides the
// start page of a failure (which takes this page's place in the history,
// so Back never posts the sign-in again, password and all): after a
// success, the signed-in page is asked for as a new page (Back leads here
// again), showing the account as the daemon reports it.
function signInAnswered(answer) {
  if (!zuFilesIsSignedInPage(answer)) {
    return null;
  }
  sessionValue(AccountNameKey, null);
  return {go: '/cgi-bin/zuFiles.cgi', replace: false, notOpened: {kind: 'error', name: 'MsgSignedInPageNotOpened'}};
}

// The account name that a signed-in page shows, as text (the page is parsed
// only: nothing of it runs or loads).
function accountOf(answer) {
  try {
    var account = new DOMParser().parseFromString(answer, 'text/html').getElementById('account');
    return account ? account.textContent : '';
  } catch (e) {
    return '';
  }
}

// After a sign-out from this tab: whether the NAS is signed out, as the
// front end's page request shows it now. The sign-out's answer came before
// the front end unlinked the NAS and signed the account out, and says
// nothing of either; a web server may even pass it on while the sign-out is
// still under way (the page request then waits for it, as for every form
// under way). So the page says "signed out" only when the page request
// finds nobody signed in (the start page with ret=signout, as a plain
// answer: the front end sends it as "503 Service Unavailable" when the
// daemon did not answer, or when the forms under way did not end in its
// time); when it finds an account, it says that the NAS was signed in to
// it when the page checked; with no answer, or one it cannot read, that it
// is not known. The page's action: bounded, and
// stopped with Esc, like every other.
function checkSignOut() {
  var unknown = {kind: 'error', name: 'MsgSignOutUnknown'};
  zuFilesStartAction({
    url: '/cgi-bin/zuFiles.cgi',
    progress: {kind: 'progress', name: 'MsgCheckingSignOut'},
    noAnswer: unknown,
    notUnderstood: unknown,
    answered: function (answer) {
      var start = zuFilesStartPageOf(answer);
      if (start) {
        return zuFilesRetOf(start) === 'signout' ? {end: {kind: 'info', name: 'MsgSignedOut'}} : null;
      }
      if (zuFilesIsSignedInPage(answer)) {
        return {end: {kind: 'error', name: 'MsgSignOutNotDone', arg: accountOf(answer)}};
      }
      return null;
    },
    show: lockForm
  });
}

$(function () {
  changeLangs();
  $('#signinForm').on('submit', function (event) {
    var started = zuFilesStartAction({
      event: event,
      form: this,
      progress: {kind: 'progress', name: 'MsgSigningIn'},
      answered: signInAnswered,
      notOpened: signInNotOpened,
      show: signInShown
    });
    if (!started) {
      return;
    }
    sessionValue(AccountNameKey, $('#userName').val());
    if (zuFilesCanSendInBackground) {
      // The request holds the form's data now.
      forgetPassword();
    } else {
      // Posted as a page: the browser takes the form's data right after
      // this event's handlers have run, before any task queued here.
      window.setTimeout(forgetPassword, 0);
    }
  });
  // Typed since the page was loaded (a field the browser filled in again
  // fires no input event).
  var passwordTyped = false;
  $('#password').on('input', function () {
    passwordTyped = true;
  });
  $(window).on('pagehide', function () {
    forgetPassword();
    passwordTyped = false;
  });
  $(window).on('pageshow', function (event) {
    // Shown from the history: the password field is cleared, unless one
    // was typed while this page, loaded anew, was still loading.
    if (shownFromHistory(event.originalEvent) && !passwordTyped) {
      forgetPassword();
    }
    // Restored from the page cache: its message answered another moment
    // (its action ended when the page was left).
    if (event.originalEvent && event.originalEvent.persisted) {
      pageRet = null;
      zuFilesShowMessage(null);
    }
  });
  // The name of the sign-in sent last from this tab: filled in again when
  // it failed, and taken out of the tab's storage either way.
  var typedName = sessionValue(AccountNameKey);
  sessionValue(AccountNameKey, null);
  // The note of a sign-out from this tab answers this page only.
  var signedOut = sessionValue(SignedOutKey) === '1';
  sessionValue(SignedOutKey, null);
  var message = startMessage(pageRet);
  if (pageRet === 'signout' && signedOut) {
    checkSignOut();
    message = null;
  } else {
    zuFilesShowMessage(message);
  }
  if (typedName !== null && message && message.kind === 'error') {
    $('#userName').val(typedName);
    $('#password').trigger('focus');
  } else {
    $('#userName').trigger('focus');
  }
});
