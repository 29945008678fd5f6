// Moves options between the two selects of a member kind: the members (name
// kind + "members") and the non-members (kind + "nonmembers"). Each list
// stays in the order of its option texts.
(function (global) {
  'use strict';

  function byText(a, b) {
    return a.text.localeCompare(b.text, undefined, { sensitivity: 'base' });
  }

  function move(from, to, all) {
    var moving = [];
    for (var i = 0; i < from.options.length; i++) {
      if (all || from.options[i].selected) moving.push(from.options[i]);
    }
    if (moving.length === 0) return;
    var kept = Array.prototype.slice.call(to.options).concat(moving);
    kept.sort(byText);
    kept.forEach(function (option) {
      option.selected = false;
      to.appendChild(option);
    });
  }

  // The values of every option of the select, joined by ",".
  function values(select) {
    return Array.prototype.map.call(select.options, function (option) { return option.value; }).join(',');
  }

  // Wires the four buttons of the kind in the form; answers the function that
  // writes the kind's two hidden fields.
  global.OptionTransfer = function (form, kind) {
    var members = form.elements[kind + 'members'];
    var others = form.elements[kind + 'nonmembers'];
    if (!members || !others) return function () {};
    var buttons = {
      transferleft: function () { move(others, members, false); },
      transferright: function () { move(members, others, false); },
      transferallleft: function () { move(others, members, true); },
      transferallright: function () { move(members, others, true); }
    };
    Object.keys(buttons).forEach(function (name) {
      var button = document.getElementById(kind + name);
      if (button) button.addEventListener('click', buttons[name]);
    });
    others.addEventListener('dblclick', buttons.transferleft);
    members.addEventListener('dblclick', buttons.transferright);
    return function () {
      form.elements['new_' + kind + 'members'].value = values(members);
      form.elements['new_' + kind + 'nonmembers'].value = values(others);
    };
  };
})(window);
