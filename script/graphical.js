// The graphical view: every click and choice goes to the page as a small
// request, whose answer runs the functions below. The page's links carry no
// session: the cookie does, and hxajax adds the form's request token to posts.
(function (global) {
  'use strict';

  var PAGE = 'vantrel?page=graphical';

  function post(url, data) {
    global.HxAjax(url, data, 'bgpageresults', 'post');
  }

  function now() {
    return new Date().getTime();
  }

  // The click's pixel within the picture.
  function pictureXY(event, element) {
    var corner = global.ToolMan.coordinates().topLeftOffset(element);
    return { x: Math.floor(event.pageX - corner.x), y: Math.floor(event.pageY - corner.y) };
  }

  global.reloadtoolbutton = function (tool) {
    var button = document.getElementById('toolbar' + tool);
    if (button) button.src = PAGE + '&item=tool&id=' + encodeURIComponent(tool) + '&other=' + now();
  };

  global.reloadviewport = function () {
    var t = now();
    // The view drawn again answers for itself: a word from before is gone.
    var problem = document.getElementById('gProblem');
    if (problem) problem.remove();
    var view = document.getElementById('viewimage');
    var pan = document.getElementById('pantool');
    if (view) view.src = PAGE + '&item=viewimage&other=' + t;
    if (pan) pan.src = PAGE + '&item=pantool&other=' + t;
  };

  // A save or an Entry List the daemon refused: the user reads why above
  // the view, where a picture's problem shows.
  global.graphicalfailed = function (message) {
    var heading = document.getElementById('navbar-current');
    if (heading) heading.setAttribute('data-failed', message);
    showProblem(message);
  };

  global.pushtoolbutton = function (tool) {
    post(PAGE + '&id=' + encodeURIComponent(tool), 'action=pushtool');
  };

  function onClick(event) {
    var target = event.target;
    if (!target || !target.id) return;
    if (target.id === 'viewimage' || target.id === 'pantool') {
      var at = pictureXY(event, target);
      post(PAGE + '&x=' + at.x + '&y=' + at.y, target.id === 'viewimage' ? 'action=vpclick' : 'action=ptclick');
    } else if (/^toolbar\d$/.test(target.id)) {
      global.pushtoolbutton(target.getAttribute('data-tool'));
    } else if (target.id === 'save' || target.id === 'reload') {
      post(PAGE, 'action=' + target.id);
    } else if (target.id === 'gApply') {
      global.displayLayer('gTabularDiv', 0, 0);
      post(PAGE, global.formDataToString('update') + '&action=Apply');
    } else if (target.id === 'gCancel') {
      global.displayLayer('gTabularDiv', 0, 0);
    }
  }

  function onChange(event) {
    var target = event.target;
    if (target.id === 'gAccessSelect') {
      post(PAGE, 'action=setaccess&gAccessSelect=' + encodeURIComponent(target.value));
    } else if (target.id === 'gServiceSelect') {
      post(PAGE, 'action=setservice&gServiceSelect=' + encodeURIComponent(target.value));
    }
  }

  function onMouseDown(event) {
    var handle = event.target && event.target.closest ? event.target.closest('#gTabularDivHandle') : null;
    if (handle) global.mouse_down('gTabularDiv');
  }

  // The view's words when it cannot be drawn, above the view.
  function showProblem(text) {
    var problem = document.getElementById('gProblem');
    if (!problem) {
      var page = document.getElementById('gPageDiv');
      if (!page) return;
      problem = document.createElement('p');
      problem.id = 'gProblem';
      problem.className = 'gProblem';
      page.parentNode.insertBefore(problem, page);
    }
    problem.textContent = text;
  }

  // A picture the page could not get: its answer's text says why.
  function onImageError(event) {
    var image = event.target;
    if (!image || image.tagName !== 'IMG' || image.src.indexOf(PAGE) < 0) return;
    global.fetch(image.src, { credentials: 'same-origin' })
      .then(function (response) { return response.text(); })
      .then(function (text) { showProblem(text.trim()); })
      .catch(function () { showProblem('The picture could not be loaded'); });
  }

  document.addEventListener('error', onImageError, true);
  document.addEventListener('click', onClick);
  document.addEventListener('change', onChange);
  document.addEventListener('mousedown', onMouseDown);
})(window);
