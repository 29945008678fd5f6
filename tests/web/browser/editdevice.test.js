'use strict';
// The device editor in the browser: a new device saved from the form, the
// masked password fields (typing replaces the mask, an untouched mask keeps
// the stored password), the parts the script shows by type and mode, the
// virtual-device popup, and the configuration viewer it leads to, which
// polls its read, shows the outcome and downloads it.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, logInAt, navigate, errors, waitFor, benchForFile } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };
const WAIT_MS = 30000;

const fixture = benchForFile({ users: [EDITOR] });

function stored(column, name) {
  return fixture.bench.query(`SELECT ${column} FROM devices WHERE mName = '${name}'`);
}

test('a device is created, its password kept behind the mask and replaced when typed', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database');
  const { bench, browser } = fixture;
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=editdevice');
    assert.strictEqual(await page.inputValue('#mPassword'), '*****');
    await page.fill('#folder', 'lab');
    await page.fill('#mName', 'edge <1>');
    await page.fill('#mAddress', '127.0.0.1');
    await page.fill('#mLoginName', 'oper');
    await page.click('#mPassword');
    await page.keyboard.type('first-Pass');
    assert.strictEqual(await page.inputValue('#mPassword'), 'first-Pass', 'typing replaces the mask');
    await navigate(page, () => page.click('#savebutton'));
    assert.ok((await page.textContent('body')).includes('Record Saved'));
    assert.strictEqual(await page.inputValue('#mPassword'), '*****');
    assert.strictEqual(await page.inputValue('#mName'), 'edge <1>');
    const id = stored('id', 'lab/edge <1>');
    assert.match(id, /^\d+$/);

    // Saved again with the mask: the page still never shows the password.
    await page.fill('#trackerInterval', '2 hours');
    await navigate(page, () => page.click('#savebutton'));
    assert.strictEqual(stored('mTrackerInterval', 'lab/edge <1>'), '2 hours');
    assert.ok(!(await page.content()).includes('first-Pass'));

    // The credential fields show only for stored credentials; the iptables
    // note only for iptables.
    assert.ok(await page.isVisible('#mLoginName'));
    await page.check('#authtypeglobal');
    assert.ok(!(await page.isVisible('#mLoginName')));
    await page.check('#authtypestatic');
    assert.ok(await page.isVisible('#mLoginName'));
    assert.ok(!(await page.isVisible('#iptablesInfo')));
    await page.selectOption('#mType', '11');
    assert.ok(await page.isVisible('#iptablesInfo'));
    await page.selectOption('#mType', '0');

    // The virtual-device popup opens from its anchor and closes on Cancel.
    assert.ok(!(await page.isVisible('#addvirdevdiv')));
    await page.click('#addvirtualdevicebutton');
    assert.ok(await page.isVisible('#addvirdevdiv input[name="virtualdevice"]'));
    await page.click('#addvirdevdivcancel');
    assert.ok(!(await page.isVisible('#addvirdevdiv')));
    assert.strictEqual(await errors(page), '');
  });
});

test('a description too long or blank is refused in the page\'s words, the form keeping what was typed', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database');
  const { bench, browser } = fixture;
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=editdevice');
    const cases = [
      { name: 'd'.repeat(300), message: 'Description is longer than 256 characters' },
      { name: '   ', message: 'Description must not be empty' },
    ];
    for (const c of cases) {
      await page.fill('#mName', c.name);
      await page.fill('#mAddress', '127.0.0.2');
      await page.fill('#mLoginName', 'kept-login');
      await navigate(page, () => page.click('#savebutton'));
      assert.strictEqual(await errors(page), c.message);
      assert.doesNotMatch(await page.textContent('body'), /Insert failed|character varying/);
      assert.strictEqual(await page.inputValue('#mName'), c.name);
      assert.strictEqual(await page.inputValue('#mAddress'), '127.0.0.2');
      assert.strictEqual(await page.inputValue('#mLoginName'), 'kept-login');
    }
    assert.strictEqual(fixture.bench.query("SELECT count(*) FROM devices WHERE mAddress = '127.0.0.2'"), '0');
  });
});

test('the configuration viewer polls its read, shows the outcome and downloads it', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database');
  const { bench, browser } = fixture;
  // A device on loopback where no device answers: the read fails at once.
  bench.query("INSERT INTO devices (id, mName, mAddress, mType, mProto) VALUES (901, 'viewed', '127.0.0.1', 0, 0)");
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=editdevice&device=901');
    await navigate(page, () => page.click('text=View Current Device Configuration'));
    assert.ok((await page.textContent('#navbar-current')).includes('Device Configuration for viewed'));
    await waitFor('the read to end', WAIT_MS, async () => (await page.locator('.scrollbox pre').count()) === 1);
    const shown = await page.textContent('.scrollbox pre');
    assert.ok(shown.startsWith('Failed to load data from device'), shown);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('text=Download Text File')]);
    assert.strictEqual(download.suggestedFilename(), 'config.txt');
    const chunks = [];
    for await (const chunk of await download.createReadStream()) chunks.push(chunk);
    // The page's text has its line ends made plain by the browser's parser.
    assert.strictEqual(Buffer.concat(chunks).toString().replace(/\r\n/g, '\n'), shown);
    assert.strictEqual(await errors(page), '');
  });
});

// The read comes through a poll whose length the server counts in bytes: a
// configuration and a device name with letters of two, three and four bytes
// show whole. The dummy device reads back the file its deployments write.
test('a configuration beyond ASCII is shown whole by the viewer', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database');
  const { bench, browser } = fixture;
  bench.query("INSERT INTO devices (id, mName, mType) VALUES (903, 'lab-Zürich-Ω', 7)");
  const config = 'remark Zürich web servers Ω\npermit tcp any host 10.0.0.1 eq 80\nremark 東京 𝄞 end';
  const file = path.join(bench.base, 'tmp', 'dummyConfig903');
  fs.writeFileSync(file, `${config}\n`);
  fs.chownSync(file, bench.web.uid, bench.web.gid);
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=config&device=903');
    assert.ok((await page.textContent('#navbar-current')).includes('Device Configuration for lab-Zürich-Ω'));
    await waitFor('the read to end', WAIT_MS, async () => (await page.locator('.scrollbox pre').count()) === 1);
    assert.strictEqual((await page.textContent('.scrollbox pre')).trim(), config);
    assert.doesNotMatch(await page.innerText('body'), /!##!|##!/);
  });
});

test('credentials typed at the prompt go out with the first request only', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database');
  const { bench, browser } = fixture;
  const typed = 'typed-Secret-77';
  bench.query("INSERT INTO devices (id, mName, mAddress, mType, mProto, mAuthType) VALUES (902, 'prompted', '127.0.0.1', 0, 0, 2)");
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=editdevice&device=902');
    const carriers = [];
    page.on('request', (request) => {
      if (`${request.url()} ${request.postData() || ''}`.includes(typed)) carriers.push(request.url());
    });
    assert.ok(!(await page.isVisible('#promptcreddiv')));
    await page.click('#viewcurrentconfigbutton');
    await page.fill('#promptcreddiv input[name="promptDevicePassword"]', typed);
    await navigate(page, () => page.click('#viewconfig'));
    await waitFor('the read to end', WAIT_MS, async () => (await page.locator('.scrollbox pre').count()) === 1);
    assert.strictEqual(carriers.length, 1, carriers.join(' '));
    assert.match(carriers[0], /page=config/);
    assert.ok(!(await page.content()).includes(typed));
    assert.strictEqual(bench.query('SELECT mLoginName FROM devices WHERE id=902'), '');
    assert.strictEqual(await errors(page), '');
  });
});
