// The mouse position of the page, kept in the MousePosForm fields, and the
// dragging of a popup by its handle.
(function (global) {
  'use strict';

  var dragged = null;

  function store(id, value) {
    var field = document.getElementById(id);
    if (field) field.value = String(value);
  }

  global.getMouseXY = function (event) {
    var x = Math.max(0, event.pageX), y = Math.max(0, event.pageY);
    store('mouseposX', x);
    store('mouseposY', y);
    if (dragged) {
      var middle = document.getElementById('middle');
      var left = middle ? middle.offsetLeft : 0, top = middle ? middle.offsetTop : 0;
      dragged.style.left = (x - left) + 'px';
      dragged.style.top = (y - top + 25) + 'px';
    }
  };

  global.mouse_down = function (id) {
    dragged = document.getElementById(id);
    global.setCursor(dragged, 'move');
  };

  global.mouse_up = function () {
    global.setCursor(dragged, 'auto');
    dragged = null;
  };

  document.addEventListener('mousemove', global.getMouseXY);
  document.addEventListener('mouseup', function () { if (dragged) global.mouse_up(); });
})(window);
