// The search row of list pages: the button opens the search form, Cancel
// closes it, and Reset posts an empty search, which ends the page's search.
(function () {
  'use strict';

  function setup() {
    var popup = document.getElementById('searchdiv');
    var form = document.getElementById('searchform');
    var field = document.getElementById('SearchField');
    if (!popup || !form || !field) return;
    var open = document.getElementById('searchbutton');
    if (open) {
      open.addEventListener('click', function (event) {
        event.preventDefault();
        popup.style.display = 'block';
        field.focus();
        field.select();
      });
    }
    var cancel = document.getElementById('cancelsearchform');
    if (cancel) {
      cancel.addEventListener('click', function () {
        popup.style.display = 'none';
      });
    }
    var reset = document.getElementById('resetsearchbutton');
    if (reset) {
      reset.addEventListener('click', function (event) {
        event.preventDefault();
        field.value = '';
        form.submit();
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
