// The deletion of several ACLs: "Select All" ticks every check box of the
// list form (again: clears them all when all are ticked), and Cancel leaves
// for the ACL index without posting anything.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var form = document.getElementById('entrylistactionsform');
  var selectAll = document.getElementById('selectalllink');
  if (form && selectAll) {
    selectAll.addEventListener('click', function (event) {
      event.preventDefault();
      var boxes = form.querySelectorAll('input[type=checkbox]');
      var allTicked = Array.prototype.every.call(boxes, function (box) { return box.checked; });
      Array.prototype.forEach.call(boxes, function (box) { box.checked = !allTicked; });
    });
  }
  var cancel = document.getElementById('cancellist');
  if (cancel) {
    cancel.addEventListener('click', function () {
      window.location.href = 'vantrel?page=listspage';
    });
  }
});
