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
 * Also, being the one script of the app that both pages load in their head:
 * the page's action (the request of a form, its time limit and the page
 * that follows its answer), the pages' message box, and what the signed-in
 * page needs from its first moment (see the end of this file).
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

// ---- the page's action (both pages) ----
// The longest time a request of the web front end takes: it ends, with its
// complete answer, within 45 s of its start, whatever the daemon does. A
// request whose answer has not come by then gets none: the person stopped
// the page, or the connection broke off or stays silent.
var zuFilesLongestRequestMs = 45000;

// Whether this browser can send a form in the background.
var zuFilesCanSendInBackground =
  !!(window.fetch && window.URLSearchParams && window.FormData);

// The action under way on this page (zuFilesStartAction), or null. A page
// has one at a time: a sign-in, a sign-out, a switch of the sync folder,
// or the start page's check after a sign-out. Each ends with another page
// in the tab, or with a message on this one, so while one is under way the
// page starts no other: a form posted meanwhile would take the tab with its
// own answer, and the first one would go on at the front end without its
// answer ever being shown.
var zuFilesAction = null;

// Whether the page's ready work has run: set by the last of its ready
// handlers (scripts.js, the last script of both pages, adds it). jQuery
// runs ready handlers asynchronously, after DOMContentLoaded, and may run
// them after the load event too; until this is true the page may still
// show its texts untranslated, and the start page has not yet shown its
// message or started its check after a sign-out. The page has settled
// once this is true and no action is under way (zuFilesAction is null):
// a script that reads what the page says (a test) waits for that.
var zuFilesReady = false;

// The text of a message of the pages ({kind, name, arg}): the language text
// `name`, with `arg` (a code, an account name) in place of its "%d" or "%s"
// (as text: a "$" in it is kept as it is).
function zuFilesText(message) {
  'use strict';
  var text = typeof window[message.name] === 'string' ? window[message.name] : '';
  if (message.arg === undefined) {
    return text;
  }
  return text.replace(/%[ds]/, function () { return String(message.arg); });
}

// The start page that an answer of the web front end sends the browser to
// ("/zuFiles/index.html?ret=..."), or null when it sends it nowhere.
function zuFilesStartPageOf(answer) {
  'use strict';
  var target = /document\.location\.href="(\/zuFiles\/index\.html\?ret=[\w-]+)"/.exec(answer);
  return target ? target[1] : null;
}

// The ret value of such a start page ("signout", "409", "-14101").
function zuFilesRetOf(start) {
  'use strict';
  return start.substring(start.indexOf('?ret=') + 5);
}

// Whether an answer of the web front end is the signed-in page.
function zuFilesIsSignedInPage(answer) {
  'use strict';
  return answer.indexOf('id="signoutForm"') >= 0;
}

// Whether this is the signed-in page (the web front end's own address).
function zuFilesOnSignedInPage() {
  'use strict';
  return window.location.pathname === '/cgi-bin/zuFiles.cgi';
}

