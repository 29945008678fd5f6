// The network tree: each node has a closed and an open block, one of them
// shown (class treevisible) and the other hidden (class treehidden); the
// page's own handlers switch both and report the node's new state.
(function (global) {
  'use strict';

  // Shows the element of the id when it is hidden, hides it when it is shown.
  global.toggleVisible = function (id) {
    var element = document.getElementById(id);
    if (!element) return;
    var shown = element.classList.contains('treevisible');
    element.classList.toggle('treevisible', !shown);
    element.classList.toggle('treehidden', shown);
  };
})(window);
