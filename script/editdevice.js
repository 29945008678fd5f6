// The device editor: the popup that names a new virtual device, the
// credential fields shown only for stored credentials, the iptables note only
// for iptables, and masked password fields whose mask typing replaces.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var IPTABLES_TYPE = '11';
  var MASK = '*****';
  function byId(id) { return document.getElementById(id); }

  var popup = byId('addvirdevdiv');
  var opener = byId('addvirtualdevicebutton');
  var closer = byId('addvirdevdivcancel');
  if (popup && opener) {
    opener.addEventListener('click', function (event) {
      event.preventDefault();
      popup.style.display = 'block';
      var name = popup.querySelector('input[name=virtualdevice]');
      if (name) name.focus();
    });
  }
  if (popup && closer) closer.addEventListener('click', function () { popup.style.display = 'none'; });

  var type = byId('mType');
  var note = byId('iptablesInfo');
  function showNote() { if (note && type) note.style.display = type.value === IPTABLES_TYPE ? 'block' : 'none'; }
  if (type) type.addEventListener('change', showNote);
  showNote();

  // A stored password shows as the mask: typing starts over instead of
  // adding to it, so a changed password never keeps the mask's stars.
  ['mPassword', 'mEnablePass'].forEach(function (id) {
    var field = byId(id);
    if (!field || field.type === 'hidden') return;
    field.addEventListener('focus', function () { if (field.value === MASK) field.select(); });
  });

  var staticMode = byId('authtypestatic');
  var credentials = ['mLoginName', 'mPassword', 'mEnablePass'];
  function showCredentials() {
    var shown = !staticMode || staticMode.checked;
    credentials.forEach(function (id) {
      var field = byId(id);
      if (field && field.type !== 'hidden') field.style.visibility = shown ? 'visible' : 'hidden';
    });
  }
  ['authtypestatic', 'authtypeglobal', 'authtypeprompt'].forEach(function (id) {
    var radio = byId(id);
    if (radio) radio.addEventListener('change', showCredentials);
  });
  showCredentials();
});
