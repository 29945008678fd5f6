// Style changes the graphical view makes while the operator drags.
(function (global) {
  'use strict';

  global.setCursor = function (element, cursor) {
    if (element) element.style.cursor = cursor;
  };
})(window);
