// Page positions of elements, for turning a click into picture pixels.
(function (global) {
  'use strict';

  var ToolMan = global.ToolMan || {};
  ToolMan.coordinates = function () {
    return {
      // The element's top-left corner in page coordinates.
      topLeftOffset: function (element) {
        var box = element.getBoundingClientRect();
        return { x: box.left + global.pageXOffset, y: box.top + global.pageYOffset };
      },
    };
  };
  global.ToolMan = ToolMan;
})(window);
