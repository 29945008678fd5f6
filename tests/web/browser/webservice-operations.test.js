'use strict';
// The web service's operations on a real database through lighttpd: zeep
// reads the WSDL and calls them, raw posts try what zeep would not send.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench } = require('./bench');
const { zeep, envelope, post, fault } = require('./soap');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };
const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };
const DEVICES = { login: 'devices', password: 'devs-Pass1', cmds: 'read device' };
const DENIED = 'Administratively denied: Please contact your System Administrator.';

let bench;
const keys = {};

before(async () => {
  bench = await new WebBench({ users: [EDITOR, READER, DEVICES], config: ['EnableWebServices=true'] }).start();
  const logins = [EDITOR, READER, DEVICES].map((u) => ({ op: 'Login', args: { login: u.login, password: u.password } }));
  const answers = call(logins);
  [EDITOR, READER, DEVICES].forEach((u, i) => { keys[u.login] = { login: u.login, sessionKey: answers[i].answer }; });
});

after(async () => {
  if (bench) await bench.stop();
});

// zeep's results of the calls, without the list of operations.
function call(calls) {
  return zeep(bench.url('page=wsdl'), calls).slice(1);
}

function as(user, op, args = {}) {
  return { op, args: { ...keys[user.login], ...args } };
}

// A rule per host number.
function hostsConfig(hosts) {
  return hosts.map((n) => `access-list h extended permit tcp any host 10.0.0.${n} eq 80\n`).join('');
}

// Imports the config as the list's next version; answers the list's id.
function importList(name, config) {
  bench.runProgram(['importover', '-', name, 'h'], config);
  return Number(bench.query(`SELECT id FROM lists WHERE mName='${name}'`));
}

// The host numbers of the entries of a ListData, and their entry numbers.
function hosts(listData) {
  return listData.ruleList[0].entry.map((e) => Number(/10\.0\.0\.(\d+)/.exec(e.destination)[1]));
}

function numbers(listData) {
  return listData.ruleList[0].entry.map((e) => e.entryNumber);
}

function historyCount(id) {
  return Number(bench.query(`SELECT count(*) FROM list_log WHERE mList=${id}`));
}

test('the information operations list each kind of record', () => {
  const acl = importList('info-list', hostsConfig([1]));
  const gone = importList('info-gone', hostsConfig([2]));
  bench.query(`UPDATE lists SET deleted=1 WHERE id=${gone}`);
  bench.query("INSERT INTO devices (id, mName) VALUES (801, 'r1 <edge>')");
  bench.query(`INSERT INTO interfaces (id, mParent, mName, mVirtualDevice, mList) VALUES (811, 801, 'eth0', '', ${acl})`);
  const [devices, withStatus, noStatus, lists] = call([
    as(EDITOR, 'GetDeviceInfo'),
    as(EDITOR, 'GetInterfaceInfo', { includeStatus: true }),
    as(EDITOR, 'GetInterfaceInfo', { includeStatus: false }),
    as(EDITOR, 'GetListInfo'),
  ]);
  assert.deepStrictEqual(devices.answer, [{ ID: 801, Name: 'r1 <edge>' }]);
  assert.deepStrictEqual(withStatus.answer,
    [{ ID: 811, Name: 'eth0', Device: 801, ACL: acl, status: 'Never Synchronized' }]);
  assert.deepStrictEqual(noStatus.answer, [{ ID: 811, Name: 'eth0', Device: 801, ACL: acl, status: null }]);
  const listed = lists.answer.filter((row) => row.Name.startsWith('info-'));
  assert.deepStrictEqual(listed, [{ ID: acl, Name: 'info-list', Type: 'ACL' }]);
});

test('GetConfig refuses what names no device it can read', async () => {
  const request = (id) => envelope(`<GetConfig><login>editor</login><sessionKey>${keys.editor.sessionKey}` +
    `</sessionKey>${id}</GetConfig>`);
  bench.query("INSERT INTO devices (id, mName) VALUES (901, 'no driver') ON CONFLICT DO NOTHING");
  const cases = [
    ['', 'Client: Missing: ID'],
    ['<ID>0</ID>', 'Client: Unexpected Value for: ID'],
    ['<ID>word</ID>', 'Client: Unexpected Value for: ID'],
    ['<ID>9999</ID>', 'Client: Device not found'],
    ['<ID>-3</ID>', 'Client: Device not found'],
    ['<ID>9999</ID><ID>901</ID>', 'Client: Device not found'],
    ['<ID>901</ID>', 'Server: Could not load config'],
  ];
  for (const [id, expected] of cases) assert.strictEqual(fault((await post(bench, request(id))).text), expected, id);
});

