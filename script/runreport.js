// A test report's run page: the printable page and the download read the
// finished run's results, so their links show only once the loading box has
// been replaced by them.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';
  var box = document.getElementById('rltable');
  if (!box) return;
  var links = ['printreportbutton', 'downloadreportbutton'].map(function (id) {
    return document.getElementById(id);
  }).filter(function (link) { return link; });
  function update() {
    var running = box.querySelector("img[alt='Progress']") !== null;
    links.forEach(function (link) { link.style.visibility = running ? 'hidden' : 'visible'; });
  }
  new MutationObserver(update).observe(box, { childList: true, subtree: true });
  update();
});
