'use strict';
// The import wizard in the browser: a configuration uploaded on the first
// step is offered on the second and imported on the third, with links to
// what was stored; the first step's script enables only the select of the
// chosen target and asks for the login of a device that wants it typed.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, logInAt, navigate, errors, benchForFile } = require('./bench');

const WRITER = { login: 'writer', password: 'write-Pass1', cmds: '*' };
const CONFIG = [
  'hostname r1',
  'object-group network web-servers',
  ' network-object host 10.0.0.5',
  'ip access-list extended inbound',
  ' permit tcp any object-group web-servers eq 80',
  'ip access-list extended out<b>',
  ' permit ip 10.0.0.0 0.255.255.255 any',
  'end',
  ''
].join('\n');

const fixture = benchForFile({ users: [WRITER] });

test('an uploaded configuration is offered, imported and reported', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=importerpage1');
    assert.strictEqual(await page.isVisible('.importintovisible'), true);
    assert.strictEqual(await page.isVisible('#promptcreddiv'), false);
    await page.setInputFiles('#import_file', { name: 'r1.cfg', mimeType: 'text/plain', buffer: Buffer.from(CONFIG) });
    await navigate(page, () => page.click('#importbutton'));

    assert.strictEqual(await errors(page), '');
    assert.strictEqual(await page.isChecked('#ACL0'), false);
    assert.strictEqual(await page.isChecked('#Network0'), true, 'the one group is ticked');
    assert.strictEqual(await page.innerText('label:has(#ACL1)'), 'out<b>');
    await page.check('#ACL0');
    await page.check('#ACL1');
    await navigate(page, () => page.click('input[name=import_submit]'));

    assert.strictEqual(await errors(page), '');
    const id = (name, type) => bench.query(`SELECT id FROM lists WHERE mName = '${name}' AND mListType = ${type}`);
    const links = [
      [`editacl&aclid=${id('inbound', 0)}`, 'inbound'],
      [`editacl&aclid=${id('out<b>', 0)}`, 'out<b>'],
      [`editnetwork&aclid=${id('web-servers', 1)}`, 'web-servers']
    ];
    for (const [address, text] of links) {
      const link = page.locator(`a[href$="page=${address}"]`).first();
      assert.strictEqual(await link.innerText(), text);
    }
    assert.match(await page.innerText('#middle'), /inbound Success/);

    // The kept text went with the import.
    const kept = fs.readdirSync(path.join(bench.base, 'tmp')).filter((name) => name.startsWith('import-'));
    assert.deepStrictEqual(kept, []);
  });
});

// The uploads waiting in the installation's tmp folder.
function uploads(bench) {
  return fs.readdirSync(path.join(bench.base, 'tmp')).filter((name) => name.startsWith('import-'));
}

test('an upload of a wizard left unfinished goes with the logout, named without the session code', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=importerpage1');
    await page.setInputFiles('#import_file', { name: 'r1.cfg', mimeType: 'text/plain', buffer: Buffer.from(CONFIG) });
    await navigate(page, () => page.click('#importbutton'));
    assert.strictEqual(await errors(page), '');
    const session = (await page.context().cookies()).find((c) => c.name === 'session').value;
    const waiting = uploads(bench);
    assert.strictEqual(waiting.length, 1, waiting.join());
    assert.ok(!waiting[0].includes(session), waiting[0]);
    await page.goto(bench.url('page=logoutpage'));
    assert.deepStrictEqual(uploads(bench), []);
  });
});

test('only the chosen target select is sent, and a prompting device asks for its login', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  bench.query("INSERT INTO devices (id, mName, mAuthType) VALUES (900701, 'asks', 2), (900702, 'stores', 0)");
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=importerpage1');
    const disabled = async () =>
      Promise.all(['#target', '#device', '#group'].map((id) => page.isDisabled(id)));
    assert.deepStrictEqual(await disabled(), [true, true, true]);
    await page.check('#importintodevice');
    assert.deepStrictEqual(await disabled(), [true, false, true]);
    await page.check('#importintogroup');
    assert.deepStrictEqual(await disabled(), [true, true, false]);
    await page.check('#importintonamed');
    assert.deepStrictEqual(await disabled(), [true, true, true]);

    assert.strictEqual(await page.inputValue('#promptdevlist'), '900701');
    await page.selectOption('#fromdevice', '900701');
    await page.click('#importbutton');
    assert.strictEqual(await page.isVisible('#promptcreddiv'), true, 'the popup opens instead of sending');
    await page.click('#hidepromptcreddiv');
    assert.strictEqual(await page.isVisible('#promptcreddiv'), false);
  });
});
