// The change tracking page: the plus button of the heading and the "Select
// Device" link open the chooser of the new tracker's device; its Cancel
// closes it again.
(function () {
  'use strict';

  function setup() {
    var chooser = document.getElementById('devicelistdiv');
    if (!chooser) return;
    var show = function (shown) {
      chooser.style.display = shown ? 'block' : 'none';
      if (!shown) return;
      var devices = document.getElementById('device');
      if (devices) devices.focus();
    };
    ['newitembutton', 'newitemlink'].forEach(function (id) {
      var opener = document.getElementById(id);
      if (!opener) return;
      opener.addEventListener('click', function (event) {
        event.preventDefault();
        show(true);
      });
    });
    var cancel = document.getElementById('devicelistdivcancel');
    if (cancel) {
      cancel.addEventListener('click', function () {
        show(false);
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
