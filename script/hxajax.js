// Requests a page makes without leaving it, and the answers of background
// pages: a stream of chunks, each "!##!" type "!##!" ...
//   2  a script chunk: the name of a page function and its arguments
//   3  append: length "!##!" element id "!##!" data of that length, the
//      length counted in bytes of the data's UTF-8 as the server sent it
//   4  replace: the same, replacing the element's content
// The site's Content-Security-Policy forbids running text as code, so a
// script chunk names a function of the page ("Name(arg, ...)" or
// "Name arg ...") and that function is called with the arguments as texts.
(function (global) {
  'use strict';

  var MARK = '!##!';
  var TIMEOUT_MS = 60000;
  // The pause before a background page or reload section is polled again.
  var POLL_PAUSE_MS = 500;
  var POLL_FUNCTION = /^\s*bgpagerequest_/;

  function callNamed(text) {
    text = text.trim();
    if (text === '') return;
    var name, args;
    var call = /^([A-Za-z_$][\w$]*)\s*\(([\s\S]*)\)\s*;?$/.exec(text);
    if (call) {
      name = call[1];
      args = call[2].trim() === '' ? [] : call[2].split(',').map(function (a) {
        return a.trim().replace(/^(['"])([\s\S]*)\1$/, '$2');
      });
    } else {
      var space = text.indexOf(' ');
      name = space < 0 ? text : text.substring(0, space);
      args = space < 0 ? [] : [text.substring(space + 1)];
    }
    if (typeof global[name] === 'function') {
      global[name].apply(global, args);
    } else if (global.console) {
      global.console.warn('hxajax: no page function ' + name);
    }
  }

  // The index in text where data of that many UTF-8 bytes from start ends.
  // A character from U+0080 takes two bytes, from U+0800 three and a
  // surrogate pair four.
  function endOfBytes(text, start, bytes) {
    var at = start;
    while (bytes > 0 && at < text.length) {
      var code = text.charCodeAt(at);
      if (code >= 0xD800 && code <= 0xDBFF && at + 1 < text.length) {
        bytes -= 4;
        at += 2;
      } else {
        bytes -= code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        at += 1;
      }
    }
    return at;
  }

  function setContent(id, data, append) {
    var element = document.getElementById(id);
    if (!element) return;
    if (append) {
      element.insertAdjacentHTML('beforeend', data);
    } else {
      element.innerHTML = data;
    }
  }

  // Applies every chunk of an answer; answers the status character. Script
  // chunks go to runScript, by default at once.
  function applyChunks(text, runScript) {
    runScript = runScript || callNamed;
    var status = text.charAt(0);
    var at = text.indexOf(MARK);
    while (at >= 0 && at < text.length) {
      var typeEnd = text.indexOf(MARK, at + MARK.length);
      if (typeEnd < 0) break;
      var type = text.substring(at + MARK.length, typeEnd);
      var rest = typeEnd + MARK.length;
      if (type === '2') {
        var next = text.indexOf(MARK, rest);
        runScript(text.substring(rest, next < 0 ? text.length : next));
        at = next;
      } else if (type === '3' || type === '4') {
        var lengthEnd = text.indexOf(MARK, rest);
        var idEnd = lengthEnd < 0 ? -1 : text.indexOf(MARK, lengthEnd + MARK.length);
        if (idEnd < 0) break;
        var length = parseInt(text.substring(rest, lengthEnd), 10) || 0;
        var id = text.substring(lengthEnd + MARK.length, idEnd);
        var start = idEnd + MARK.length;
        var end = endOfBytes(text, start, length);
        setContent(id, text.substring(start, end), type === '3');
        at = text.indexOf(MARK, end);
      } else if (type === '') {
        // An empty field between chunks.
        at = typeEnd;
      } else {
        // A type this script does not know: skipped up to the next mark.
        at = text.indexOf(MARK, rest);
      }
    }
    return status;
  }

  // Every post must bring the session's request token, which the server put
  // into each form of the page.
  function withToken(postData) {
    var data = postData || '';
    var field = document.querySelector("input[name='csrf_token']");
    if (!field || /(^|&)csrf_token=/.test(data)) return data;
    return data + (data ? '&' : '') + 'csrf_token=' + encodeURIComponent(field.value);
  }

  function send(url, postData, method, done) {
    var request = new XMLHttpRequest();
    var post = String(method).toLowerCase() === 'post';
    request.open(post ? 'POST' : 'GET', url, true);
    request.timeout = TIMEOUT_MS;
    if (post) request.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
    request.onload = function () {
      if (request.status === 200) done(request.responseText);
    };
    request.send(post ? withToken(postData) : null);
  }

  // Sends the request; the answer goes to the page function named by
  // callbackName, or, without one, its chunks are applied.
  global.HxAjax = function (url, postData, callbackName, method) {
    send(url, postData, method, function (text) {
      if (callbackName && typeof global[callbackName] === 'function') {
        global[callbackName](text);
      } else {
        applyChunks(text);
      }
    });
  };

  // The answer is a run-script text: a page function's name and arguments.
  global.HxAjax2 = function (url, postData, method) {
    send(url, postData, method, callNamed);
  };

  global.HxAjaxApplyChunks = applyChunks;

  // A refused poll: the page's first section still loading shows the
  // server's reason, and polling ends.
  global.bgpagerefused = function (message) {
    var section = document.querySelector('.loader');
    if (!section) return;
    var text = document.createElement('div');
    text.className = 'errortext';
    text.textContent = message;
    section.replaceChildren(text);
  };

  // The answers of background pages and reload sections: the server answers
  // a poll at once, so the call that asks for the next poll waits here. An
  // answer whose status is "1" carries no such call, and polling ends.
  global.bgpageresults = function (text) {
    applyChunks(text, function (script) {
      if (POLL_FUNCTION.test(script)) {
        global.setTimeout(function () { callNamed(script); }, POLL_PAUSE_MS);
      } else {
        callNamed(script);
      }
    });
  };
})(window);
