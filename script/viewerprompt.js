// The credential popups of the device viewer links: each anchor opens its
// popup and each Cancel closes it; the popups start hidden by their class.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var pairs = [
    ['viewcurrentconfigbutton', 'hidepromptcreddiv', 'promptcreddiv'],
    ['viewcountersbutton', 'hidepromptcreddivcounters', 'promptcreddivcounters']
  ];
  pairs.forEach(function (pair) {
    var open = document.getElementById(pair[0]);
    var cancel = document.getElementById(pair[1]);
    var layer = document.getElementById(pair[2]);
    if (!open || !layer) return;
    open.addEventListener('click', function (event) {
      event.preventDefault();
      layer.style.display = 'block';
      var field = layer.querySelector('input[type=password]');
      if (field) field.focus();
    });
    if (cancel) {
      cancel.addEventListener('click', function () { layer.style.display = 'none'; });
    }
  });
});
