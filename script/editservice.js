// The service definition editor: the Add link of the entries table takes the
// cursor to the form that adds ranges (popup.js).
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  window.focusOnClick('addportbutton', '#addservform textarea');
});
