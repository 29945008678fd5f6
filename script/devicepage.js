// The device list needs no behaviour of its own beyond the shared paging
// and search scripts; the file is kept so the page can grow without a
// template change.
(function () {
  'use strict';
}());
