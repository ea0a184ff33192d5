/*
 * jquery.localisation.js: loads the language files of a page.
 *
 *   $.localise(name, {loadBase, path, language})
 *
 * A language file is a script that defines the page's texts as global
 * variables (var SignOut = "Sign out";). For the name "zuFiles", the path
 * "/zuFiles/js/lang/" and the language "de-AT" the files are, in order:
 *   /zuFiles/js/lang/zuFiles.js        (only when loadBase is true)
 *   /zuFiles/js/lang/zuFiles-de.js
 *   /zuFiles/js/lang/zuFiles-de-AT.js
 * each one overriding what the ones before it define, so a language file
 * needs to hold only what it translates. The name may be an array of names.
 * Without a language the browser's own is taken. The files are loaded
 * before $.localise returns, so the page can read the variables right after
 * the call.
 *
 * Only files that exist are asked for: $.localise.files lists, by the last
 * part of the name, the languages (and regions) that have a file of their
 * own. For "zuFiles" and "de-AT" only zuFiles-de.js is loaded; for "en-US",
 * whose texts are the base file's, none but the base. A name not listed is
 * asked for in every step, a missing file skipped.
 *
 * The language usually comes from a cookie: anything that is not a language
 * tag (letters, digits and hyphens) is ignored rather than put into a path.
 *
 * Also, being the one script of the app that the signed-in page runs in its
 * head: that page's history entry (see the end of this file).
 */
