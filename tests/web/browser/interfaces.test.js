'use strict';
// The interface pages in the browser: the setup page's form by device kind,
// Apply, Save Advanced and Delete, the zone-pair editor, a deployment from
// the page with its comment reaching the log table; the interfaces page's
// ticks, "Synchronize Selected" with its warnings, and the live cells.
const assert = require('node:assert');
const { test } = require('node:test');
const { benchForFile, withPage, logInAt, navigate, errors, waitFor } = require('./bench');

const OPERATOR = { login: 'operator', password: 'oper-Pass1', cmds: '*' };
// May change devices but not deploy to them.
const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: 'read device,write device,read acl' };
const fixture = benchForFile({ users: [OPERATOR, EDITOR], statusDaemon: true });

// Devices of the kinds the tests need: Cisco IOS, Netscreen, the dummy
// device (which deploys without a network) and one that asks for
// credentials at each deployment.
function addDevices(bench) {
  if (bench.devicesAdded) return;
  bench.query("INSERT INTO devices (id, mName, mType, mAuthType) VALUES (901, 'edge', 0, 0), (902, 'ns', 4, 0), " +
    "(903, 'dummy', 7, 0), (904, 'asks', 0, 2), (905, 'hC-dummy-Zürich-Ω', 7, 0)");
  bench.devicesAdded = true;
}

// The requests the page posts to a page, by their action.
function recordPosts(page, name) {
  const posts = [];
  page.on('request', (request) => {
    if (request.method() !== 'POST' || !request.url().includes(`page=${name}`)) return;
    const action = /(?:^|&)action=([^&]*)/.exec(request.postData() || '');
    if (action) posts.push(`${decodeURIComponent(action[1])} ${new URL(request.url()).searchParams.get('target')}`);
  });
  return posts;
}

test('the setup page creates, edits and deletes an interface', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  addDevices(bench);
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, OPERATOR, 'page=edittarget&device=901');
    assert.match(await page.innerText('body'), /Add New Interface/);
    assert.ok(!(await page.isVisible('#delete')), 'nothing to delete yet');
    await page.fill('#mName', 'wan <1>');
    await page.fill('#mFilters', 'in_a,in_b');
    await page.fill('#mInterfaces', 'Gi0/1');
    await page.check('input[name="mDirection"][value="Outbound"]');
    await page.check('#mV6Flag');
    await page.uncheck('#mRemarksFlag');
    await page.fill('#mScript', 'post.sh');
    await page.click('#Apply');
    // The new interface's own page, which the answer leads to.
    await page.waitForURL(/page=edittarget&device=901&target=\d+$/);
    const id = bench.query("SELECT id FROM interfaces WHERE mName='wan <1>'");
    assert.match(page.url(), new RegExp(`target=${id}$`));
    assert.strictEqual(bench.query(`SELECT mFilternames || '|' || mInterfacenames || '|' || mDirection || '|' || ` +
      `mV6Flag || '|' || mRemarksFlag || '|' || mScript FROM interfaces WHERE id=${id}`), 'in_a,in_b|Gi0/1|1|1|0|post.sh');

    // The polled section shows the state and the deployment control.
    await page.waitForSelector('#synccmddisp');
    // Its click is bound once the document has loaded.
    await page.waitForLoadState('load');
    assert.match(await page.innerText('#rptable'), /Interface NOT synchronized/);

    await page.click('#AdvancedButton');
    await page.fill('#advdata', 'mtu=1400');
    await navigate(page, () => page.click('input[value="Save Advanced"]'));
    assert.match(await page.innerText('body'), /Advanced Settings Saved/);
    assert.strictEqual(bench.query(`SELECT position('mtu=1400' in mAdvanced) > 0 FROM interfaces WHERE id=${id}`), 't');

    // A new interface starts with this user's last choices.
    await page.goto(bench.url('page=edittarget&device=901'));
    assert.ok(await page.isChecked('input[name="mDirection"][value="Outbound"]'));
    assert.ok(await page.isChecked('#mV6Flag'));

    await page.goto(bench.url(`page=edittarget&device=901&target=${id}`));
    await page.click('#delete');
    await page.waitForURL(/page=editdevice&device=901$/);
    assert.strictEqual(bench.query(`SELECT count(*) FROM interfaces WHERE id=${id}`), '0');
    assert.strictEqual(await errors(page), '');
  });
});

