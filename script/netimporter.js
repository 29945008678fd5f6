// The network import page: its Import button is a plain button, so the form
// is sent from here (the hidden "action" travels with it). A second press
// while the upload runs would import the file twice.
(function () {
  'use strict';

  function setup() {
    var button = document.getElementById('import_submit');
    var form = document.forms.importform;
    if (!button || !form) return;
    button.addEventListener('click', function () {
      button.disabled = true;
      form.submit();
    });
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