test('GetACL pages, searches with kept entry numbers and refuses unknown match types', () => {
  const id = importList('ten', hostsConfig([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]));
  const results = call([
    as(EDITOR, 'GetACL', { ID: id, offset: 2, count: 3 }),
    as(EDITOR, 'GetACL', { ID: id, offset: 7, count: -1 }),
    as(EDITOR, 'GetACL', { ID: id, offset: 8, count: 0 }),
    as(EDITOR, 'GetACL', { ID: id, textSearch: '0.0.7' }),
    as(EDITOR, 'GetACL', { ID: id, textSearch: '*10.0.0.?/*', count: 2, offset: 1 }),
    as(EDITOR, 'GetACL', { ID: id, textSearch: '0.0.3', advancedSearchMode: 'SUBSET',
      searchEntry: { rule: 'Permit', protocol: 'tcp', destination: '10.0.0.8/32' } }),
    as(EDITOR, 'GetACL', { ID: id, advancedSearchMode: 'Sub', searchEntry: { destination: '10.0.0.5/32' } }),
    as(EDITOR, 'GetACL', { ID: id, searchEntry: { destination: '10.0.0.5/32' } }),
    ...['sub', 'Su', 'Word'].map((mode) => as(EDITOR, 'GetACL', { ID: id, advancedSearchMode: mode })),
    as(EDITOR, 'GetACL', { ID: 99999 }),
  ]);
  const [page, tail, noLimit, text, wildcard, either, subset, noMode, ...rest] = results;
  assert.deepStrictEqual(hosts(page.answer), [2, 3, 4]);
  assert.strictEqual(page.answer.ruleList[0].totalEntries, 10);
  assert.deepStrictEqual(hosts(tail.answer), [7, 8, 9]);
  // A count of 0 is no limit, as for the histories.
  assert.deepStrictEqual(hosts(noLimit.answer), [8, 9]);
  assert.deepStrictEqual(numbers(text.answer), [7]);
  assert.strictEqual(text.answer.ruleList[0].totalEntries, 1);
  assert.deepStrictEqual(numbers(wildcard.answer), [1, 2]);
  assert.deepStrictEqual(numbers(either.answer), [3, 8]);
  assert.deepStrictEqual(numbers(subset.answer), [5]);
  assert.strictEqual(noMode.answer.ruleList[0].entry.length, 10);
  assert.deepStrictEqual(rest, [
    ...['sub', 'Su', 'Word'].map((mode) => ({ faultcode: 'Client',
      faultstring: `Bad value for element: name=advancedSearchMode value=${mode}` })),
    { faultcode: 'Client', faultstring: 'ACL not found' },
  ]);
});

test('GetACL unrolls sublist references only when asked', () => {
  const inner = importList('inner', hostsConfig([1, 2]));
  const outer = importList('outer', hostsConfig([5]));
  const [stored, sublist] = call([as(EDITOR, 'GetACL', { ID: outer }), as(EDITOR, 'GetACL', { ID: inner })]);
  // The document carries the sublists its entries refer to.
  const listData = stored.answer;
  listData.ruleList[0].entry.unshift({ sublist: inner });
  listData.ruleList.push(sublist.answer.ruleList[0]);
  const [set, plain, unrolled] = call([
    as(EDITOR, 'SetACL', { ListData: listData }),
    as(EDITOR, 'GetACL', { ID: outer }),
    as(EDITOR, 'GetACL', { ID: outer, unroll: true }),
  ]);
  assert.deepStrictEqual(set, { answer: null });
  assert.deepStrictEqual(plain.answer.ruleList[0].entry.map((e) => e.sublist), [inner, null]);
  assert.deepStrictEqual(hosts(unrolled.answer), [1, 2, 5]);
});

