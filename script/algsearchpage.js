// The Advanced Search form: the port fields count only for TCP and UDP and
// the ICMP selects only for ICMP and ICMPv6, so the others are disabled; a
// text field is disabled while its select names an object. The ICMP selects
// start from the saved type and code that the hidden fields carry.
(function () {
  'use strict';

  var ENTER_TEXT = '-1';
  // [object select, its text field, the protocols it counts for (none: all)]
  var PAIRS = [
    ['mSourceAddr', 'mCustSourceAddr', null], ['mTargetAddr', 'mCustTargetAddr', null],
    ['mSourcePort', 'mCustSourcePort', ['6', '17']], ['mTargetPort', 'mCustTargetPort', ['6', '17']]
  ];

  function byId(id) {
    return document.getElementById(id);
  }

  function isICMP(protocol) {
    return protocol === '1' || protocol === '58';
  }

  function setup() {
    var protocol = byId('protocolselect');
    if (!protocol) return;
    var icmp = { message: byId('mICMPMes'), type: byId('mICMPType'), code: byId('mICMPCode') };
    var shownFamily = null;

    function follow() {
      PAIRS.forEach(function (pair) {
        var select = byId(pair[0]);
        var field = byId(pair[1]);
        var off = pair[2] !== null && pair[2].indexOf(protocol.value) < 0;
        select.disabled = off;
        field.disabled = off || select.value !== ENTER_TEXT;
      });
      var on = isICMP(protocol.value);
      [icmp.message, icmp.type, icmp.code].forEach(function (select) { select.disabled = !on; });
      // Switching between ICMP and ICMPv6 offers the other family's names.
      if (on && shownFamily !== protocol.value) {
        var keep = shownFamily === null ? [byId('icmpType').value, byId('icmpCode').value]
                                        : [icmp.type.value, icmp.code.value];
        window.VantrelICMP.fill(icmp, protocol.value, keep[0], keep[1]);
        shownFamily = protocol.value;
      }
    }

    protocol.addEventListener('change', follow);
    PAIRS.forEach(function (pair) { byId(pair[0]).addEventListener('change', follow); });
    window.VantrelICMP.connect(icmp, function () { return protocol.value; });
    follow();
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
