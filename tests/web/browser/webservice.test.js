'use strict';
// The web service through lighttpd: an independent SOAP client (zeep) reads
// the WSDL and calls the operations, and raw posts try the request frame.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, fetchClosing } = require('./bench');
const { ENVELOPE, zeep, envelope, post, fault } = require('./soap');

const ALICE = { login: 'alice', password: 'alice-Pass1', cmds: 'read' };

const READ_OPERATIONS = ['Login', 'Logout', 'GetDeviceInfo', 'GetInterfaceInfo', 'GetListInfo', 'GetConfig', 'GetACL',
  'CompareACL', 'GetACLHistory', 'GetDeployHistory'];
const WRITE_OPERATIONS = ['SetACL', 'AddEntry', 'RemoveEntry'];
const DISABLED = 'Web Services are administratively disabled: set EnableWebServices=true in the configuration ' +
  'file; vantrel daemon restart applies a configuration change';

let bench;
let disabled;  // the same installation kind with the service switched off
let readOnly;  // the service without its changing operations, and without session checks

before(async () => {
  bench = await new WebBench({ users: [ALICE], config: ['EnableWebServices=true'], database: false }).start();
  disabled = await new WebBench({ users: [ALICE], database: false }).start();
  readOnly = await new WebBench({ users: [ALICE],
    config: ['EnableWebServices=true', 'WebServiceReadOnly=true', 'WebServiceAuth=false'], database: false }).start();
});

after(async () => {
  for (const b of [bench, disabled, readOnly]) if (b) await b.stop();
});

test('the WSDL names the address with the port it was read on', async () => {
  const response = await fetchClosing(bench.url('page=wsdl')).catch((e) => { throw new Error(String(e.cause)); });
  assert.match(response.headers.get('content-type'), /^text\/xml/);
  const text = await response.text();
  assert.ok(text.includes(`location="${bench.url('page=wsapi')}"`), text);
});

test('zeep logs in with the WSDL it read and the key lasts until logout', () => {
  const login = { op: 'Login', args: { login: 'alice', password: ALICE.password } };
  const [described, first] = zeep(bench.url('page=wsdl'), [login]);
  assert.deepStrictEqual(described.operations, [...READ_OPERATIONS, ...WRITE_OPERATIONS].sort());
  const key = first.answer;
  assert.match(key, /^\S+$/);
  const session = { login: 'alice', sessionKey: key };
  const results = zeep(bench.url('page=wsdl'), [
    { op: 'Login', args: { login: 'alice', password: 'wrong' } },
    { op: 'Logout', args: { login: 'alice', sessionKey: `${key}x` } },
    { op: 'Logout', args: session },
    { op: 'Logout', args: session },
  ]).slice(1);
  assert.deepStrictEqual(results, [
    { faultcode: 'Client', faultstring: 'Invalid login information' },
    { faultcode: 'Client', faultstring: 'Invalid Session Key' },
    { answer: null },
    { faultcode: 'Client', faultstring: 'Invalid Session Key' },
  ]);
});

test('raw requests are answered with one envelope or one fault', async () => {
  const cases = [
    { what: 'empty body', target: bench, body: '', fault: 'Client: Could not parse xml input' },
    { what: 'no Body', target: bench, body: `<e:Envelope xmlns:e="${ENVELOPE}"/>`, fault: 'Client: SOAP body not found' },
    { what: 'empty Body', target: bench, body: envelope(''), fault: 'Client: No function specified' },
    { what: 'Body in another namespace', target: bench, body: '<E><Body xmlns="urn:x"><Login/></Body></E>',
      fault: 'Client: SOAP body not found' },
    { what: 'lower-case name', target: bench, body: envelope('<login/>'), fault: 'Client: This Function Not Found' },
    { what: 'entity declaration', target: bench,
      body: `<!DOCTYPE e [<!ENTITY x SYSTEM "file:///etc/passwd">]>${envelope('<Login><login>&x;</login></Login>')}`,
      fault: 'Client: Document type declarations are not accepted' },
    { what: 'service off', target: disabled, body: 'not xml',
      fault: `Server: ${DISABLED}` },
    { what: 'service off, a good request', target: disabled,
      body: envelope('<Login><login>alice</login><password>alice-Pass1</password></Login>'),
      fault: `Server: ${DISABLED}` },
    ...WRITE_OPERATIONS.map((op) => ({ what: `${op} read-only`, target: readOnly, body: envelope(`<${op}/>`),
      fault: 'Client: This Function Not Found' })),
    // No session is asked for, and no right, since there is no user to ask
    // about; this bench has no database, which the fault says, followed by
    // the client library's reason.
    { what: 'GetACL without session checks', target: readOnly, body: envelope('<GetACL><ID>3</ID></GetACL>'),
      fault: 'Server: The database is not reachable: ', prefix: true },
  ];
  for (const c of cases) {
    const answer = await post(c.target, c.body);
    assert.match(answer.type, /^text\/xml/, c.what);
    const text = fault(answer.text);
    assert.strictEqual(c.prefix ? text.slice(0, c.fault.length) : text, c.fault, `${c.what}: ${answer.text}`);
  }
});

test('the read-only description lists the ten reading operations in their order', async () => {
  const text = await (await fetchClosing(readOnly.url('page=wsdl'))).text();
  const portType = text.slice(text.indexOf('<wsdl:portType'), text.indexOf('</wsdl:portType>'));
  const names = [...portType.matchAll(/<wsdl:operation name="(\w+)"/g)].map((m) => m[1]);
  assert.deepStrictEqual(names, READ_OPERATIONS);
});

test('the description is served when the service is off', async () => {
  const text = await (await fetchClosing(disabled.url('page=wsdl'))).text();
  assert.match(text, /<wsdl:operation name="Login">/);
});
