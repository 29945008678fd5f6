'use strict';
// The change tracking pages in the browser, on the test cluster's database:
// a tracker made from the device chooser, listed with its names as text,
// opened and deleted; and a reader who sees the form but cannot save it.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, errors } = require('./bench');

const WRITER = { login: 'writer', password: 'write-Pass1', cmds: '*' };
const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };
const DEVICE = { id: '7', name: 'edge <b>' };
// Names that would be markup if they were not written as text.
const LIST_NAME = 'copy <i>x</i> & "q"';
const REMOTE_NAME = "edge_'a'<br>";

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [WRITER, READER] }).start();
  browser = await new WatchedBrowser().start();
  if (bench.databaseCreated) {
    bench.query(`INSERT INTO devices (id, mName, mTrackerInterval) VALUES (${DEVICE.id}, 'edge <b>', '30 min')`);
  }
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

async function logIn(page, user, query) {
  await page.goto(bench.url(query));
  await submitLogin(page, user.login, user.password);
}

async function shown(page, selector) {
  return page.$eval(selector, (element) => getComputedStyle(element).display !== 'none');
}

async function tableCells(page) {
  return page.$$eval('tr.even > td, tr.odd > td', (cells) => cells.map((cell) => cell.textContent));
}

test('a tracker is made from the chooser, listed as text and deleted', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, WRITER, 'page=tracker');
    assert.deepStrictEqual(await tableCells(page), []);
    // Both handles open the chooser; its Cancel closes it.
    for (const opener of ['#newitembutton', '#newitemlink']) {
      assert.strictEqual(await shown(page, '#devicelistdiv'), false, opener);
      await page.click(opener);
      assert.strictEqual(await shown(page, '#devicelistdiv'), true, opener);
      await page.click('#devicelistdivcancel');
    }
    await page.click('#newitembutton');
    await page.selectOption('#device', DEVICE.id);
    await Promise.all([page.waitForNavigation(), page.click('#trackerdeviceform input[type=submit]')]);
    assert.strictEqual(await page.innerText('h1'), 'Add New Change Tracker');
    assert.strictEqual(await page.inputValue('#mListName'), '*Enter New ACL Name*');
    // Entering the field clears the prompt; a typed name stays.
    await page.click('#mListName');
    assert.strictEqual(await page.inputValue('#mListName'), '');
    await page.fill('#mListName', LIST_NAME);
    await page.fill('#mRemoteName', REMOTE_NAME);
    await Promise.all([page.waitForURL(/page=editdevice&device=7$/), page.click('#savebutton')]);

    await page.goto(bench.url('page=tracker'));
    // The last column, why the device could not be reached, is empty while it is.
    assert.deepStrictEqual(await tableCells(page), [LIST_NAME, REMOTE_NAME, DEVICE.name, '']);
    // Checks that failed in a row say so there, with the last reason, as text.
    const reason = 'ssh: connect to host 192.0.2.7 port 22: Connection timed out <b>';
    bench.query(`UPDATE devices SET mTrackerFailures = 2, mTrackerError = '${reason}' WHERE id = ${DEVICE.id}`);
    await page.reload();
    assert.deepStrictEqual(await tableCells(page),
      [LIST_NAME, REMOTE_NAME, DEVICE.name, `The last 2 checks failed: ${reason}`]);
    bench.query(`UPDATE devices SET mTrackerFailures = 0, mTrackerError = '' WHERE id = ${DEVICE.id}`);
    await Promise.all([page.waitForNavigation(), page.click('tr.even > td > a >> nth=0')]);
    // The heading is cut to 50 characters.
    assert.ok((await page.innerText('h1')).startsWith(`Change Tracker Setup: ${LIST_NAME} is `));
    assert.strictEqual(await page.inputValue('#mRemoteName'), REMOTE_NAME);
    page.once('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForURL(/page=tracker$/), page.click('#delete')]);
    assert.deepStrictEqual(await tableCells(page), []);
    assert.strictEqual(bench.query("SELECT count(*) FROM lists WHERE mName = 'copy <i>x</i> & \"q\"'"), '1');
  });
});

test('a reader sees the new tracker form and is refused its save', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, READER, `page=edittracker&device=${DEVICE.id}`);
    assert.strictEqual(await page.innerText('h1'), 'Add New Change Tracker');
    await page.fill('#mListName', 'refused');
    await page.fill('#mRemoteName', 'edge_a');
    await Promise.all([page.waitForNavigation(), page.click('#savebutton')]);
    assert.strictEqual(await errors(page), 'Administratively denied: Please contact your System Administrator.');
    assert.strictEqual(bench.query("SELECT count(*) FROM trackers WHERE mRemoteList = 'edge_a'"), '0');
  });
});