test('SetACL, AddEntry and RemoveEntry change the list with one history event each', () => {
  const id = importList('edited', hostsConfig([1, 2, 3]));
  const [stored] = call([as(EDITOR, 'GetACL', { ID: id })]);
  const listData = stored.answer;
  listData.ruleList[0].entry.splice(1, 1);
  const entry = (n) => ({ rule: 'Permit', protocol: 'tcp', destination: `10.0.0.${n}/32`, destinationPort: '80' });
  const before = historyCount(id);
  const results = call([
    as(EDITOR, 'SetACL', { ListData: listData }),
    as(EDITOR, 'AddEntry', { ID: id, index: 0, entry: entry(4) }),
    as(EDITOR, 'AddEntry', { ID: id, index: 9, entry: entry(5) }),
    as(EDITOR, 'AddEntry', { ID: id, entry: entry(6) }),
    as(EDITOR, 'RemoveEntry', { ID: id, index: 1 }),
    as(EDITOR, 'RemoveEntry', { ID: id, index: 4 }),
    as(EDITOR, 'AddEntry', { ID: id }),
    as(EDITOR, 'AddEntry', { ID: 99999, entry: entry(7) }),
    as(EDITOR, 'SetACL', { ListData: { ...listData, ID: 99999, ruleList: [{ ...listData.ruleList[0], ID: 99999 }] } }),
    as(EDITOR, 'GetACL', { ID: id }),
    as(EDITOR, 'GetACLHistory', { ACLID: id, count: 5 }),
  ]);
  const changes = results.slice(0, 5);
  assert.deepStrictEqual(changes, Array(5).fill({ answer: null }));
  assert.deepStrictEqual(results.slice(5, 9), [
    { faultcode: 'Client', faultstring: 'index was out of range' },
    { faultcode: 'Client', faultstring: 'entry not found' },
    { faultcode: 'Client', faultstring: 'ACL not found' },
    { faultcode: 'Server', faultstring: 'Unable to locate list' },
  ]);
  const [current, history] = results.slice(9);
  assert.deepStrictEqual(hosts(current.answer), [4, 3, 5, 6]);
  assert.strictEqual(current.answer.comment, 'edited');
  assert.strictEqual(historyCount(id), before + 5);
  assert.deepStrictEqual(history.answer.map((e) => [e.userName, e.description, e.comment]), [
    ['editor', 'Web Service Change', 'RemoveEntry'],
    ...Array(3).fill(['editor', 'Web Service Change', 'AddEntry']),
    ['editor', 'Web Service Change', 'SetACL'],
  ]);
});

test('SetACL stores a network list posted as rules as a network list, keeping its name', () => {
  const id = importList('kept-kind', hostsConfig([1]));
  const [rules] = call([as(EDITOR, 'GetACL', { ID: id })]);
  bench.query(`UPDATE lists SET mListType=1 WHERE id=${id}`);
  const listData = { ...rules.answer, comment: null };
  listData.ruleList[0].comment = null;
  listData.ruleList[0].entry = [{ rule: 'Permit', protocol: 'ip', source: '192.0.2.0/24' }];
  const [set, stored] = call([as(EDITOR, 'SetACL', { ListData: listData }), as(EDITOR, 'GetACL', { ID: id })]);
  assert.deepStrictEqual(set, { answer: null });
  assert.strictEqual(bench.query(`SELECT mListType || ' ' || mName FROM lists WHERE id=${id}`), '1 kept-kind');
  assert.deepStrictEqual(stored.answer.network[0].entry.map((e) => e.network), ['192.0.2.0/24']);
});