// Starts the page's action, unless one is under way (then it starts
// nothing and returns false). The action owns, from its start to its end,
// its request, its time limit and the load of the page that follows its
// answer. It ends once, by its own events only: the page is free again and
// shows the message of its end (null: none, the page is being left). Its
// messages are {kind: 'progress', 'info' or 'error', name: the language
// text, arg: what goes into it}; the page's message box shows them
// (zuFilesShowMessage), and spec.show(underWay, message) is called once at
// the start (true, spec.progress) and once at the end (false, message) for
// what else the page shows of it (a locked form).
//   spec.form           the form to send (in the background, or posted as
//                       a page by a browser that cannot), or
//   spec.url            a page of the front end to ask for (a GET, sent
//                       without fetch, which the start page's check needs)
//   spec.event          the event that asks for the form (its submit, the
//                       click on "Sign out"): it goes on only where the
//                       browser posts the form as a page; otherwise its
//                       default is cancelled, and a click goes no further
//                       (the sign-out link's own handler posts the form)
//   spec.button         the button clicked, for a form that sends it: it
//                       goes as a field of its own (a disabled button
//                       sends nothing), until the action's end. Null: not
//                       known, nothing is sent
//   spec.answered(answer)  an answer sent back in the background: what it
//                       means. {go, replace, notOpened}: the tab moves on
//                       to the page `go` (`replace`: in place of this page
//                       in the history), and `notOpened` is the message
//                       should that page not open; {end: message}: the
//                       action ends here with it; null: not understood.
//                       For a form, an answer that names the start page is
//                       read here (answeredWithStartPage) and not passed on
//   spec.notOpened      for a form: the message should the start page that
//                       an answer names not open; a function of its ret
//                       value, or the message
//   spec.noAnswer       the message when no answer comes (MsgNoAnswer
//                       unless given); spec.notUnderstood for an answer
//                       that the page cannot read (MsgAnswerNotUnderstood)
// The data of spec.form is taken before this returns: the caller may clear
// its fields then (the start page clears the password).
// How it ends:
//   - the tab leaves the page (pagehide): the answer posted as a page, or
//     the page that follows an answer sent back in the background;
//   - stopped: Esc, the browser's Stop (which a browser with the navigation
//     API reports, for this action's own navigation, through the abort of
//     that navigation's signal), a background request that fails or breaks
//     off: at once, with spec.noAnswer, or with `notOpened` once the answer
//     is in and the tab is on its way to the page that follows;
//   - nothing of that within the longest time a request takes (for the
//     answer, and again, from the answer on, for the page that follows):
//     the page gives up, says so as above, and stops what is still under
//     way (the request, or the browser's own navigation), so that nothing
//     of it reaches the page later;
//   - an answer that ends the action here, or one that the page cannot
//     read.
// At its end the action leaves nothing behind: no listener, no timer; a
// late event of its own (an answer, an abort) changes nothing, nor ends a
// newer action. The front end may have acted on a form whose answer did not
// come (signed in, signed out): nothing is ever sent a second time.
function zuFilesStartAction(spec) {
  'use strict';
  var asPage = !spec.url && !zuFilesCanSendInBackground;
  if (zuFilesAction !== null || spec.button === null) {
    zuFilesHoldBack(spec.event);
    return false;
  }
  var navigation = window.navigation && window.navigation.addEventListener ? window.navigation : null;
  var over = false;
  var timer = null;
  var controller = null;   // the background request's, to stop it
  var request = null;      // the XMLHttpRequest of a GET
  var navigating = false;  // the tab is on its way to another page
  var awaited = null;      // the navigate listener for this action's navigation
  var field = null;        // the clicked button's field
  var failure = spec.noAnswer || {kind: 'error', name: 'MsgNoAnswer'};

  function show(underWay, message) {
    zuFilesShowMessage(message);
    if (spec.show) {
      spec.show(underWay, message);
    }
  }
  function end(message) {
    if (over) {
      return;
    }
    over = true;
    zuFilesAction = null;
    window.clearTimeout(timer);
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('pagehide', onLeft);
    if (awaited) {
      navigation.removeEventListener('navigate', awaited);
    }
    if (field) {
      field.parentNode.removeChild(field);
    }
    show(false, message);
  }
  // Ended first: what stopping brings (an abort, the navigation's own
  // events) finds the action over. Reached only while it runs: its end
  // takes away the key listener and the timer.
  function giveUp() {
    end(failure);
    if (controller) {
      controller.abort();
    }
    if (request) {
      request.abort();
    }
    if (navigating) {
      window.stop();
    }
  }
  function onKey(event) {
    if (event.key === 'Escape' || event.key === 'Esc') {
      giveUp();
    }
  }
  function onLeft() {
    end(null);
  }
  // The time limit, from now on.
  function limit() {
    window.clearTimeout(timer);
    timer = window.setTimeout(giveUp, zuFilesLongestRequestMs);
  }
  // The tab is about to go to another page: this action's navigation is
  // the next one. Its signal is aborted when it ends without a page
  // (stopped, or replaced by a navigation the person started; that one
  // then goes on).
  function watchNavigation() {
    navigating = true;
    if (!navigation) {
      return;
    }
    awaited = function (event) {
      navigation.removeEventListener('navigate', awaited);
      awaited = null;
      event.signal.addEventListener('abort', function () {
        end(failure);
      });
    };
    navigation.addEventListener('navigate', awaited);
  }
  function moveOn(next) {
    // The request is over: what is under way from now on is the tab's
    // navigation.
    controller = null;
    request = null;
    failure = next.notOpened;
    limit();
    watchNavigation();
    if (next.replace) {
      window.location.replace(next.go);
    } else {
      window.location.assign(next.go);
    }
  }
  // A form's answer that names the start page: the tab goes there, in
  // place of this page in the history. On the signed-in page, "busy"
  // (ret=409: an earlier action still runs on the NAS, and this one did
  // nothing) ends the action here: the owner stays on the page.
  function answeredWithStartPage(start) {
    var ret = zuFilesRetOf(start);
    if (ret === '409' && zuFilesOnSignedInPage()) {
      return {end: {kind: 'error', name: 'MsgBusy'}};
    }
    var notOpened = typeof spec.notOpened === 'function' ? spec.notOpened(ret) : spec.notOpened;
    return {go: start, replace: true, notOpened: notOpened};
  }
  function answered(answer) {
    if (over) {
      return;
    }
    var start = spec.form ? zuFilesStartPageOf(answer) : null;
    var outcome = start ? answeredWithStartPage(start) : spec.answered ? spec.answered(answer) : null;
    if (!outcome) {
      end(spec.notUnderstood || {kind: 'error', name: 'MsgAnswerNotUnderstood'});
    } else if (outcome.go) {
      moveOn(outcome);
    } else {
      end(outcome.end);
    }
  }
  function failed() {
    end(failure);
  }

  zuFilesAction = spec;
  if (!asPage) {
    zuFilesHoldBack(spec.event);
  }
  if (spec.button) {
    field = document.createElement('input');
    field.type = 'hidden';
    field.name = spec.button.name;
    field.value = spec.button.value;
    spec.form.appendChild(field);
  }
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('pagehide', onLeft);
  show(true, spec.progress);
  limit();
  if (asPage) {
    watchNavigation();
  } else if (spec.url) {
    request = new XMLHttpRequest();
    request.open('GET', spec.url);
    // A page request that the daemon did not answer comes as "503
    // Service Unavailable", its body naming the start page all the same
    // (for a browser that opens it): not an answer to read.
    request.onload = function () {
      answered(request.status === 200 ? request.responseText : '');
    };
    request.onerror = failed;
    request.onabort = failed;
    request.send();
  } else {
    controller = window.AbortController ? new window.AbortController() : null;
    window.fetch(spec.form.action, {
      method: 'POST',
      body: new URLSearchParams(new FormData(spec.form)),
      credentials: 'same-origin',
      cache: 'no-store',
      signal: controller ? controller.signal : undefined
    }).then(function (response) {
      return response.ok ? response.text() : '';
    }).then(answered, failed);
  }
  return true;
}

