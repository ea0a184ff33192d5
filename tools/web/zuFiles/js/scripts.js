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
 *     neither "Sign out" nor a second switch while a switch is;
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
    // starts nothing. While the change is sent, "Sign out" is marked inert
    // (its click is refused in jquery.localisation.js). (The buttons are
    // disabled only after the form's fields are taken: a disabled button
    // would not send its name.)
    sync.on('submit', function (event) {
      if (zuFilesPageAction !== null) {
        event.preventDefault();
        return;
      }
      zuFilesPageAction = 'sync';
      sync.attr('aria-busy', 'true');
      $('#signout').attr('aria-disabled', 'true');
      window.setTimeout(function () { sync.find('button').prop('disabled', true); }, 0);
    });
    $(window).on('pageshow', function () {
      if (zuFilesPageAction !== 'sync') {
        return;
      }
      zuFilesPageAction = null;
      sync.attr('aria-busy', 'false').find('button').prop('disabled', false);
      $('#signout').attr('aria-disabled', 'false');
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
