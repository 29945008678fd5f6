// The interfaces page: tick boxes that change the session's selection at
// once (page "select", selection -2), the comment popup of "Synchronize
// Selected", and the deployment of single interfaces. The background run
// draws a sync picture into the cell of each interface that needs
// deploying; a click on it asks for its warnings. Answers name page
// functions: WarnMsg (id and warning, confirmed first), QuickSync (id: deploy
// now) and InfoMsg (a text). hxajax.js adds the session's request token to
// every post.
(function (global) {
  'use strict';

  var dialogs = global.DeployDialogs;
  var show = dialogs.show;
  var splitId = dialogs.splitId;

  function byId(id) { return document.getElementById(id); }

  function address(id) { return 'vantrel?page=interfacepage&target=' + encodeURIComponent(id); }

  global.QuickSync = function (id) {
    HxAjax(address(splitId(id)[0]), 'action=Synchronize', null, 'post');
  };

  global.QuickSyncWarn = function (id) {
    var note = byId('note');
    HxAjax(address(id), 'action=SyncWarnings&note=' + encodeURIComponent(note ? note.value : ''), null, 'post');
  };

  global.WarnMsg = function (text) {
    var parts = splitId(text);
    if (dialogs.confirmWarning(parts[1])) global.QuickSync(parts[0]);
  };

  global.InfoMsg = dialogs.inform;

  global.SetupChecks = function () {
    var boxes = document.querySelectorAll('input.entrycheck');
    Array.prototype.forEach.call(boxes, function (box) {
      var id = box.id.replace(/^check/, '');
      box.addEventListener('click', function () {
        HxAjax('vantrel?page=select&aclid=-2&entry=' + encodeURIComponent(id) + '&checked=' + box.checked, '',
               'SelectionStored', 'post');
      });
    });
  };

  // The answer of "select" ("ok") needs nothing done.
  global.SelectionStored = function () {};

  document.addEventListener('click', function (event) {
    var element = event.target.closest('a, input');
    if (!element || !element.id) return;
    var picture = /^quicksync(\d+)$/.exec(element.id);
    if (picture) {
      event.preventDefault();
      global.QuickSyncWarn(picture[1]);
    } else if (element.id === 'syncselectedbutton') {
      event.preventDefault();
      show('synccommentdiv', true);
      var note = byId('note');
      if (note) note.focus();
    } else if (element.id === 'cancelsyncbutton') {
      show('synccommentdiv', false);
    } else if (element.id === 'syncbutton') {
      show('synccommentdiv', false);
      global.QuickSyncWarn(-1);
    }
  });

  document.addEventListener('DOMContentLoaded', function () {
    global.SetupChecks();
    var form = byId('syncallform');
    if (!form) return;
    // Enter in the comment starts the same as the button.
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      show('synccommentdiv', false);
      global.QuickSyncWarn(-1);
    });
  });
})(window);
