// The login page: the cursor starts in the first empty field, and a form is
// sent once even when the button is pressed twice.
(function () {
  'use strict';

  function firstEmptyField(form) {
    var fields = form.querySelectorAll('input[type=text], input[type=password]');
    for (var i = 0; i < fields.length; i++) {
      if (fields[i].value === '') return fields[i];
    }
    return fields.length > 0 ? fields[0] : null;
  }

  function setup() {
    var form = document.getElementById('loginf');
    if (!form) return;
    var field = firstEmptyField(form);
    if (field) field.focus();
    var sent = false;
    form.addEventListener('submit', function (event) {
      if (sent) event.preventDefault();
      sent = true;
    });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', setup);
  } else {
    setup();
  }
})();
