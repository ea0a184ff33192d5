/*
 * zuFiles page script, included last by the signed-in page (and by the start
 * page). The page's own scripts define currentLanguage, changeLangs() and the
 * Images table before it runs. It adds:
 *   - the account menu: a click on the account name, the triangle or the
 *     menu button opens and closes the menu that holds "Sign out";
 *   - the language choice in the footer (#languagePref): picking a language
 *     stores it in the "zuFilesLang" cookie and re-localises the page;
 *   - on the signed-in page, the sync-folder switch: two buttons that send
 *     "tandrel" and then "enable" (switch on) or "disable" (switch off) to
 *     the web front end, which answers with the signed-in page again. It is
 *     the page's action (zuFilesStartAction, in jquery.localisation.js):
 *     no switch while a sign-out is under way, and neither "Sign out" nor a
 *     second switch while a switch is; a switch that gets no answer, or
 *     whose next page does not open, leaves the page free again, saying so;
 *   - on the signed-in page, what its own markup lacks (besides what must
 *     hold before its body can be clicked, done from its head by
 *     jquery.localisation.js: its history entry, "Sign out" sent in the
 *     background and what it shows meanwhile, the note of a sign-out for the
 *     start page):
 *       - a page restored from the browser's page cache is asked for anew;
 *       - a viewport for phones, so the page is laid out at the screen's
 *         width instead of a desktop's;
 *       - the footer notice of the installation stays as printed (the
 *         page's localisation would put a language text in its place);
 *   - on both pages, the lang of the document and the message box of the
 *     page's action (zuFilesShowMessage) follow the language shown;
 *   - on both pages, the mark zuFilesReady, once the page's ready handlers
 *     have run (see jquery.localisation.js).
 */
