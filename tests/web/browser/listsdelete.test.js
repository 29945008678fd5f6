'use strict';
// The deletion of several ACLs in the browser: Select All ticks every box of
// the page (and clears them again), Delete posts the ticked ones, Cancel
// leaves for the ACL index without deleting anything.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, errors } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [EDITOR] }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

function storeACLs(...names) {
  for (const name of names) bench.runProgram(['createlist', name]);
}

function liveACLs() {
  return bench.query("SELECT coalesce(string_agg(mName, ',' ORDER BY mName), '') FROM lists " +
    'WHERE mListType = 0 AND deleted = 0');
}

async function boxes(page) {
  return page.$$eval('#entrylistactionsform input[type=checkbox]', (all) => all.map((box) => box.checked));
}

test('Select All, Delete and Cancel', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database cluster');
  storeACLs('edge-a', 'edge-b', 'edge-c');
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url('page=listsdeletepage'));
    await submitLogin(page, EDITOR.login, EDITOR.password);
    assert.deepStrictEqual(await boxes(page), [false, false, false]);
    await page.click('#selectalllink');
    assert.deepStrictEqual(await boxes(page), [true, true, true]);
    await page.click('#selectalllink');
    assert.deepStrictEqual(await boxes(page), [false, false, false]);

    await page.click('label:has-text("edge-a") input');
    await page.click('label:has-text("edge-c") input');
    await Promise.all([page.waitForNavigation(), page.click('#delete')]);
    assert.strictEqual(await errors(page), '');
    assert.strictEqual(liveACLs(), 'edge-b');
    assert.deepStrictEqual(await boxes(page), [false]);

    await page.click('label:has-text("edge-b") input');
    await Promise.all([page.waitForNavigation(), page.click('#cancellist')]);
    assert.match(page.url(), /page=listspage/);
    assert.strictEqual(liveACLs(), 'edge-b');
  });
});
