'use strict';
// GetACL and AddEntry are answered by the status daemon on its cached lists.
const assert = require('node:assert');
const childProcess = require('node:child_process');
const { after, before, test } = require('node:test');
const { WebBench } = require('./bench');
const { zeep, envelope, post, fault } = require('./soap');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };
const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };
const NO_DAEMON = 'status daemon is not running';
const BUSY = 'The status daemon has more requests than it can take at once; ask again in a moment.';

let bench;
let session;
let readerSession;

before(async () => {
  bench = await new WebBench({ users: [EDITOR, READER], config: ['EnableWebServices=true'], statusDaemon: true })
    .start();
  const [, editor, reader] = zeep(bench.url('page=wsdl'), [EDITOR, READER].map((u) =>
    ({ op: 'Login', args: { login: u.login, password: u.password } })));
  session = { login: 'editor', sessionKey: editor.answer };
  readerSession = { login: 'reader', sessionKey: reader.answer };
});

after(async () => {
  if (bench) await bench.stop();
});

function call(calls) {
  return zeep(bench.url('page=wsdl'), calls.map(([op, args]) => ({ op, args: { ...session, ...args } }))).slice(1);
}

function importList(name, hosts) {
  const config = hosts.map((n) => `access-list h extended permit tcp any host 10.0.0.${n} eq 80\n`).join('');
  bench.runProgram(['importover', '-', name, 'h'], config);
  return Number(bench.query(`SELECT id FROM lists WHERE mName='${name}'`));
}

function hosts(result) {
  return result.answer.ruleList[0].entry.map((e) => Number(/10\.0\.0\.(\d+)/.exec(e.destination)[1]));
}

const entry = (n) => ({ rule: 'Permit', protocol: 'tcp', destination: `10.0.0.${n}/32`, destinationPort: '80' });

test('the daemon reads and extends its cached list and stores the change', () => {
  const id = importList('cached', [1, 2]);
  const logged = bench.readLog().length;
  const [first, added, read] = call([['GetACL', { ID: id }], ['AddEntry', { ID: id, index: 1, entry: entry(3) }],
    ['GetACL', { ID: id }]]);
  assert.deepStrictEqual([hosts(first), added, hosts(read)], [[1, 2], { answer: null }, [1, 3, 2]]);
  const log = bench.readLog().slice(logged);
  assert.match(log, /loaded cache list cached/);
  assert.doesNotMatch(log, new RegExp(NO_DAEMON));
  assert.strictEqual(bench.query(`SELECT mUser || ' ' || mNote FROM list_log WHERE mList=${id} ORDER BY id DESC LIMIT 1`),
    'editor AddEntry');
});

test('the daemon asks the right the page asks for', () => {
  const id = importList('guarded', [1]);
  const [refused, read] = call([['AddEntry', { ...readerSession, ID: id, entry: entry(2) }],
    ['GetACL', { ...readerSession, ID: id }]]);
  assert.deepStrictEqual(refused, { faultcode: 'Client',
    faultstring: 'Administratively denied: Please contact your System Administrator.' });
  assert.deepStrictEqual(hosts(read), [1]);
});

test('an entry the daemon could not store leaves its cache', () => {
  const id = importList('stale', [1, 2]);
  call([['GetACL', { ID: id }]]);
  // Stored behind the daemon's back: its cached copy is now out of date, and
  // a save on top of it is refused as the client's to retry, saying why.
  bench.query(`UPDATE lists SET mMTime = mMTime + 10 WHERE id=${id}`);
  const [refused, read] = call([['AddEntry', { ID: id, entry: entry(9) }], ['GetACL', { ID: id }]]);
  assert.strictEqual(refused.faultcode, 'Client');
  assert.match(refused.faultstring,
    /^List "stale" was changed by .+ after it was loaded: reload it and make the change again$/);
  assert.deepStrictEqual(hosts(read), [1, 2]);
});

test('a request with text before its operation element is answered without the daemon', async () => {
  const id = importList('direct', [4]);
  const logged = bench.readLog().length;
  const body = envelope(` <GetACL><login>editor</login><sessionKey>${session.sessionKey}</sessionKey>` +
    `<ID>${id}</ID></GetACL>`);
  const answer = await post(bench, body);
  assert.strictEqual(fault(answer.text), '');
  assert.match(answer.text, /10\.0\.0\.4\/32/);
  assert.match(bench.readLog().slice(logged), new RegExp(NO_DAEMON));
});

// A request written plainly is checked and forwarded without the XML
// library; a comment makes the same request one the library reads. Both
// reach the daemon and are answered alike, refusals included.
test('plain requests and those the XML library reads reach the daemon and are answered alike', async () => {
  const id = importList('read both ways', [5, 6]);
  const operation = (name, caller, inside) =>
    `<${name}>@<login>${caller.login}</login><sessionKey>${caller.sessionKey}</sessionKey>${inside}</${name}>`;
  const cases = [
    ['a read', operation('GetACL', readerSession, `<ID>${id}</ID>`), /10\.0\.0\.6\/32/],
    ['a change without the right', operation('AddEntry', readerSession, `<ID>${id}</ID>`), /Administratively denied/],
    ['a key nobody holds', operation('GetACL', { login: 'reader', sessionKey: 'f'.repeat(32) }, `<ID>${id}</ID>`),
      /Invalid Session Key/],
  ];
  for (const [what, text, expected] of cases) {
    const logged = bench.readLog().length;
    const plain = await post(bench, envelope(text.replace('@', '')));
    const library = await post(bench, envelope(text.replace('@', '<!-- from a script -->')));
    assert.match(plain.text, expected, what);
    assert.deepStrictEqual(library, plain, what);
    assert.doesNotMatch(bench.readLog().slice(logged), new RegExp(NO_DAEMON), what);
  }
});

// The command line, run beside the requests still in flight.
function runProgramBeside(args, input) {
  return new Promise((resolve) => {
    const child = childProcess.spawn(bench.program, args, { cwd: '/', stdio: ['pipe', 'ignore', 'ignore'] });
    child.on('exit', resolve);
    child.stdin.end(input);
  });
}

test('an importover during a burst of reads completes, and every read is answered', async () => {
  const id = importList('read in a burst', [1, 2]);
  const body = envelope(`<GetACL><login>reader</login><sessionKey>${readerSession.sessionKey}</sessionKey>` +
    `<ID>${id}</ID></GetACL>`);
  const burst = Array.from({ length: 100 }, () => post(bench, body));
  await new Promise((resolve) => setTimeout(resolve, 200));
  const imported = await runProgramBeside(['importover', '-', 'imported in a burst', 'h'],
    'access-list h extended permit tcp any host 10.0.0.7 eq 80\n');
  const answers = await Promise.all(burst);
  assert.strictEqual(imported, 0);
  assert.strictEqual(bench.query("SELECT count(*) FROM lists WHERE mName='imported in a burst' AND deleted=0"), '1');
  const kinds = new Set(answers.map((a) => (/10\.0\.0\.2\/32/.test(a.text) ? 'list' : fault(a.text))));
  for (const kind of kinds) {
    assert.ok(['list', `Server: ${BUSY}`].includes(kind), kind);
  }
});
