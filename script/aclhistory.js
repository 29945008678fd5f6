// The list history page: a row's details button shows that row's details in
// the panel, Hide closes it, and the Approve All button posts the form with
// its action named.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var panel = document.getElementById('detailsdiv');
  var content = document.getElementById('detailsdivcontent');
  if (panel && content) {
    // The hidden field holds the details as markup the page escaped field by field.
    var buttons = document.querySelectorAll("a[id^='detailsbutton']");
    Array.prototype.forEach.call(buttons, function (button) {
      button.addEventListener('click', function (event) {
        event.preventDefault();
        var number = button.id.substring('detailsbutton'.length);
        var details = document.getElementById('detailscontent' + number);
        if (!details) return;
        content.innerHTML = details.value;
        panel.style.display = 'block';
      });
    });
    var close = document.getElementById('closeDetails');
    if (close) {
      close.addEventListener('click', function (event) {
        event.preventDefault();
        panel.style.display = 'none';
        content.innerHTML = '';
      });
    }
  }
  var approveAll = document.getElementById('approveallbutton');
  if (approveAll && approveAll.form) {
    approveAll.addEventListener('click', function () {
      approveAll.form.elements.namedItem('action').value = 'Approve All';
    });
  }
});
