// The help block of the current-item bar: the help picture shows it, Hide
// closes it.
(function () {
  'use strict';

  function setup() {
    var help = document.getElementById('HelpDiv');
    if (!help) return;
    var icon = document.querySelector('#HelpIcon input');
    if (icon) {
      icon.addEventListener('click', function (event) {
        event.preventDefault();
        help.style.display = help.style.display === 'block' ? 'none' : 'block';
      });
    }
    var close = document.getElementById('closehelp');
    if (close) {
      close.addEventListener('click', function (event) {
        event.preventDefault();
        help.style.display = 'none';
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
