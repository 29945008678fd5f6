// The group editor: the tab strip shows one member kind at a time, the
// buttons move options between members and non-members (optiontransfer.js),
// and a Save posts each kind's members whole in its hidden field.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var form = document.forms.update;
  if (!form) return;

  var tabs = document.querySelectorAll('#maintab a[rel]');
  function show(tab) {
    Array.prototype.forEach.call(tabs, function (link) {
      var body = document.getElementById(link.getAttribute('rel'));
      var chosen = link === tab;
      if (body) body.style.display = chosen ? 'block' : 'none';
      link.parentNode.classList.toggle('selected', chosen);
    });
  }
  Array.prototype.forEach.call(tabs, function (link) {
    link.addEventListener('click', function (event) {
      event.preventDefault();
      show(link);
    });
  });
  var selected = document.querySelector('#maintab li.selected a[rel]') || tabs[0];
  if (selected) show(selected);

  var fillers = ['device', 'target', 'group'].map(function (kind) {
    return window.OptionTransfer(form, kind);
  });
  form.addEventListener('submit', function () {
    fillers.forEach(function (fill) { fill(); });
  });
});
