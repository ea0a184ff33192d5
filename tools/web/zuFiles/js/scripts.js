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
 *     the web front end, which answers with the signed-in page again.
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

  // ---- sync-folder switch (signed-in page only) ----
  var sync = null;
  if ($('#signoutForm').length) {
    sync = $('<form id="tandrelForm" class="syncbox" method="POST" action="/cgi-bin/zuFiles.cgi"></form>');
    sync.append(
      $('<span class="label" id="syncLabel"></span>'),
      $('<input type="hidden" name="tandrel" value="raZuv">'),
      $('<button type="submit" id="syncOn" name="enable" value="on"></button>'),
      $('<button type="submit" id="syncOff" name="disable" value="off"></button>'));
    $('.signoutbox .downloadbox').before(sync);
  }

  // Texts of what this script adds, in the current language.
  function relabel() {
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
