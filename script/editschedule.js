// The schedule editor: the interval only matters while the schedule recurs,
// and a delete is asked about first. The interval is made read-only rather
// than disabled so that its text is still posted and kept.
(function () {
  'use strict';

  function setup() {
    var recurring = document.getElementById('mRecurring');
    var interval = document.getElementById('mInterval');
    if (recurring && interval) {
      var follow = function () {
        interval.readOnly = !recurring.checked;
      };
      recurring.addEventListener('change', follow);
      follow();
    }
    var remove = document.getElementById('delete');
    if (remove) {
      remove.addEventListener('click', function (event) {
        if (!window.confirm('Delete this schedule?')) event.preventDefault();
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
