// The index of groups: the plus image beside the heading opens the new-name
// popup (popup.js), as the "Add New Group" row does.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  window.showOnClick('newitembutton', 'newnamediv');
});
