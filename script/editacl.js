// The ACL editor's page functions: its popups, the entries' links (which
// post with the session's token, never navigate), the selection buttons that follow the check boxes, the
// entry form's ICMP menus and fields, and the answers of the selection page.
(function (global) {
  'use strict';

  function byId(id) { return document.getElementById(id); }

  function onClick(id, action) {
    var element = byId(id);
    if (!element) return;
    element.addEventListener('click', function (event) {
      event.preventDefault();
      action(event);
    });
  }

  function show(id, visible) {
    if (typeof global.displayLayer === 'function') global.displayLayer(id, visible);
  }

  function listVersion() {
    var field = document.querySelector("#entrylistactionsform input[name='listversion']");
    return field ? field.value : '';
  }

  // The POST body of a check box's click: the list version the page shows.
  global.editaclVersionItem = function () {
    return 'listversion=' + encodeURIComponent(listVersion());
  };

  // The answer of the selection page: a stale page is drawn again.
  global.selectanswer = function (text) {
    if (String(text).trim() === 'stale') global.location.reload();
  };

  // The selection buttons that need a checked entry follow the check boxes.
  global.EnableACEButtons = function () {
    var any = document.querySelector('input.entrycheck:checked') !== null;
    ['deleteace', 'cutace', 'copyace', 'selectnone'].forEach(function (id) {
      var button = byId(id);
      if (button) button.disabled = !any;
    });
  };

  if (typeof global.confirmSimplify !== 'function') {
    global.confirmSimplify = function () {
      return global.confirm('Simplify this list? Its entries will be rewritten.');
    };
  }

  // A typed address or port replaces the chosen object of that field.
  var MENU_OF = {
    mCustSourceAddr: 'mSourceAddr', mCustTargetAddr: 'mTargetAddr',
    mCustSourcePort: 'mSourcePort', mCustTargetPort: 'mTargetPort'
  };
  global.toggleInputFields = function (input, portFlag) {
    if (!input || !input.form) return;
    var menu = input.form.elements[MENU_OF[input.name]];
    if (menu && input.value.trim() !== '') menu.value = '-1';
  };

  function setUpEntryForm(form) {
    var proto = form.elements.mProto;
    var established = form.elements.mTCPEstablished;
    var icmp = form.querySelector('#icmpdiv');
    var selects = { message: form.elements.mICMPMes, type: form.elements.mICMPType, code: form.elements.mICMPCode };
    var hasICMP = selects.message && selects.type && selects.code && global.VantrelICMP;
    var protocol = function () { return proto ? Number(proto.value) : 0; };
    var follow = function () {
      var p = protocol();
      if (established) established.disabled = p !== 6;
      if (icmp) icmp.style.display = p === 1 || p === 58 ? 'block' : 'none';
      if (hasICMP) {
        global.VantrelICMP.fill(selects, p, Number(selects.type.value) || global.VantrelICMP.ANY,
                                Number(selects.code.value) || global.VantrelICMP.ANY);
      }
    };
    if (hasICMP) {
      var type = form.elements.icmptype ? Number(form.elements.icmptype.value) : global.VantrelICMP.ANY;
      var code = form.elements.icmpcode ? Number(form.elements.icmpcode.value) : global.VantrelICMP.ANY;
      global.VantrelICMP.fill(selects, protocol(), type, code);
      global.VantrelICMP.connect(selects, protocol);
    }
    if (proto && proto.tagName === 'SELECT') proto.addEventListener('change', follow);
    if (established) established.disabled = protocol() !== 6;
    setUpCommentOnly(form, function () {
      if (established) established.disabled = protocol() !== 6;
    });
    if (icmp) icmp.style.display = protocol() === 1 || protocol() === 58 ? 'block' : 'none';
    ['mSourceAddr', 'mTargetAddr', 'mSourcePort', 'mTargetPort'].forEach(function (name) {
      var menu = form.elements[name];
      var custom = { mSourceAddr: 'mCustSourceAddr', mTargetAddr: 'mCustTargetAddr',
                     mSourcePort: 'mCustSourcePort', mTargetPort: 'mCustTargetPort' }[name];
      if (!menu || !form.elements[custom]) return;
      menu.addEventListener('change', function () {
        if (menu.value !== '-1') form.elements[custom].value = '';
      });
    });
  }

  // The fields a Comment Only entry keeps: its description and the box
  // itself (a remark is stored without an expiry). Every other field is off
  // while the box is ticked, and the note beside it says so.
  var COMMENT_KEEPS = ['mName', 'mCommentOnly'];

  function setUpCommentOnly(form, ruleFieldsOn) {
    var box = form.elements.mCommentOnly;
    if (!box) return;
    var note = form.querySelector('#commentonlynote');
    var apply = function () {
      Array.prototype.forEach.call(form.elements, function (field) {
        if (COMMENT_KEEPS.indexOf(field.name) >= 0 || /^(hidden|submit|button)$/.test(field.type)) return;
        field.disabled = box.checked;
      });
      if (note) note.hidden = !box.checked;
      if (!box.checked) ruleFieldsOn();
    };
    box.addEventListener('change', apply);
    apply();
  }

  // A chooser that carries only the first lists asks for the lists whose
  // names hold what is typed, and keeps its placeholder option.
  function setUpChooserSearch(field) {
    var menu = field.form ? field.form.elements[field.getAttribute('data-menu')] : null;
    if (!menu) return;
    var timer = null;
    field.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(function () {
        var request = new XMLHttpRequest();
        request.open('GET', 'vantrel?page=listchoices&exclude=' +
                     encodeURIComponent(field.getAttribute('data-exclude')) + '&search=' +
                     encodeURIComponent(field.value));
        request.onload = function () {
          if (request.status !== 200) return;
          Array.prototype.slice.call(menu.options).forEach(function (option) {
            if (option.value !== '-1') menu.removeChild(option);
          });
          menu.insertAdjacentHTML('beforeend', request.responseText);
        };
        request.send();
      }, 250);
    });
  }

  function setup() {
    Array.prototype.forEach.call(document.querySelectorAll('input.listchoicesearch'), setUpChooserSearch);
    Array.prototype.forEach.call(document.querySelectorAll('a.postlink'), function (link) {
      link.addEventListener('click', function (event) {
        event.preventDefault();
        var form = byId('entrylinkform');
        if (!form) return;
        form.action = link.href;
        form.submit();
      });
    });
    onClick('savecopynavbutton', function () { show('editnamediv', true); });
    onClick('comparelistbutton', function () { show('comparediv', true); });
    onClick('CompareDivCancelButton', function () { show('comparediv', false); });
    onClick('CancelInsertSublistButton', function () { show('insertsublistdiv', false); });
    onClick('newaceformcancel', function () { show('editacediv', false); });
    onClick('gotopagebutton2', function () { show('gotodiv', true); });
    onClick('simplifybutton', function () {
      if (typeof global.DoSimplifyButton === 'function') global.DoSimplifyButton();
    });
    onClick('clearsearchbutton', function () {
      var field = byId('SearchField');
      if (!field || !field.form) return;
      field.value = '';
      field.form.submit();
    });
    Array.prototype.forEach.call(document.querySelectorAll("form[name='update']"), setUpEntryForm);
    // A page opened by an edit or exception link shows that entry's form.
    if (byId('editacediv2')) show('editacediv2', true);
    global.EnableACEButtons();
  }

  document.addEventListener('DOMContentLoaded', setup);
})(window);
