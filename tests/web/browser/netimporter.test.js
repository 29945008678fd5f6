'use strict';
// The network import page in the browser: a CSV file chosen and sent by the
// Import button becomes a network list, and sending it again replaces the
// list's entries under the same id.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, errors } = require('./bench');

const WRITER = { login: 'writer', password: 'write-Pass1', cmds: '*' };
// A name that would be markup if it were not written as text.
const NAME = 'nets <i>x</i>';
const CSV = '1.2.3.0/24, One Network, include\r\n1.2.3.4/32, Another Network, exclude\r\n1.1.1.1/32, A Host\r\n';

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [WRITER] }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

async function importFile(page, name, bytes) {
  await page.fill('#import_name', name);
  await page.setInputFiles('#import_file', { name: 'nets.csv', mimeType: 'text/csv', buffer: Buffer.from(bytes) });
  await Promise.all([page.waitForNavigation(), page.click('#import_submit')]);
}

test('an uploaded file becomes a network list and replaces it when sent again', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url('page=netimporter'));
    await submitLogin(page, WRITER.login, WRITER.password);
    await importFile(page, NAME, CSV);
    assert.strictEqual(await errors(page), '');
    const id = bench.query(`SELECT id FROM lists WHERE mName = 'nets <i>x</i>' AND mListType = 1`);
    assert.match(id, /^\d+$/);
    assert.strictEqual(await page.innerText('h3#heading'), 'The following network was created:');
    const link = page.locator(`a[href$="page=editnetwork&aclid=${id}"]`);
    assert.strictEqual(await link.innerText(), NAME);
    assert.strictEqual(await page.inputValue('#import_name'), '');

    await importFile(page, NAME, '10.0.0.0/8,Ten\n');
    assert.strictEqual(await page.innerText('h3#heading'), 'The following network was modified:');
    assert.strictEqual(await link.innerText(), NAME);
    assert.strictEqual(bench.query(`SELECT count(*) FROM lists WHERE mName = 'nets <i>x</i>'`), '1');

    // A refusal keeps the typed name.
    await importFile(page, NAME, 'nonsense\n');
    assert.ok((await errors(page)).includes('No Network Definitions Found'));
    assert.strictEqual(await page.inputValue('#import_name'), NAME);
  });
});
