// The dependency browser: the tables of lists arrive from the background run
// in place of the progress picture (element "loader"). Once they are there,
// a filter field above them keeps the rows whose list name holds its text,
// without regard to case, in both tables at once.
(function () {
  'use strict';

  function applyFilter(loader, text) {
    var wanted = text.trim().toLowerCase();
    var rows = loader.querySelectorAll('table tr');
    for (var i = 0; i < rows.length; ++i) {
      var name = rows[i].textContent.toLowerCase();
      rows[i].hidden = wanted !== '' && name.indexOf(wanted) === -1;
    }
  }

  function addFilter(loader) {
    if (document.getElementById('depfilter')) return;
    var label = document.createElement('label');
    label.textContent = 'Filter lists: ';
    var field = document.createElement('input');
    field.type = 'text';
    field.id = 'depfilter';
    field.size = 30;
    field.autocomplete = 'off';
    label.appendChild(field);
    var holder = document.createElement('p');
    holder.appendChild(label);
    loader.parentNode.insertBefore(holder, loader);
    field.addEventListener('input', function () { applyFilter(loader, field.value); });
  }

  function setup() {
    var loader = document.getElementById('loader');
    if (!loader) return;
    var watcher = new MutationObserver(function () {
      // Only the finished tables have rows to filter; an error text has none.
      if (!loader.querySelector('table tr')) return;
      addFilter(loader);
      watcher.disconnect();
    });
    watcher.observe(loader, { childList: true, subtree: true });
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
