// The top tabs and the sub-navigation menu. The page's tab follows from its
// name in the address; that tab is highlighted and its group of links shown.
// A tab without a page of its own (href "javascript:;") shows its group
// instead of following the link. A refused form's page leads back to it.
(function () {
  'use strict';

  // The group of links of each tab.
  var groups = { nav_01: 'L1', nav_02: 'L5', nav_03: 'L6', nav_04: 'L2', nav_05: 'L3', nav_06: 'L4' };

  // Pages that belong to a tab without standing in its group.
  var pageTabs = {
    graphical: 'nav_01', edittarget: 'nav_01', editdevice: 'nav_01', editschedule: 'nav_01',
    virtualdevicepage: 'nav_01', listsdeletepage: 'nav_02', importerpage2: 'nav_02', importerpage3: 'nav_02',
    editacl: 'nav_02', tests: 'nav_04', edittestreport: 'nav_04', runreport: 'nav_04'
  };

  function currentPage() {
    var page = new URL(window.location.href).searchParams.get('page');
    return page || '';
  }

  function tabOfPage(page) {
    if (Object.prototype.hasOwnProperty.call(pageTabs, page)) return pageTabs[page];
    for (var tab in groups) {
      var group = document.getElementById(groups[tab]);
      if (!group) continue;
      var links = group.getElementsByTagName('a');
      for (var i = 0; i < links.length; i++) {
        var target = new URL(links[i].href, window.location.href);
        if (target.searchParams.get('page') === page) return tab;
      }
    }
    return '';
  }

  function show(tab) {
    for (var each in groups) {
      var anchor = document.getElementById(each);
      var group = document.getElementById(groups[each]);
      if (anchor) anchor.classList.toggle('active_' + each.substring(4), each === tab);
      if (group) group.style.display = each === tab ? 'block' : 'none';
    }
  }

  function setup() {
    if (!document.getElementById('nav')) return;
    show(tabOfPage(currentPage()) || 'nav_01');
    for (var tab in groups) {
      var anchor = document.getElementById(tab);
      if (!anchor || anchor.getAttribute('href') !== 'javascript:;') continue;
      anchor.addEventListener('click', (function (chosen) {
        return function (event) {
          event.preventDefault();
          show(chosen);
        };
      })(tab));
    }
  }

  // The way back from a refused form: the browser's history brings the form
  // back with what was typed in it.
  function setUpWayBack() {
    var back = document.getElementById('refusedback');
    if (!back) return;
    back.addEventListener('click', function (event) {
      event.preventDefault();
      window.history.back();
    });
  }

  document.addEventListener('DOMContentLoaded', setup);
  document.addEventListener('DOMContentLoaded', setUpWayBack);
})();
