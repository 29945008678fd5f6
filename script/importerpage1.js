// The first step of the import wizard. Only the select of the chosen Import
// Into radio is enabled, since a disabled select is not posted and the next
// step takes the target from the one that is. The Import button is a plain
// button: it sends the form itself, or, when the chosen source device asks
// for its login at each use, first opens the login popup, whose own submit
// button sends the form with the login typed.
(function () {
  'use strict';

  var selects = { importintointerface: 'target', importintodevice: 'device', importintogroup: 'group' };

  function enableChosenSelect() {
    Object.keys(selects).forEach(function (radioId) {
      var radio = document.getElementById(radioId);
      var select = document.getElementById(selects[radioId]);
      if (select) select.disabled = !(radio && radio.checked);
    });
  }

  function asksForLogin(deviceId) {
    var list = document.getElementById('promptdevlist');
    if (!list || !list.value || deviceId === '' || deviceId === '-1') return false;
    return list.value.split('|').indexOf(deviceId) !== -1;
  }

  function setup() {
    var form = document.forms.importform;
    if (!form) return;
    var radios = form.querySelectorAll('input[name=importToListType]');
    Array.prototype.forEach.call(radios, function (radio) {
      radio.addEventListener('change', enableChosenSelect);
    });
    enableChosenSelect();

    var popup = document.getElementById('promptcreddiv');
    var button = document.getElementById('importbutton');
    var source = document.getElementById('fromdevice');
    if (button) {
      button.addEventListener('click', function () {
        enableChosenSelect();
        if (popup && source && asksForLogin(source.value)) {
          popup.style.display = 'block';
          var field = document.getElementById('promptDevicePassword');
          if (field) field.focus();
          return;
        }
        // A second press while the upload runs would scan it twice.
        button.disabled = true;
        form.submit();
      });
    }
    var cancel = document.getElementById('hidepromptcreddiv');
    if (cancel && popup) {
      cancel.addEventListener('click', function () { popup.style.display = 'none'; });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