// The event that asked for an action, where the browser is not to carry it
// out: its default is cancelled, and a click goes no further (the sign-out
// link's own handler would post the form).
function zuFilesHoldBack(event) {
  'use strict';
  if (!event) {
    return;
  }
  event.preventDefault();
  if (event.type === 'click') {
    event.stopPropagation();
  }
}

// ---- the pages' message box ----
// What a page says of its action: under way ("progress") or how it ended
// ("info", "error"; errors as alerts, the rest as status); null: nothing.
// The start page's box (#message) is in its markup, hidden while empty;
// the signed-in page gets one (#actionStatus) above its content while it
// has something to say. The texts come from the language files; before
// the signed-in page has loaded its own (it does so once its document is
// ready), the base file (English, as the page is until it is localised) is
// loaded here. scripts.js shows the message again in the language chosen.
var zuFilesMessage = null;
function zuFilesShowMessage(message) {
  'use strict';
  zuFilesMessage = message;
  var box = document.getElementById('message') || document.getElementById('actionStatus');
  if (!message) {
    if (box && box.id === 'actionStatus') {
      box.parentNode.removeChild(box);
    } else if (box) {
      box.hidden = true;
      box.className = 'message';
      box.removeAttribute('role');
      box.textContent = '';
    }
    return;
  }
  if (typeof window[message.name] !== 'string') {
    $.localise('/zuFiles/js/lang/zuFiles', {loadBase: true, language: 'en'});
  }
  if (!box) {
    box = document.createElement('p');
    box.id = 'actionStatus';
    var content = document.querySelector('.signoutbox') || document.body;
    content.insertBefore(box, content.firstChild);
  }
  box.className = 'message ' + message.kind;
  box.setAttribute('role', message.kind === 'error' ? 'alert' : 'status');
  box.textContent = zuFilesText(message);
  box.hidden = false;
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
//   - "Sign out" is the page's action (zuFilesStartAction): the sign-out
//     form is sent in the background and, once the front end has answered,
//     the start page that the answer names takes this page's place in the
//     history. Without fetch, the form is posted as a page, as the page's
//     markup does. Until the action ends, the page says that the sign-out
//     is under way (with a slow daemon the answer takes many seconds), a
//     second click starts nothing and the sync folder's buttons are
//     disabled; once it has ended without another page, the page says why,
//     and "Sign out" can be clicked again. While a switch of the sync
//     folder is under way, "Sign out" sends nothing;
//   - a click on "Sign out" is noted for this tab, so that the start page
//     that follows checks whether the NAS is signed out, rather than
//     saying that nobody is signed in.
(function () {
  'use strict';
  var page = '/cgi-bin/zuFiles.cgi';
  if (!zuFilesOnSignedInPage()) {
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

  // Shows the sign-out under way ("Sign out" marked busy, the sync folder's
  // buttons disabled; scripts.js adds them disabled when it runs during a
  // sign-out), or ended.
  function signOutShown(underWay) {
    var buttons = document.querySelectorAll('#tandrelForm button');
    for (var i = 0; i < buttons.length; i += 1) {
      buttons[i].disabled = underWay;
    }
    document.getElementById('signout').setAttribute('aria-busy', underWay ? 'true' : 'false');
  }

  // On the window, in the capture phase: before the link's own handler,
  // which posts the form at once. The answer names the start page.
  window.addEventListener('click', function (event) {
    var link = event.target && event.target.closest ? event.target.closest('#signout') : null;
    var form = document.getElementById('signoutForm');
    if (!link || !form) {
      return;
    }
    var started = zuFilesStartAction({
      event: event,
      form: form,
      progress: {kind: 'progress', name: 'MsgSigningOut'},
      notOpened: {kind: 'error', name: 'MsgSignOutPageNotOpened'},
      show: signOutShown
    });
    if (started) {
      noteSignOut(true);
    }
  }, true);
}());