test('the Netscreen zone pairs are edited one a line', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  addDevices(bench);
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, OPERATOR, 'page=edittarget&device=902');
    assert.match(await page.innerText('label[for="mInterfaces"]'), /FROMZONE:TOZONE/);
    assert.ok(!(await page.isVisible('input[name="mDirection"]')));
    await page.fill('#mInterfaces', 'e1,e2;e3');
    await page.click('#showinterfacelist');
    assert.ok(await page.isVisible('#inamediv'));
    assert.strictEqual(await page.inputValue('#inamelist'), 'e1\ne2\ne3');
    await page.fill('#inamelist', 'trust:untrust\ndmz:untrust');
    await page.click('#saveinterfacelist');
    assert.ok(!(await page.isVisible('#inamediv')));
    assert.strictEqual(await page.inputValue('#mInterfaces'), 'trust:untrust;dmz:untrust');
  });
});

test('a deployment from the setup page reaches the log table with its comment', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  addDevices(bench);
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, OPERATOR, 'page=edittarget&device=903');
    await page.fill('#mName', 'lab');
    await page.click('#Apply');
    await page.waitForURL(/target=\d+$/);
    const posts = recordPosts(page, 'edittarget');
    await page.click('#synccmddisp');
    // The form opens once the page has the deployment's warnings.
    await page.waitForSelector('#promptcreddiv', { state: 'visible' });
    assert.ok(!(await page.isVisible('#promptDevicePassword')), 'stored credentials: no prompt');
    await page.fill('#note', 'change <42>');
    await page.click('#syncit');
    // The list is empty, so the device refuses it: the row ends failed.
    await waitFor('the deployment row', 30000, async () => /Failed/.test(await page.innerText('#rptable')));
    const row = await page.innerText('#rptable tr.even');
    assert.match(row, /change <42>/);
    assert.match(row, /operator/);
    assert.deepStrictEqual(posts.map((p) => p.split(' ')[0]), ['SyncWarnings', 'Synchronize']);
    await page.click('#detailsbutton0');
    assert.match(await page.innerText('#detailsdivcontent'), /Comment: change <42>/);
    await page.click('#closeDetails');
    assert.ok(!(await page.isVisible('#detailsdiv')));
  });
});

// The live rows of the deployment are counted in bytes by the server and
// read so by the page: a name and comment beyond ASCII show whole, with
// nothing of the update stream left over.
test('a deployment of a device with a non-ASCII name shows its comment whole', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  addDevices(bench);
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, OPERATOR, 'page=edittarget&device=905');
    await page.fill('#mName', 'lab Ω');
    await page.click('#Apply');
    await page.waitForURL(/target=\d+/);
    await page.click('#synccmddisp');
    await page.fill('#note', 'first sync Zürich Ω');
    await page.click('#syncit');
    await waitFor('the deployment row', 30000, async () => /Failed|Success/.test(await page.innerText('#rptable')));
    // The table cuts long cells; the details hold the whole comment.
    assert.match(await page.innerText('#rptable'), /hC-dummy-Zü.*lab Ω.*first sync Z/s);
    assert.doesNotMatch(await page.innerText('body'), /!##!|##!/);
    await page.click('#detailsbutton0');
    assert.match(await page.innerText('#detailsdivcontent'), /Comment: first sync Zürich Ω/);
  });
});

test('a refused deployment request answers a message the page shows', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  addDevices(bench);
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=edittarget&device=903');
    await page.fill('#mName', 'refused');
    await page.click('#Apply');
    await page.waitForURL(/target=\d+$/);
    const shown = [];
    page.on('dialog', async (dialog) => {
      shown.push(dialog.message());
      await dialog.dismiss();
    });
    await page.click('#synccmddisp');
    await page.fill('#note', 'not mine');
    await page.click('#syncit');
    await waitFor('the refusal', 15000, async () => shown.length > 0);
    assert.deepStrictEqual(shown, ['Permission Denied: you may not synchronize this device']);
    assert.strictEqual(bench.query("SELECT count(*) FROM deploy_log WHERE mNote = 'not mine'"), '0');
  });
});