test('each operation asks for the right the pages ask for', () => {
  const id = importList('guarded', hostsConfig([1, 2]));
  const refused = { faultcode: 'Client', faultstring: DENIED };
  const writes = [
    ['SetACL', { ListData: { ID: id, ruleList: [] } }],
    ['AddEntry', { ID: id, entry: { rule: 'Deny', protocol: 'ip' } }],
    ['RemoveEntry', { ID: id, index: 0 }],
  ];
  const aclReads = [
    ['GetACL', { ID: id }],
    ['GetListInfo', {}],
    ['CompareACL', { ACLBeforeID: id, ACLAfterID: id }],
    ['GetACLHistory', { ACLID: id }],
  ];
  const deviceReads = [['GetDeviceInfo', {}], ['GetInterfaceInfo', {}], ['GetDeployHistory', {}]];
  const results = call([
    ...writes.map(([op, args]) => as(READER, op, args)),
    ...aclReads.map(([op, args]) => as(DEVICES, op, args)),
    // A running configuration also needs "sync", as on the configuration viewer.
    as(DEVICES, 'GetConfig', { ID: 901 }),
    ...deviceReads.map(([op, args]) => as(DEVICES, op, args)),
    ...aclReads.map(([op, args]) => as(READER, op, args)),
  ]);
  const denied = results.slice(0, writes.length + aclReads.length + 1);
  assert.deepStrictEqual(denied, Array(denied.length).fill(refused));
  for (const result of results.slice(denied.length)) assert.ok(!result.faultcode, JSON.stringify(result));
  assert.deepStrictEqual(hosts(call([as(EDITOR, 'GetACL', { ID: id })])[0].answer), [1, 2]);
});

test('a changing request with an element it does not take changes nothing', async () => {
  const id = importList('strict', hostsConfig([1, 2]));
  const session = `<login>editor</login><sessionKey>${keys.editor.sessionKey}</sessionKey>`;
  const entry = '<entry><rule>Permit</rule><protocol>tcp</protocol><destination>10.0.0.9/32</destination></entry>';
  const before = historyCount(id);
  const cases = [
    [`<AddEntry>${session}<ID>${id}</ID>${entry}<colour>red</colour></AddEntry>`, 'colour'],
    [`<RemoveEntry>${session}<ID>${id}</ID><index>0</index><force/></RemoveEntry>`, 'force'],
    [`<SetACL>${session}<extra/><ListData><ID>${id}</ID><ruleList><ID>${id}</ID></ruleList></ListData></SetACL>`,
      'extra'],
  ];
  for (const [body, name] of cases) {
    assert.strictEqual(fault((await post(bench, envelope(body))).text), `Client: Unexpected element: ${name}`);
  }
  assert.strictEqual(historyCount(id), before);
  assert.deepStrictEqual(hosts(call([as(EDITOR, 'GetACL', { ID: id })])[0].answer), [1, 2]);
});

test('CompareACL compares versions named by revision or history event', () => {
  const id = importList('versions', hostsConfig([1]));
  for (const version of [[1, 2], [2, 3]]) importList('versions', hostsConfig(version));
  const events = bench.query(`SELECT id FROM list_log WHERE mList=${id} ORDER BY mCtime DESC`).split('\n').map(Number);
  const notes = (listData) => listData.ruleList[0].entry.map((e) => [hosts({ ruleList: [{ entry: [e] }] })[0],
    e.comparisonNotes, e.previousEntryNumber]);
  const results = call([
    as(EDITOR, 'CompareACL', { ACLBeforeID: id, ACLBeforeRevision: 1, ACLAfterID: id }),
    as(EDITOR, 'CompareACL', { ACLBeforeID: id, ACLBeforeRevision: -2, ACLAfterID: id, ACLAfterHistoryID: events[0] }),
    as(EDITOR, 'CompareACL', { ACLBeforeID: id, ACLBeforeRevision: 4, ACLAfterID: id }),
    as(EDITOR, 'CompareACL', { ACLBeforeID: id, ACLBeforeRevision: 1, ACLBeforeHistoryID: 999, ACLAfterID: id }),
    as(EDITOR, 'CompareACL', { ACLBeforeID: 99999, ACLAfterID: id }),
    as(EDITOR, 'CompareACL', { ACLBeforeID: id, ACLAfterID: 99999, ACLAfterHistoryID: events[0] }),
  ]);
  const [latest, older, ...faults] = results;
  assert.deepStrictEqual(notes(latest.answer.BeforeListData), [[1, 'Deleted', null], [2, 'None', null]]);
  assert.deepStrictEqual(notes(latest.answer.AfterListData), [[2, 'None', '1'], [3, 'New', 'New']]);
  // Revision 2 is the first version; history event events[0] rebuilds the one before the latest change.
  assert.deepStrictEqual(notes(older.answer.BeforeListData), [[1, 'None', null]]);
  assert.deepStrictEqual(notes(older.answer.AfterListData), [[1, 'None', '0'], [2, 'New', 'New']]);
  assert.deepStrictEqual(faults.map((f) => f.faultstring), [
    'Could not find ACLBeforeRevision',
    'Please specify only one of ACLBeforeRevision and ACLBeforeHistoryID',
    'Before ACL not found',
    "Couldn't load After ACL revision",
  ]);
});

