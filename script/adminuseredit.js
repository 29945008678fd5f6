// The account editor: the two password fields must agree before the form
// goes, a new account needs a password of its own (not the placeholder the
// fields start with), and a delete is asked about first. The server checks
// the password again; this only saves a round trip.
(function () {
  'use strict';

  var PLACEHOLDER = '*****';

  function setup() {
    var form = document.forms.update;
    if (!form || !form.mPasswordConfirm) return;
    var pressed = null;
    ['save', 'cancel', 'delete'].forEach(function (id) {
      var button = document.getElementById(id);
      if (button) {
        button.addEventListener('click', function () {
          pressed = id;
        });
      }
    });
    form.addEventListener('submit', function (event) {
      if (pressed === 'cancel') return;
      if (pressed === 'delete') {
        if (!window.confirm('Delete this account?')) event.preventDefault();
        return;
      }
      var password = form.password.value;
      var problem = '';
      if (password !== form.mPasswordConfirm.value) {
        problem = 'The passwords do not match.';
      } else if (form.adding.value === '1' && (password === PLACEHOLDER || password.trim() === '')) {
        problem = 'Enter a password for the new account.';
      }
      if (problem) {
        event.preventDefault();
        window.alert(problem);
      }
    });
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
