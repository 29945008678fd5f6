// The deployment logs: a row's details button shows the row's full texts in
// the details popup, and "Hide" closes it. The details were escaped by the
// page, so their markup (bold labels, line breaks) is the page's own.
(function () {
  'use strict';

  function setup() {
    var popup = document.getElementById('detailsdiv');
    var content = document.getElementById('detailsdivcontent');
    if (!popup || !content) return;
    popup.style.display = 'none';
    for (var i = 0; ; ++i) {
      var button = document.getElementById('detailsbutton' + i);
      var details = document.getElementById('detailscontent' + i);
      if (!button || !details) break;
      button.addEventListener('click', (function (source) {
        return function (event) {
          event.preventDefault();
          content.innerHTML = source.value;
          popup.style.display = 'block';
        };
      })(details));
    }
    var close = document.getElementById('closeDetails');
    if (close) {
      close.addEventListener('click', function (event) {
        event.preventDefault();
        popup.style.display = 'none';
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
