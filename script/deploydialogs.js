// What the two deployment pages' scripts share: showing and hiding their
// panels, and the browser's own dialogs for the warnings and notes their
// answers bring (HTML from the server, shown as its text).
(function (global) {
  'use strict';

  function show(id, on) {
    var element = document.getElementById(id);
    if (element) element.style.display = on ? 'block' : 'none';
  }

  // The text of an HTML message; parsing into a separate document runs
  // nothing of it.
  function plainText(html) {
    return new DOMParser().parseFromString(String(html), 'text/html').body.textContent || '';
  }

  // "<id> <rest>" as [id, rest].
  function splitId(text) {
    text = String(text);
    var space = text.indexOf(' ');
    return space < 0 ? [text, ''] : [text.substring(0, space), text.substring(space + 1)];
  }

  global.DeployDialogs = {
    show: show,
    splitId: splitId,
    // Answers whether the user goes on with the deployment.
    confirmWarning: function (html) { return global.confirm(plainText(html) + '\n\nContinue Deployment?'); },
    inform: function (html) { global.alert(plainText(html)); }
  };
})(window);