(function ($) {
  'use strict';

  var cache = {};   // url -> file text, or null when the file is missing

  function fetch(url) {
    if (!Object.prototype.hasOwnProperty.call(cache, url)) {
      var text = null;
      $.ajax({
        url: url,
        async: false,
        dataType: 'text',
        cache: true,
        success: function (data) { text = data; }
      });
      cache[url] = text;
    }
    return cache[url];
  }

  function languageParts(language) {
    if (typeof language !== 'string' ||
        !/^[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*$/.test(language)) {
      return [];
    }
    var parts = language.split('-');
    parts[0] = parts[0].toLowerCase();
    if (parts.length > 1) {
      parts[1] = parts[1].length === 2 ? parts[1].toUpperCase() : parts[1];
    }
    return parts;
  }

  // Whether a language file NAME-TAG.js exists, as far as the table tells.
  function shipped(name, tag) {
    var files = $.localise.files;
    var key = name.substring(name.lastIndexOf('/') + 1);
    if (!files || !Object.prototype.hasOwnProperty.call(files, key)) {
      return true;
    }
    return $.inArray(tag, files[key]) >= 0;
  }

  $.localise = function (names, options) {
    var settings = $.extend({
      language: navigator.language || navigator.userLanguage,
      loadBase: false,
      path: ''
    }, options || {});
    var parts = languageParts(settings.language);
    if (!Array.isArray(names)) {
      names = [names];
    }
    $.each(names, function (i, name) {
      var urls = [];
      if (settings.loadBase) {
        urls.push(settings.path + name + '.js');
      }
      // The language alone, then with its region: "de", then "de-AT".
      for (var n = 1; n <= Math.min(parts.length, 2); n += 1) {
        var tag = parts.slice(0, n).join('-');
        if (shipped(name, tag)) {
          urls.push(settings.path + name + '-' + tag + '.js');
        }
      }
      $.each(urls, function (j, url) {
        var text = fetch(url);
        if (text !== null) {
          $.globalEval(text);
        }
      });
    });
    return settings.language;
  };

  // The language files under /zuFiles/js/lang/ besides the base file.
  $.localise.files = {zuFiles: ['de', 'fr']};
}(jQuery));

// ---- forms sent in the background (both pages) ----
// Whether this browser can send a form in the background.
var zuFilesCanSendInBackground =
  !!(window.fetch && window.URLSearchParams && window.FormData);

// Sends `form` to the web front end in the background. An answer that sends
// the browser back to the start page puts that start page in place of this
// page in the history: the answer itself (a script that moves on to the
// start page) never becomes a page of the history, where the browser keeps
// such an answer now and then and Back would post the form again, or show
// its "resubmit the form?" error (the answer may not be kept). Any other
// answer goes to `otherAnswer(answer)` when given, which returns whether it
// knew what to do with it. The form is never posted a second time: the front
// end may have acted on it already (signed in, signed out). Instead, an
// answer that nobody knows, or a request that got no answer, goes to
// `failed(text)` with the name of the language text that says so,
// MsgAnswerNotUnderstood or MsgNotReached. The form's data is taken before
// this returns: the caller may clear its fields then (the start page clears
// the password).
function zuFilesSendForm(form, otherAnswer, failed) {
  'use strict';
  window.fetch(form.action, {
    method: 'POST',
    body: new URLSearchParams(new FormData(form)),
    credentials: 'same-origin',
    cache: 'no-store'
  }).then(function (response) {
    return response.ok ? response.text() : '';
  }).then(function (answer) {
    var target = /document\.location\.href="(\/zuFiles\/index\.html\?ret=[\w-]+)"/.exec(answer);
    if (target) {
      window.location.replace(target[1]);
    } else if (!(otherAnswer && otherAnswer(answer))) {
      failed('MsgAnswerNotUnderstood');
    }
  }, function () {
    failed('MsgNotReached');
  });
}

// ---- the signed-in page: one action at a time ----
// What the signed-in page has under way: 'signout' (sent from its head,
// below) or 'sync' (a switch of the sync folder, posted by scripts.js);
// null: nothing. Either one ends with another page in the tab, so while one
// is under way the others send nothing: a form posted meanwhile would take
// the tab with its own answer, and the first one would go on at the front
// end without its answer ever being shown. What they leave inert is marked
// so: during a sign-out the sync folder's buttons are disabled, during a
// switch "Sign out" (a link, which cannot be disabled) is aria-disabled.
var zuFilesPageAction = null;

// ---- the signed-in page, from its head ----
// The signed-in page (the web front end's page, /cgi-bin/zuFiles.cgi) is
// often the answer to a posted form (a sign-in, a switch of the sync
// folder). This is the one script of the app that its fixed markup runs in
// its head, before anything on the page can be clicked, so what must hold
// from the page's first moment is done here:
//   - its history entry becomes the page's own address, a page to ask for:
//     Reload, Back and Forward ask for the page (a GET that only shows what
//     is signed in) instead of posting the form again;
//   - "Sign out" sends the sign-out form in the background and, once the
//     front end has answered, puts the start page that the answer names in
//     place of this page in the history (zuFilesSendForm). Until then the
//     page says that the sign-out is under way (with a slow daemon the
//     answer takes many seconds), and a second click starts nothing. When
//     the answer is not the front end's, or none comes, the page says so,
//     and "Sign out" can be clicked again. Without fetch, the form is posted
//     as the page's markup does;
//   - while the sign-out is under way, the sync folder's buttons are
//     disabled; while a switch of the sync folder is, "Sign out" sends
//     nothing (zuFilesPageAction);
//   - a click on "Sign out" is noted for this tab, so that the start page
//     can say "signed out" rather than "nobody is signed in".
(function () {
  'use strict';
  var page = '/cgi-bin/zuFiles.cgi';
  if (window.location.pathname !== page) {
    return;
  }
  if (window.history && window.history.replaceState) {
    window.history.replaceState(window.history.state, '', page);
  }

  function noteSignOut(clicked) {
    try {
      if (clicked) {
        window.sessionStorage.setItem('zuFilesSignedOut', '1');
      } else {
        window.sessionStorage.removeItem('zuFilesSignedOut');
      }
    } catch (e) { /* no session storage: nothing to note */ }
  }
  noteSignOut(false);

  // A text of the language files. The page loads them once its document is
  // ready; before that the base file (English, as the page is until it is
  // localised) is loaded here.
  function pageText(name) {
    if (typeof window[name] !== 'string') {
      $.localise('/zuFiles/js/lang/zuFiles', {loadBase: true, language: 'en'});
    }
    return window[name];
  }

  // Shows the state of the sign-out in a box above the page's content: under
  // way ("progress", the link marked busy) or what went wrong ("error").
  function showSignOut(kind, textName) {
    var box = document.getElementById('signoutStatus');
    if (!box) {
      box = document.createElement('p');
      box.id = 'signoutStatus';
      var content = document.querySelector('.signoutbox') || document.body;
      content.insertBefore(box, content.firstChild);
    }
    box.className = 'message ' + kind;
    box.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    box.textContent = pageText(textName);
    document.getElementById('signout').setAttribute('aria-busy', kind === 'progress' ? 'true' : 'false');
  }

  // Notes whether a sign-out is under way; the sync folder's buttons, once
  // scripts.js has added them, are disabled meanwhile (scripts.js adds them
  // disabled when it runs during a sign-out).
  function signOutUnderWay(underWay) {
    zuFilesPageAction = underWay ? 'signout' : null;
    var buttons = document.querySelectorAll('#tandrelForm button');
    for (var i = 0; i < buttons.length; i += 1) {
      buttons[i].disabled = underWay;
    }
  }

  var inBackground = zuFilesCanSendInBackground;
  // On the window, in the capture phase: before the link's own handler,
  // which posts the form at once.
  window.addEventListener('click', function (event) {
    var link = event.target && event.target.closest ? event.target.closest('#signout') : null;
    var form = document.getElementById('signoutForm');
    if (!link || !form) {
      return;
    }
    // A switch of the sync folder is under way: its answer takes the tab.
    if (zuFilesPageAction === 'sync') {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (!inBackground) {
      noteSignOut(true);
      signOutUnderWay(true);
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (zuFilesPageAction === 'signout') {
      return;
    }
    signOutUnderWay(true);
    noteSignOut(true);
    showSignOut('progress', 'MsgSigningOut');
    // Complete once the front end has signed the account out.
    zuFilesSendForm(form, null, function (problem) {
      signOutUnderWay(false);
      showSignOut('error', problem);
    });
  }, true);
}());
