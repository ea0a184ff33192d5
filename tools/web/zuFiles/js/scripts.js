/*
 * zuFiles page script, included last by the signed-in page (and by the start
 * page). The page's own scripts define currentLanguage, changeLangs() and the
 * Images table before it runs. It adds:
 *   - the account menu: a click on the account name, the triangle or the
 *     menu button opens and closes the menu that holds "Sign out";
 *   - the language choice in the footer (#languagePref): picking a language
 *     stores it in the "zuFilesLang" cookie and re-localises the page;
 *   - on the signed-in page, the sync-folder switch: two buttons that post
 *     "tandrel" and then "enable" (switch on) or "disable" (switch off) to
 *     the web front end, which answers with the signed-in page again. One
 *     action of the page at a time (zuFilesPageAction, in
 *     jquery.localisation.js): no switch while a sign-out is under way, and
 *     neither "Sign out" nor a second switch while a switch is. A switch
 *     whose answer never comes (the page stopped, the connection broken)
 *     leaves the page free again, saying so, once the longest time a
 *     request takes has passed;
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
 *   - on both pages, the lang of the document follows the language shown.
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

  function showList(open) {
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
    sync.find('button').prop('disabled', zuFilesPageAction === 'signout');
    $('.signoutbox .downloadbox').before(sync);
    // One action at a time: a click while a change or a sign-out is sent
    // starts nothing. While the change is sent, both buttons are disabled
    // and "Sign out" is marked inert (its click is refused in
    // jquery.localisation.js). A disabled button sends no field, so the
    // button clicked goes as a hidden field of the same name and value:
    // the form sends what it sent before, and no moment is left in which
    // either button could still be clicked.
    var syncUnderWay = function (underWay, problem) {
      zuFilesPageAction = underWay ? 'sync' : null;
      sync.attr('aria-busy', underWay ? 'true' : 'false');
      sync.find('button').prop('disabled', underWay);
      $('#signout').attr('aria-disabled', underWay ? 'true' : 'false');
      if (!underWay) {
        sync.find('input.submitted').remove();
      }
      if (problem) {
        zuFilesShowStatus('error', problem);
      }
    };
    sync.on('submit', function (event) {
      if (zuFilesPageAction !== null) {
        event.preventDefault();
        return;
      }
      var submitter = event.originalEvent && event.originalEvent.submitter;
      if (submitter && submitter.name) {
        sync.append($('<input type="hidden" class="submitted">')
          .attr('name', submitter.name).val(submitter.value));
        syncUnderWay(true);
      } else {
        // A browser that does not say which button was clicked: the
        // buttons are disabled once the form's fields are taken (a second
        // submit is refused above meanwhile).
        zuFilesPageAction = 'sync';
        window.setTimeout(function () { syncUnderWay(true); }, 0);
      }
      // Posted as a page: should no answer come, the page is free again.
      zuFilesAwaitPageAnswer(function () {
        syncUnderWay(false, 'MsgNoAnswer');
      });
    });
    $(window).on('pageshow', function () {
      if (zuFilesPageAction === 'sync') {
        syncUnderWay(false);
      }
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
  }

  // The page calls changeLangs() once its document is ready and again on
  // every language change: relabel after it each time.
  var pageChangeLangs = window.changeLangs;
  window.changeLangs = function () {
    pageChangeLangs();
    relabel();
  };
  relabel();
}(jQuery));
