// The index of test lists: the plus image beside the heading opens the
// new-name popup (popup.js), as the "Add New Test" row does.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  window.showOnClick('newitembutton', 'newnamediv');
});