(function ($) {
  'use strict';

  var LANGUAGES = [['en', 'English'], ['de', 'Deutsch'], ['fr', 'Français']];

  function text(name, fallback) {
    return typeof window[name] === 'string' ? window[name] : fallback;
  }

  // ---- account menu ----
  var menu = $('#header .nav > ul > li').first();
  $('#account, #mobilemenubutton, #header .triangle-down').on('click', function (event) {
    event.preventDefault();
    event.stopPropagation();
    menu.toggleClass('open');
  });
  $(document).on('click', function () { menu.removeClass('open'); });

  // ---- language choice ----
  var pref = $('#languagePref');
  var langButton = $('<button type="button" class="langbutton"></button>');
  var langName = $('<span class="langname"></span>');
  var langArrow = $('<img alt="">').attr('src', Images['selectArrow.png']);
  var langList = $('<ul class="langlist" hidden></ul>');
  langButton.append(langName, langArrow);
  $.each(LANGUAGES, function (i, lang) {
    var item = $('<a href="#"></a>').attr('data-lang', lang[0]).text(lang[1]);
    langList.append($('<li></li>').append(item));
  });
  pref.append(langButton, langList);

  // Only a change redraws the arrow: every click on the page closes the
  // list, and each new src loads the image anew (a load that the page,
  // when it is left, breaks off).
  function showList(open) {
    if (langList.prop('hidden') === !open) {
      return;
    }
    langList.prop('hidden', !open);
    langArrow.attr('src', Images[open ? 'selectArrowUp.png' : 'selectArrow.png']);
  }
  langButton.on('click', function (event) {
    event.stopPropagation();
    showList(langList.prop('hidden'));
  });
  langList.on('click', 'a', function (event) {
    event.preventDefault();
    window.currentLanguage = $(this).attr('data-lang');
    document.cookie = 'zuFilesLang=' + window.currentLanguage + '; path=/';
    showList(false);
    changeLangs();
  });
  $(document).on('click', function () { showList(false); });

  var signedInPage = $('#signoutForm').length > 0;

  // ---- signed-in page: page cache, viewport, notice ----
  var notice = null;
  if (signedInPage) {
    $(window).on('pageshow', function (event) {
      if (event.originalEvent && event.originalEvent.persisted) {
        window.location.reload();
      }
    });
    if (!$('meta[name="viewport"]').length) {
      $('<meta name="viewport" content="width=device-width, initial-scale=1">').appendTo('head');
    }
    notice = $('#copyright').html();
  }

  // ---- sync-folder switch (signed-in page only) ----
  var sync = null;
  if (signedInPage) {
    sync = $('<form id="tandrelForm" class="syncbox" method="POST" action="/cgi-bin/zuFiles.cgi"></form>');
    sync.append(
      $('<span class="label" id="syncLabel"></span>'),
      $('<input type="hidden" name="tandrel" value="raZuv">'),
      $('<button type="submit" id="syncOn" name="enable" value="on"></button>'),
      $('<button type="submit" id="syncOff" name="disable" value="off"></button>'));
    // A sign-out clicked before this script ran may be under way.
    sync.find('button').prop('disabled', zuFilesAction !== null);
    $('.signoutbox .downloadbox').before(sync);
    // While the switch is under way, both buttons are disabled and "Sign
    // out" is marked inert (its click starts nothing while an action is
    // under way).
    var syncShown = function (underWay) {
      sync.attr('aria-busy', underWay ? 'true' : 'false');
      sync.find('button').prop('disabled', underWay);
      $('#signout').attr('aria-disabled', underWay ? 'true' : 'false');
    };
    var notOpened = {kind: 'error', name: 'MsgSwitchPageNotOpened'};
    // The switch's answer is the signed-in page, after the text of a
    // failure to switch the folder off, if there was one: that text is
    // shown here; otherwise the page is asked for anew, in place of this
    // one in the history (the same page). (An answer that names the start
    // page, nobody being signed in now, takes this page's place too.)
    var syncAnswered = function (answer) {
      if (!zuFilesIsSignedInPage(answer)) {
        return null;
      }
      var problem = answer.substring(0, Math.max(answer.indexOf('<!DOCTYPE'), 0)).trim();
      if (problem) {
        return {end: {kind: 'error', name: 'MsgSwitchOffFailed', arg: problem}};
      }
      return {go: '/cgi-bin/zuFiles.cgi', replace: true, notOpened: notOpened};
    };
    // The button clicked, for a browser whose submit event does not say.
    var clicked = null;
    sync.on('click', 'button', function () {
      clicked = this;
    });
    // The page's action: sent in the background, or posted as a page by a
    // browser without fetch. A click while a switch or a sign-out is under
    // way starts nothing, nor does a submit that names no button. The
    // button clicked goes as a field of its own, so both buttons are
    // disabled at once, leaving no moment in which either could still be
    // clicked.
    sync.on('submit', function (event) {
      var submitter = (event.originalEvent && event.originalEvent.submitter) || clicked;
      clicked = null;
      zuFilesStartAction({
        event: event,
        form: this,
        button: submitter || null,
        progress: {kind: 'progress', name: submitter && submitter.name === 'enable' ? 'MsgSwitchingOn' : 'MsgSwitchingOff'},
        noAnswer: {kind: 'error', name: 'MsgSwitchNoAnswer'},
        answered: syncAnswered,
        notOpened: notOpened,
        show: syncShown
      });
    });
  }

  // Texts of what this script adds, in the current language.
  function relabel() {
    document.documentElement.lang = text('PageLanguage', 'en');
    if (notice !== null) {
      $('#copyright').html(notice);
    }
    langName.text(text('LanguageName', window.currentLanguage || 'English'));
    if (sync) {
      $('#syncLabel').text(text('SyncFolder', 'Sync folder raZuv'));
      $('#syncOn').text(text('SyncOn', 'Turn on'));
      $('#syncOff').text(text('SyncOff', 'Turn off'));
    }
    if (zuFilesMessage) {
      zuFilesShowMessage(zuFilesMessage);
    }
  }

  // The page calls changeLangs() once its document is ready and again on
  // every language change: relabel after it each time.
  var pageChangeLangs = window.changeLangs;
  window.changeLangs = function () {
    pageChangeLangs();
    relabel();
  };
  relabel();

  // Registered after the page's own ready handlers (this script comes
  // last), so it runs after them: the page's ready work is done.
  $(function () {
    window.zuFilesReady = true;
  });
}(jQuery));
