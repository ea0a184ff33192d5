/*
 * Start page: takes the language from the "zuFilesLang" cookie (else the
 * browser's), localises the page and shows the message for the "ret" value
 * that the web front end sent the browser back with:
 *   ret=signout   signed out (also: a page request while nobody is signed in)
 *   ret=301       the sign-in form lacked the account name or the password
 *   ret=<number>  the sign-in failed with that result code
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

function startMessage(ret) {
  if (ret === null) {
    return null;
  }
  if (ret === 'signout') {
    return {kind: 'info', text: MsgSignedOut};
  }
  if (!/^-?\d{1,11}$/.test(ret)) {
    return null;
  }
  var code = parseInt(ret, 10);
  if (code === 301) {
    return {kind: 'error', text: MsgIncomplete};
  }
  var text = code === -9055 ? MsgNoService : MsgFailed;
  return {kind: 'error', text: text.replace('%d', String(code))};
}

function changeLangs() {
  $.localise('/zuFiles/js/lang/zuFiles', {loadBase: true, language: currentLanguage || navigator.language});
  if (currentLanguage) {
    document.cookie = 'zuFilesLang=' + currentLanguage + '; path=/';
  }
  document.title = TovinKLEMApps;
  $('#signinTitle').text(SignInTitle);
  $('#userNameLabel').text(AccountName);
  $('#passwordLabel').text(Password);
  $('#signin').text(SignIn);
  $('#openPage').text(OpenMyPage);
  $('#copyright').text(Copyright);
  $('#privacy').text(PrivacyPolicy);
  $('#terms').text(TermsOfServices);
  var message = startMessage(new URLSearchParams(window.location.search).get('ret'));
  var box = $('#message');
  if (message) {
    box.removeClass('info error').addClass(message.kind).text(message.text).prop('hidden', false);
  } else {
    box.prop('hidden', true).text('');
  }
}

$(function () {
  changeLangs();
  $('#userName').trigger('focus');
});
