// Reordering of a list's items by drag and drop, for the ACL editor. The
// page's script makes a list sortable; every item of it can then be dragged
// to another place in the list, and the callbacks the page registers on an
// item's drag group run when a drag of that item ends. The order of a list
// is the itemID attributes of its items joined by "|".
(function (global) {
  'use strict';

  function DragGroup(item) {
    this.item = item;
    this.handlers = {};
  }
  DragGroup.prototype.verticalOnly = function () {
    // Items only ever move up or down within their list.
  };
  DragGroup.prototype.register = function (name, handler) {
    (this.handlers[name] = this.handlers[name] || []).push(handler);
  };
  DragGroup.prototype.fire = function (name) {
    (this.handlers[name] || []).forEach(function (handler) { handler(this.item); }, this);
  };

  // Links, buttons and fields inside an item keep their clicks.
  function startsOnControl(event) {
    return event.target.closest && event.target.closest('a, input, select, button, label, textarea');
  }

  function makeListSortable(list, configure, onDragEnd) {
    if (!list) return;
    var dragged = null;
    Array.prototype.forEach.call(list.children, function (item) {
      item.setAttribute('draggable', 'true');
      item.toolManDragGroup = new DragGroup(item);
      if (configure) configure(item);
      if (onDragEnd) onDragEnd(item);
    });
    list.addEventListener('dragstart', function (event) {
      var item = event.target.closest ? event.target.closest('li') : null;
      if (!item || item.parentNode !== list || startsOnControl(event)) {
        event.preventDefault();
        return;
      }
      dragged = item;
      item.classList.add('dragging');
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', item.getAttribute('itemID') || '');
    });
    list.addEventListener('dragover', function (event) {
      if (!dragged) return;
      event.preventDefault();
      var over = event.target.closest ? event.target.closest('li') : null;
      if (!over || over === dragged || over.parentNode !== list) return;
      var box = over.getBoundingClientRect();
      var below = event.clientY > box.top + box.height / 2;
      list.insertBefore(dragged, below ? over.nextSibling : over);
    });
    list.addEventListener('drop', function (event) {
      if (dragged) event.preventDefault();
    });
    list.addEventListener('dragend', function () {
      if (!dragged) return;
      var item = dragged;
      dragged = null;
      item.classList.remove('dragging');
      item.toolManDragGroup.fire('dragend');
    });
  }

  function serializeList(list, separator) {
    if (!list) return '';
    var ids = [];
    Array.prototype.forEach.call(list.children, function (item) {
      var id = item.getAttribute('itemID');
      if (id !== null) ids.push(id);
    });
    return ids.join(separator || '|');
  }

  global.ToolMan = {
    dragsort: function () { return { makeListSortable: makeListSortable }; },
    junkdrawer: function () {
      return {
        serializeList: serializeList,
        saveListOrderToField: function (listId, fieldId, separator) {
          var field = document.getElementById(fieldId);
          if (field) field.value = serializeList(document.getElementById(listId), separator || '|');
        }
      };
    }
  };

  // Sets one property of every rule of the page's style sheets that has the
  // selector.
  global.changecss = function (selector, property, value) {
    Array.prototype.forEach.call(document.styleSheets, function (sheet) {
      var rules;
      try {
        rules = sheet.cssRules;
      } catch (e) {
        return;
      }
      Array.prototype.forEach.call(rules || [], function (rule) {
        if (rule.selectorText === selector) rule.style.setProperty(property, value);
      });
    });
  };
})(window);
