'use strict';
// The network pages in the browser: the device tree opening and closing its
// nodes in place and keeping them so in the status daemon, and the group
// editor moving members between its lists and saving them.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, logInAt, navigate, errors, waitFor } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [EDITOR], statusDaemon: true }).start();
  browser = await new WatchedBrowser().start();
  if (bench.databaseCreated) {
    bench.query("INSERT INTO devices (id, mName) VALUES (801, 'Site <A>/r1'), (802, 'Site <A>/r2'), (803, 'core')");
    bench.query("INSERT INTO interfaces (id, mParent, mName, mVirtualDevice) VALUES (811, 801, 'eth0', ''), " +
      "(812, 801, 'eth1', 'vd'), (813, 801, 'eth2', 'vd')");
  }
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

test('tree nodes open and close in place and stay as left', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=tree');
    const folder = 'F_DIV_1_1';
    assert.ok(await page.isVisible(`#closed${folder}`));
    assert.ok(!(await page.isVisible(`#open${folder}`)));
    assert.strictEqual(await page.innerText(`#closed${folder}`), 'Site <A> ');

    // Opening answers at once; the report reaches the daemon in the background.
    const reported = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().includes('page=tree'));
    await page.click(`#toggledivbutton1${folder}`);
    assert.ok(await page.isVisible(`#open${folder}`));
    assert.ok(!(await page.isVisible(`#closed${folder}`)));
    assert.strictEqual(await (await reported).text(), 'Got It!');
    await page.click('#toggledivbutton1DEVICE_DIV_801');
    assert.ok(await page.isVisible('a[title="Virtual Device"] >> text=vd'));
    assert.strictEqual(await page.locator('a[title="Interface Setup"] >> text=eth1').count(), 1);

    await waitFor('the open nodes kept', 10000, async () => {
      // Not a reload: that would post the login again and start a new session.
      await page.goto(bench.url('page=tree'));
      return (await page.isVisible(`#open${folder}`)) && (await page.isVisible('#openDEVICE_DIV_801'));
    });
    await page.click(`#toggledivbutton2${folder}`);
    assert.ok(await page.isVisible(`#closed${folder}`));
    await waitFor('the closed folder kept', 10000, async () => {
      await page.goto(bench.url('page=tree'));
      return page.isVisible(`#closed${folder}`);
    });
    assert.strictEqual(await errors(page), '');
  });
});

// The option values of a select.
async function options(page, name) {
  return page.$$eval(`select[name="${name}"] option`, (all) => all.map((option) => option.textContent));
}

test('the group editor moves members between its lists and saves them', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=groupspage');
    await page.click('#newitembutton');
    await page.fill('#newName', 'edge <routers>');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    await page.waitForURL(/page=editgroup&group=\d+$/);
    const id = bench.query("SELECT id FROM groups WHERE mName='edge <routers>'");

    assert.ok(await page.isVisible('select[name="devicenonmembers"]'));
    assert.ok(!(await page.isVisible('select[name="targetnonmembers"]')), 'one tab at a time');
    assert.deepStrictEqual(await options(page, 'devicenonmembers'), ['core', 'Site <A>/r1', 'Site <A>/r2']);
    await page.selectOption('select[name="devicenonmembers"]', ['801', '803']);
    await page.click('#devicetransferleft');
    assert.deepStrictEqual(await options(page, 'devicemembers'), ['core', 'Site <A>/r1']);
    await page.selectOption('select[name="devicemembers"]', '803');
    await page.click('#devicetransferright');

    await page.click('#maintab a[rel="table2"]');
    assert.ok(!(await page.isVisible('select[name="devicenonmembers"]')));
    await page.click('#targettransferallleft');
    assert.deepStrictEqual(await options(page, 'targetmembers'),
      ['Site <A>/r1 - eth0', 'Site <A>/r1 - eth1', 'Site <A>/r1 - eth2']);
    await navigate(page, () => page.click('#savebutton'));
    await page.waitForURL(/page=groupspage/);
    assert.strictEqual(await errors(page), '');
    assert.strictEqual(bench.query(`SELECT string_agg(child::text, ',' ORDER BY child) FROM group_device WHERE parent=${id}`), '801');
    assert.strictEqual(bench.query(`SELECT string_agg(child::text, ',' ORDER BY child) FROM group_interface WHERE parent=${id}`),
      '811,812,813');

    // The stored members come back in the editor's lists.
    await navigate(page, () => page.click(`a[href$="group=${id}"]`));
    assert.deepStrictEqual(await options(page, 'devicemembers'), ['Site <A>/r1']);
    await navigate(page, () => page.click('#delete'));
    await page.waitForURL(/page=groupspage/);
    assert.strictEqual(bench.query(`SELECT count(*) FROM groups WHERE id=${id}`), '0');
  });
});

test('the viewer links of a prompted device open and close their credential popups', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  bench.query('UPDATE devices SET mAuthType=2, mType=0 WHERE id=801');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, EDITOR, 'page=virtualdevicepage&device=801&target=812');
    for (const [open, layer, cancel] of [
      ['viewcurrentconfigbutton', 'promptcreddiv', 'hidepromptcreddiv'],
      ['viewcountersbutton', 'promptcreddivcounters', 'hidepromptcreddivcounters'],
    ]) {
      assert.ok(!(await page.isVisible(`#${layer}`)), `${layer} starts hidden`);
      await page.click(`#${open}`);
      assert.ok(await page.isVisible(`#${layer}`));
      assert.strictEqual(await page.inputValue(`#${layer} input[name="promptDevicePassword"]`), '');
      await page.click(`#${cancel}`);
      assert.ok(!(await page.isVisible(`#${layer}`)));
    }
    assert.strictEqual(await errors(page), '');
  });
});
