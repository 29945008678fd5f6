// The network definition editor: the Add link of the entries table takes the
// cursor to the form that adds addresses (popup.js).
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  window.focusOnClick('addnetaddressbutton', '#addnetform textarea');
});
