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