test('a device that asks for credentials gets them in the deployment prompt', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  addDevices(bench);
  bench.query("INSERT INTO interfaces (id, mParent, mName, mVirtualDevice) VALUES (941, 904, 'asked', '')");
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, OPERATOR, 'page=edittarget&device=904&target=941');
    await page.waitForSelector('#synccmddisp');
    // Its click is bound once the document has loaded.
    await page.waitForLoadState('load');
    await page.click('#synccmddisp');
    await page.waitForSelector('#promptcreddiv', { state: 'visible' });
    assert.strictEqual(await page.inputValue('#promptDeviceLoginName'), 'operator');
    assert.ok(await page.isVisible('#promptDevicePassword'));
    assert.ok(await page.isVisible('#promptDeviceEnable'));
    await page.click('#hidepromptcreddiv');
    assert.ok(!(await page.isVisible('#promptcreddiv')));
  });
});

test('the interfaces page keeps ticks and deploys the selection one interface at a time', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  addDevices(bench);
  // An imported list of a past date that the warned interface's list uses.
  bench.query("INSERT INTO lists (id, mName, mMtime, deleted, mImportFilename) VALUES (951, 'old', 1, 0, 'acl-2001-02-03.txt')");
  bench.query("INSERT INTO lists (id, mName, mMtime, deleted, mDependencies) VALUES " +
    "(952, 'uses old', 1, 0, encode(convert_to('951', 'UTF8'), 'base64'))");
  bench.query("INSERT INTO interfaces (id, mParent, mName, mVirtualDevice, mList) VALUES " +
    "(961, 903, 'a-plain', '', NULL), (962, 903, 'b-warned', '', 952), (963, 904, 'c-asks', '', NULL)");
  await withPage(t, bench, browser, async (page) => {
    const dialogs = [];
    page.on('dialog', async (dialog) => {
      dialogs.push(dialog.message());
      await dialog.accept();
    });
    const posts = recordPosts(page, 'interfacepage');
    await logInAt(page, bench, OPERATOR, 'page=interfacepage');
    // The live cells: a device that asks for credentials cannot be deployed from here.
    await waitFor('the status cells', 20000, async () => (await page.innerText('#msg961')) !== 'Checking...');
    assert.strictEqual((await page.innerText('#tgt963')).trim(), '--');
    assert.strictEqual(await page.locator('#check963').count(), 0);
    assert.ok(await page.isVisible('#quicksync961'));

    await page.click('#syncselectedbutton');
    await page.click('#syncbutton');
    await waitFor('the empty selection note', 10000, async () => dialogs.length === 1);
    assert.strictEqual(dialogs[0], 'No Interfaces Are Selected');

    const stored = page.waitForResponse((r) => r.url().includes('page=select'));
    await page.check('#check961');
    await stored;
    const second = page.waitForResponse((r) => r.url().includes('page=select'));
    await page.check('#check962');
    await second;
    // One interface a page: the ticked one is still ticked on its own page.
    let found = false;
    for (let offset = 0; offset < 10 && !found; ++offset) {
      await page.goto(bench.url(`page=interfacepage&perpage=1&offset=${offset}`));
      found = (await page.locator('#check962').count()) === 1;
    }
    assert.ok(found && (await page.isChecked('#check962')), 'kept on another page');
    // Back to the usual page size, which the user's settings keep.
    await page.goto(bench.url('page=interfacepage&perpage=20'));
    assert.ok(await page.isChecked('#check961'), 'kept over a reload');

    posts.length = 0;
    await page.click('#syncselectedbutton');
    await page.fill('#note', 'nightly');
    await page.click('#syncbutton');
    await waitFor('both deployments', 30000, async () => posts.length === 3 &&
      bench.query("SELECT count(*) FROM deploy_log WHERE mNote='nightly' AND mResult<>2") === '2');
    assert.match(dialogs[1], /does not match today's date/);
    assert.deepStrictEqual(posts.sort(), ['SyncWarnings -1', 'Synchronize 961', 'Synchronize 962']);
  });
});
