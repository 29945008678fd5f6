// The editor of a record's advanced settings: the Advanced row opens it,
// Cancel puts the stored text back and closes it, Reset Defaults puts the
// default text in. Both texts come in hidden fields as JavaScript string
// escapes, which are undone here.
(function () {
  'use strict';

  var simple = { 'n': '\n', 'r': '\r', 't': '\t', '\\': '\\', '\'': '\'', '"': '"' };

  function unescapeText(text) {
    return text.replace(/\\(x[0-9A-Fa-f]{2}|u[0-9A-Fa-f]{4}|.)/g, function (all, code) {
      if (code.length > 1) return String.fromCharCode(parseInt(code.substring(1), 16));
      return Object.prototype.hasOwnProperty.call(simple, code) ? simple[code] : code;
    });
  }

  function hiddenText(id) {
    var field = document.getElementById(id);
    return field ? unescapeText(field.value) : '';
  }

  function setup() {
    var popup = document.getElementById('advanceddiv');
    var editor = document.getElementById('advdata');
    if (!popup || !editor) return;
    var open = document.getElementById('AdvancedButton');
    if (open) {
      open.addEventListener('click', function (event) {
        event.preventDefault();
        popup.style.display = 'block';
        editor.focus();
      });
    }
    var cancel = document.getElementById('CancelAdvanced');
    if (cancel) {
      cancel.addEventListener('click', function () {
        editor.value = hiddenText('currentdata');
        popup.style.display = 'none';
      });
    }
    var reset = document.getElementById('ResetAdvanced');
    if (reset) {
      reset.addEventListener('click', function () {
        editor.value = hiddenText('defaultdata');
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
