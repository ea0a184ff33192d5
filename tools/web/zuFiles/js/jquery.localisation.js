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

// ---- forms sent to the web front end (both pages) ----
// The longest time a request of the web front end takes: it ends, with its
// complete answer, within 45 s of its start, whatever the daemon does. A
// form whose answer has not come by then gets none: the person stopped the
// page, or the connection broke off or stays silent.
var zuFilesLongestRequestMs = 45000;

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
// answer that nobody knows goes to `failed('MsgAnswerNotUnderstood')`, and
// a request that got no answer to `failed('MsgNoAnswer')`: the connection
// failed, broke off or was stopped (Esc, the Stop button), or no answer came
// within the longest time a request takes (the request is then given up).
// Nothing tells whether such a request reached the front end, so its text
// says that the next page view shows what the NAS did. The form's data is
// taken before this returns: the caller may clear its fields then (the
// start page clears the password).
function zuFilesSendForm(form, otherAnswer, failed) {
  'use strict';
  var controller = window.AbortController ? new window.AbortController() : null;
  var over = false;
  function end(problem) {
    if (over) {
      return;
    }
    over = true;
    window.clearTimeout(timer);
    if (problem) {
      failed(problem);
    }
  }
  var timer = window.setTimeout(function () {
    if (controller) {
      controller.abort();
    }
    end('MsgNoAnswer');
  }, zuFilesLongestRequestMs);
  window.fetch(form.action, {
    method: 'POST',
    body: new URLSearchParams(new FormData(form)),
    credentials: 'same-origin',
    cache: 'no-store',
    signal: controller ? controller.signal : undefined
  }).then(function (response) {
    return response.ok ? response.text() : '';
  }).then(function (answer) {
    if (over) {
      return;
    }
    var target = /document\.location\.href="(\/zuFiles\/index\.html\?ret=[\w-]+)"/.exec(answer);
    if (target) {
      end(null);
      window.location.replace(target[1]);
    } else if (otherAnswer && otherAnswer(answer)) {
      end(null);
    } else {
      end('MsgAnswerNotUnderstood');
    }
  }, function () {
    end('MsgNoAnswer');
  });
}

// Waits for the answer to a form posted as a whole page (its answer becomes
// the tab's page). Should the page still be here once the longest time a
// request takes has passed, no answer came (the person stopped the page:
// Esc, the Stop button; or the connection broke off or stays silent), and
// `noAnswer()` frees what the page locked for the request and says so with
// MsgNoAnswer. A browser that reports a navigation that ended without a
// page (the navigation API's navigateerror: stopped, or given up) gets
// there at once. The wait ends when the page is left (and a page that the
// browser keeps for Back and Forward is unlocked when shown again).
function zuFilesAwaitPageAnswer(noAnswer) {
  'use strict';
  var navigation = window.navigation && window.navigation.addEventListener ? window.navigation : null;
  function stop() {
    window.clearTimeout(timer);
    window.removeEventListener('pagehide', stop);
    if (navigation) {
      navigation.removeEventListener('navigateerror', unanswered);
    }
  }
  function unanswered() {
    stop();
    noAnswer();
  }
  var timer = window.setTimeout(unanswered, zuFilesLongestRequestMs);
  window.addEventListener('pagehide', stop);
  if (navigation) {
    navigation.addEventListener('navigateerror', unanswered);
  }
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
// An action whose answer never comes ends as zuFilesSendForm and
// zuFilesAwaitPageAnswer say: the page is free again and says so.
var zuFilesPageAction = null;

// Shows the state of the signed-in page's action in a box above the page's
// content: under way ("progress") or what went wrong ("error"), with the
// language text `textName`. The page loads its language files once its
// document is ready; before that the base file (English, as the page is
// until it is localised) is loaded here.
function zuFilesShowStatus(kind, textName) {
  'use strict';
  if (typeof window[textName] !== 'string') {
    $.localise('/zuFiles/js/lang/zuFiles', {loadBase: true, language: 'en'});
  }
  var box = document.getElementById('actionStatus');
  if (!box) {
    box = document.createElement('p');
    box.id = 'actionStatus';
    var content = document.querySelector('.signoutbox') || document.body;
    content.insertBefore(box, content.firstChild);
  }
  box.className = 'message ' + kind;
  box.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  box.textContent = window[textName];
}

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
//     place of this page in the history (zuFilesSendForm). Without fetch,
//     the form is posted as a page, as the page's markup does. Until the
//     answer is in, the page says that the sign-out is under way (with a
//     slow daemon the answer takes many seconds), and a second click starts
//     nothing. When the answer is not the front end's, or none comes, the
//     page says so, and "Sign out" can be clicked again;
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

  // Notes whether a sign-out is under way and shows it ("Sign out" marked
  // busy); the sync folder's buttons, once scripts.js has added them, are
  // disabled meanwhile (scripts.js adds them disabled when it runs during a
  // sign-out). Once over, the text `problem` says what went wrong.
  function signOutUnderWay(underWay, problem) {
    zuFilesPageAction = underWay ? 'signout' : null;
    var buttons = document.querySelectorAll('#tandrelForm button');
    for (var i = 0; i < buttons.length; i += 1) {
      buttons[i].disabled = underWay;
    }
    document.getElementById('signout').setAttribute('aria-busy', underWay ? 'true' : 'false');
    zuFilesShowStatus(underWay ? 'progress' : 'error', underWay ? 'MsgSigningOut' : problem);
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
    // A switch of the sync folder is under way (its answer takes the tab),
    // or this sign-out is.
    if (zuFilesPageAction !== null) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    signOutUnderWay(true);
    noteSignOut(true);
    if (!inBackground) {
      // The link's own handler posts the form as a page.
      zuFilesAwaitPageAnswer(function () {
        signOutUnderWay(false, 'MsgNoAnswer');
      });
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    // Complete once the front end has signed the account out.
    zuFilesSendForm(form, null, function (problem) {
      signOutUnderWay(false, problem);
    });
  }, true);
}());
