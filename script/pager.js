// The pager under a list: a new page size is asked for with the query item
// perpage (from the first page), and the go-to form opens from its button.
// The address the size goes to drops what asks for one thing once: an
// action, a background run or the answer a post left.
(function () {
  'use strict';

  function withPageSize(size) {
    var url = new URL(window.location.href);
    url.searchParams.set('perpage', size);
    ['offset', 'action', 'token', 'shown'].forEach(function (item) {
      url.searchParams.delete(item);
    });
    return url.toString();
  }

  function setup() {
    var howmany = document.getElementById('howmany');
    if (howmany) {
      howmany.addEventListener('change', function () {
        window.location.href = withPageSize(howmany.value);
      });
    }
    var gotoForm = document.getElementById('gotodiv');
    if (!gotoForm) return;
    gotoForm.style.display = 'none';
    var open = document.getElementById('gotopagebutton');
    if (open) {
      open.addEventListener('click', function (event) {
        event.preventDefault();
        gotoForm.style.display = 'block';
      });
    }
    var cancel = document.getElementById('gotopagecancel');
    if (cancel) {
      cancel.addEventListener('click', function () {
        gotoForm.style.display = 'none';
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
