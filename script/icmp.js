// ICMP and ICMPv6 messages for the forms that pick a type and code: the
// message select offers the named messages, the type and code selects every
// number; choosing a message sets type and code, and choosing a type or code
// marks the message they name (none when they name none). 65535 is "Any".
(function () {
  'use strict';

  var ANY = 65535;

  // [name, type, code]; a code of ANY names the whole type.
  var ICMP = [
    ['echo-reply', 0, ANY], ['unreachable', 3, ANY], ['net-unreachable', 3, 0], ['host-unreachable', 3, 1],
    ['protocol-unreachable', 3, 2], ['port-unreachable', 3, 3], ['packet-too-big', 3, 4],
    ['source-route-failed', 3, 5], ['network-unknown', 3, 6], ['host-unknown', 3, 7], ['host-isolated', 3, 8],
    ['dod-net-prohibited', 3, 9], ['dod-host-prohibited', 3, 10], ['net-tos-unreachable', 3, 11],
    ['host-tos-unreachable', 3, 12], ['administratively-prohibited', 3, 13],
    ['host-precedence-unreachable', 3, 14], ['precedence-unreachable', 3, 15], ['source-quench', 4, ANY],
    ['redirect', 5, ANY], ['net-redirect', 5, 0], ['host-redirect', 5, 1], ['net-tos-redirect', 5, 2],
    ['host-tos-redirect', 5, 3], ['alternate-address', 6, ANY], ['echo', 8, ANY],
    ['router-advertisement', 9, ANY], ['router-solicitation', 10, ANY], ['time-exceeded', 11, ANY],
    ['ttl-exceeded', 11, 0], ['reassembly-timeout', 11, 1], ['parameter-problem', 12, ANY],
    ['general-parameter-problem', 12, 0], ['option-missing', 12, 1], ['no-room-for-option', 12, 2],
    ['timestamp-request', 13, ANY], ['timestamp-reply', 14, ANY], ['information-request', 15, ANY],
    ['information-reply', 16, ANY], ['mask-request', 17, ANY], ['mask-reply', 18, ANY], ['traceroute', 30, ANY],
    ['conversion-error', 31, ANY], ['mobile-redirect', 32, ANY]
  ];

  var ICMPV6 = [
    ['unreachable', 1, ANY], ['no-route', 1, 0], ['no-admin', 1, 1], ['beyond-scope', 1, 2],
    ['destination-unreachable', 1, 3], ['port-unreachable', 1, 4], ['packet-too-big', 2, ANY],
    ['time-exceeded', 3, ANY], ['hop-limit', 3, 0], ['reassembly-timeout', 3, 1], ['parameter-problem', 4, ANY],
    ['header', 4, 0], ['next-header', 4, 1], ['parameter-option', 4, 2], ['echo-request', 128, ANY],
    ['echo-reply', 129, ANY], ['multicast-listener-query', 130, ANY], ['multicast-listener-report', 131, ANY],
    ['multicast-listener-done', 132, ANY], ['router-solicitation', 133, ANY], ['router-advertisement', 134, ANY],
    ['neighbor-solicitation', 135, ANY], ['neighbor-advertisement', 136, ANY], ['redirect', 137, ANY],
    ['router-renumbering', 138, ANY]
  ];

  function messagesOf(protocol) {
    return Number(protocol) === 58 ? ICMPV6 : ICMP;
  }

  function addOption(select, value, text) {
    var option = document.createElement('option');
    option.value = String(value);
    option.textContent = text;
    select.appendChild(option);
  }

  function clear(select) {
    while (select.firstChild) select.removeChild(select.firstChild);
  }

  // Selects the option of that value; none when there is no such option.
  function choose(select, value) {
    select.value = String(value);
    if (select.value !== String(value)) select.selectedIndex = -1;
  }

  function fillNumbers(select, names) {
    clear(select);
    addOption(select, ANY, 'Any');
    for (var n = 0; n <= 255; n++) addOption(select, n, names[n] ? n + ' ' + names[n] : String(n));
  }

  // The names of the types, and of the codes of one type.
  function typeNames(messages) {
    var names = {};
    messages.forEach(function (m) { if (m[2] === ANY) names[m[1]] = m[0]; });
    return names;
  }

  function codeNames(messages, type) {
    var names = {};
    messages.forEach(function (m) { if (m[1] === type && m[2] !== ANY) names[m[2]] = m[0]; });
    return names;
  }

  // Fills the three selects of { message, type, code } for the protocol
  // (58 is ICMPv6) and selects the given type and code.
  function fill(selects, protocol, type, code) {
    var messages = messagesOf(protocol);
    clear(selects.message);
    addOption(selects.message, ANY + ' ' + ANY, 'Any');
    messages.forEach(function (m) { addOption(selects.message, m[1] + ' ' + m[2], m[0]); });
    fillNumbers(selects.type, typeNames(messages));
    choose(selects.type, type);
    fillCodes(selects, protocol, code);
  }

  function fillCodes(selects, protocol, code) {
    fillNumbers(selects.code, codeNames(messagesOf(protocol), Number(selects.type.value)));
    choose(selects.code, code);
    choose(selects.message, selects.type.value + ' ' + selects.code.value);
  }

  // Keeps the three selects in step; protocol() answers the current protocol.
  function connect(selects, protocol) {
    selects.message.addEventListener('change', function () {
      var parts = selects.message.value.split(' ');
      choose(selects.type, parts[0]);
      fillCodes(selects, protocol(), parts[1]);
    });
    selects.type.addEventListener('change', function () {
      fillCodes(selects, protocol(), ANY);
    });
    selects.code.addEventListener('change', function () {
      choose(selects.message, selects.type.value + ' ' + selects.code.value);
    });
  }

  window.VantrelICMP = { ANY: ANY, fill: fill, connect: connect };
})();
