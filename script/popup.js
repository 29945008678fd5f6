// The small popup forms of list pages: the new-name form opened by the
// "Add New" row and the rename form opened by the rename buttons, whose
// set-up on the page calls displayLayer.
(function () {
  'use strict';

  // Shows (show true) or hides the element of the id; a shown form's first
  // text field takes the cursor. The further arguments of the page's calls
  // (placement hints and the event) are not needed: the style sheet places
  // every popup.
  function displayLayer(id, show) {
    var layer = document.getElementById(id);
    if (!layer) return;
    layer.style.display = show ? 'block' : 'none';
    if (!show) return;
    var field = layer.querySelector('input[type=text]');
    if (field) field.focus();
  }
  window.displayLayer = displayLayer;

  function onClick(id, action) {
    var element = document.getElementById(id);
    if (!element) return;
    element.addEventListener('click', function (event) {
      event.preventDefault();
      action();
    });
  }

  // A page's own opener of one of its popups (the page scripts call this).
  window.showOnClick = function (id, layer) {
    onClick(id, function () { displayLayer(layer, true); });
  };

  // A page's link that takes the cursor to a field of its form.
  window.focusOnClick = function (id, selector) {
    onClick(id, function () {
      var field = document.querySelector(selector);
      if (!field) return;
      field.scrollIntoView();
      field.focus();
    });
  };

  function setup() {
    onClick('newitemlink', function () { displayLayer('newnamediv', true); });
    onClick('newitemcancel', function () { displayLayer('newnamediv', false); });
    onClick('editnamedivcancel', function () { displayLayer('editnamediv', false); });
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