test('GetACLHistory pages newest first and bounds by time', () => {
  const id = importList('dated', hostsConfig([1]));
  for (let n = 2; n <= 5; n++) importList('dated', hostsConfig([n]));
  const ids = bench.query(`SELECT id FROM list_log WHERE mList=${id} ORDER BY id`).split('\n').map(Number);
  // Times 1000.5, 2000.5 ... in the order the events were made.
  ids.forEach((event, i) => bench.query(`UPDATE list_log SET mCtime=${(i + 1) * 1000}.5, mUser='o''brien' ` +
    `WHERE id=${event}`));
  const eventIds = (result) => (result.answer || []).map((e) => e.ID);
  const newest = [...ids].reverse();
  const results = call([
    as(EDITOR, 'GetACLHistory', { ACLID: id }),
    as(EDITOR, 'GetACLHistory', { ACLID: id, count: 0 }),
    as(EDITOR, 'GetACLHistory', { ACLID: id, count: 2, offset: 3 }),
    as(EDITOR, 'GetACLHistory', { ACLID: id, count: 0, searchTimestampBegin: 2000, searchTimestampEnd: 4000 }),
    as(EDITOR, 'GetACLHistory', { ACLID: id, count: 0, userName: "o'brien" }),
    as(EDITOR, 'GetACLHistory', { ACLID: id, count: 0, userName: "O'Brien" }),
    as(EDITOR, 'GetACLHistory', { count: 0 }),
  ]);
  assert.deepStrictEqual(results.map(eventIds), [
    newest.slice(0, 1), newest, newest.slice(3, 5), [ids[2], ids[1]], newest, [], [],
  ]);
  assert.strictEqual(results[2].answer[0].timestamp, 2000);
});

test('GetDeployHistory filters by interface, device, user and time', () => {
  bench.query("INSERT INTO devices (id, mName) VALUES (701, 'fw'), (702, 'bare')");
  bench.query("INSERT INTO interfaces (id, mParent, mName, mVirtualDevice) VALUES (711, 701, 'in', ''), " +
    "(712, 701, 'out', '')");
  bench.query('INSERT INTO deploy_log (id, mTarget, mCtime, mResult, mFinishTime, mUser, mNote, mMessage) VALUES ' +
    "(61, 711, 100.5, 0, 150.5, 'ann', 'first', 'done'), (62, 712, 200.5, 3, 250, 'bob', 'second', 'refused'), " +
    "(63, 711, 300.5, 2, 0, 'ann', 'third', '')");
  const rows = (result) => (result.answer || []).map((e) => e.ID);
  const results = call([
    as(EDITOR, 'GetDeployHistory', {}),
    as(EDITOR, 'GetDeployHistory', { count: 0, interfaceID: 711, deviceID: 702 }),
    as(EDITOR, 'GetDeployHistory', { count: 0, deviceID: 701 }),
    as(EDITOR, 'GetDeployHistory', { count: 0, deviceID: 702 }),
    as(EDITOR, 'GetDeployHistory', { count: 0, userName: 'bob' }),
    as(EDITOR, 'GetDeployHistory', { count: 0, searchTimestampBegin: 100, searchTimestampEnd: 300 }),
  ]);
  assert.deepStrictEqual(results.map(rows), [[63], [63, 61], [63, 62, 61], [], [62], [62, 61]]);
  const [running] = results;
  assert.deepStrictEqual(running.answer[0], { ID: 63, interfaceID: 711, interfaceName: 'in', deviceName: 'fw',
    startTimestamp: 300, finishTimestamp: 0, userName: 'ann', comment: 'third', result: 'In Progress', message: null });
});
