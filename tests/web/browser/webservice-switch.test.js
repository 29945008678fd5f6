'use strict';
// The web service's switches, changed while the status daemon runs: the
// operations the daemon answers (GetACL, AddEntry) follow the configuration
// file as it is now, as those the web request answers itself do.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench } = require('./bench');
const { zeep } = require('./soap');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };
const DISABLED = 'Web Services are administratively disabled: set EnableWebServices=true in the configuration ' +
  'file; vantrel daemon restart applies a configuration change';

let bench;

// The daemon starts with the service off and read-only.
before(async () => {
  bench = await new WebBench({ users: [EDITOR], statusDaemon: true,
    config: ['EnableWebServices=false', 'WebServiceReadOnly=true'] }).start();
});

after(async () => {
  if (bench) await bench.stop();
});

function configure(lines) {
  bench.extraConfig = lines;
  bench.writeConfig();
}

function call(calls) {
  return zeep(bench.url('page=wsdl'), calls.map(([op, args]) => ({ op, args }))).slice(1);
}

test('operations the daemon answers follow the switches as the others do', () => {
  bench.runProgram(['importover', '-', 'switched', 'h'], 'access-list h extended permit tcp any host 10.0.0.1 eq 80\n');
  const id = Number(bench.query("SELECT id FROM lists WHERE mName='switched'"));
  configure(['EnableWebServices=true', 'WebServiceReadOnly=false']);
  const [login] = call([['Login', { login: EDITOR.login, password: EDITOR.password }]]);
  const session = { login: EDITOR.login, sessionKey: login.answer };
  const entry = { rule: 'Permit', protocol: 'tcp', destination: '10.0.0.2/32', destinationPort: '80' };
  const [info, read, added] = call([['GetListInfo', session], ['GetACL', { ...session, ID: id }],
    ['AddEntry', { ...session, ID: id, entry }]]);
  assert.strictEqual(info.faultstring, undefined, JSON.stringify(info));
  assert.strictEqual(read.answer.ruleList[0].entry.length, 1, JSON.stringify(read));
  assert.deepStrictEqual(added, { answer: null });

  configure(['EnableWebServices=false']);
  const off = { faultcode: 'Server', faultstring: DISABLED };
  assert.deepStrictEqual(call([['GetListInfo', session], ['GetACL', { ...session, ID: id }],
    ['AddEntry', { ...session, ID: id, entry }]]), [off, off, off]);
});
