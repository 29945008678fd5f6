// The test report editor: two tabs (test lists, tested lists), each a pair
// of lists whose entries the buttons move across (optiontransfer.js). A Save
// posts the ids left in each "In Report" list in its hidden field.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var form = document.forms.update;
  if (!form) return;

  var links = Array.prototype.slice.call(document.querySelectorAll('#maintab a[rel]'));
  function choose(chosen) {
    links.forEach(function (link) {
      var tab = document.getElementById(link.getAttribute('rel'));
      if (tab) tab.style.display = link === chosen ? 'block' : 'none';
      link.parentNode.className = link === chosen ? 'selected' : '';
    });
  }
  links.forEach(function (link) {
    link.addEventListener('click', function (event) {
      event.preventDefault();
      choose(link);
    });
  });
  choose(document.querySelector('#maintab li.selected a[rel]') || links[0]);

  var fillTests = window.OptionTransfer(form, 'test');
  var fillLists = window.OptionTransfer(form, 'list');
  form.addEventListener('submit', function () {
    fillTests();
    fillLists();
  });
});
