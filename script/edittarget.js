// The interface setup page: the interface-list editor of zone pairs, the
// panels, and the deployment of the interface from the page. The polled
// sections are replaced every few seconds, so clicks are taken where they
// bubble to the document rather than bound to the elements.
//
// A deployment: Synchronize opens the prompt; its button asks the page for
// warnings ("SyncWarnings"); the answer names QuickSync (none) or WarnMsg
// (the interface id and the warning, confirmed first); QuickSync posts
// "Synchronize" with the comment and any typed credentials, answered by
// "sync". hxajax.js adds the session's request token to every post.
(function (global) {
  'use strict';

  var dialogs = global.DeployDialogs;
  var show = dialogs.show;

  function byId(id) { return document.getElementById(id); }

  function syncForm() { return byId('syncform'); }

  function pageAddress() {
    var form = syncForm();
    var target = form ? form.getAttribute('data-target') : '-1';
    return 'vantrel?page=edittarget&target=' + encodeURIComponent(target);
  }

  function formValue(name) {
    var form = syncForm();
    var field = form ? form.elements.namedItem(name) : null;
    return field ? field.value : null;
  }

  global.loadInterfaceList = function () {
    var names = byId('mInterfaces');
    var list = byId('inamelist');
    if (names && list) list.value = names.value.replace(/[,;]/g, '\n');
  };

  global.saveInterfaceList = function () {
    var names = byId('mInterfaces');
    var list = byId('inamelist');
    if (names && list) names.value = list.value.replace(/\r?\n/g, ';');
  };

  global.QuickSync = function () {
    var data = 'action=Synchronize&note=' + encodeURIComponent(formValue('note') || '');
    ['promptDeviceLoginName', 'promptDevicePassword', 'promptDeviceEnable'].forEach(function (name) {
      var value = formValue(name);
      if (value !== null) data += '&' + name + '=' + encodeURIComponent(value);
    });
    show('promptcreddiv', false);
    HxAjax(pageAddress(), data, null, 'post');
  };

  global.QuickSyncWarn = function () {
    HxAjax(pageAddress(), 'action=SyncWarnings', null, 'post');
  };

  // "WarnMsg <id> <message>": deploy only once the user confirms.
  global.WarnMsg = function (text) {
    if (dialogs.confirmWarning(dialogs.splitId(text)[1])) global.QuickSync();
  };

  global.InfoMsg = dialogs.inform;

  // The deployment has started: the typed passwords are not kept in the page.
  global.sync = function () {
    ['promptDevicePassword', 'promptDeviceEnable'].forEach(function (name) {
      var field = byId(name);
      if (field) field.value = '';
    });
  };

  // Run after every poll; the clicks are taken by the document's handler.
  global.SetupDetailsButtons = function () {};

  function showDetails(number) {
    var details = byId('detailscontent' + number);
    var content = byId('detailsdivcontent');
    if (!details || !content) return;
    // The details were escaped twice by the page: the value is its markup.
    content.innerHTML = details.value;
    show('detailsdiv', true);
  }

  var actions = {
    synccmddisp: function () { show('promptcreddiv', true); },
    syncit: function () { global.QuickSyncWarn(); },
    hidepromptcreddiv: function () { show('promptcreddiv', false); },
    cancelsync: function () {
      var form = byId('cancelsyncform');
      if (form) form.submit();
    },
    approveListsButton: function () { show('approveListsDiv', true); },
    approveListsBottomButton: function () { show('approveListsDiv', true); },
    closeApproveListsDiv: function () { show('approveListsDiv', false); },
    closeDetails: function () { show('detailsdiv', false); },
    showinterfacelist: function () { global.loadInterfaceList(); show('inamediv', true); },
    saveinterfacelist: function () { global.saveInterfaceList(); show('inamediv', false); },
    cancelinterfacelist: function () { show('inamediv', false); }
  };

  document.addEventListener('click', function (event) {
    var element = event.target.closest('a, input');
    if (!element || !element.id) return;
    var details = /^detailsbutton(\d+)$/.exec(element.id);
    if (details) {
      event.preventDefault();
      showDetails(details[1]);
    } else if (Object.prototype.hasOwnProperty.call(actions, element.id)) {
      event.preventDefault();
      actions[element.id]();
    }
  });

  // Enter in the comment asks for warnings instead of posting the form.
  document.addEventListener('DOMContentLoaded', function () {
    var form = syncForm();
    if (!form) return;
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      global.QuickSyncWarn();
    });
  });
})(window);
