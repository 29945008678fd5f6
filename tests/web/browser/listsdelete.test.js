'use strict';
// The deletion of several ACLs in the browser: Select All ticks every box of
// the page (and clears them again), Delete posts the ticked ones, Cancel
// leaves for the ACL index without deleting anything.
const assert = require('node:assert');
const { test } = require('node:test');
const { withPage, submitLogin, errors, benchForFile } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };

const fixture = benchForFile({ users: [EDITOR] });

function storeACLs(...names) {
  for (const name of names) fixture.bench.runProgram(['createlist', name]);
}

function liveACLs() {
  return fixture.bench.query("SELECT coalesce(string_agg(mName, ',' ORDER BY mName), '') FROM lists " +
    'WHERE mListType = 0 AND deleted = 0');
}

async function boxes(page) {
  return page.$$eval('#entrylistactionsform input[type=checkbox]', (all) => all.map((box) => box.checked));
}

test('Select All, Delete and Cancel', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  storeACLs('edge-a', 'edge-b', 'edge-c');
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await page.goto(fixture.bench.url('page=listsdeletepage'));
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
