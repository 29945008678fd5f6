// The index of test reports: the plus image beside the heading opens the
// new-name popup (popup.js), as the "Add New Test Report" row does.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  window.showOnClick('newitembutton', 'newnamediv');
});
