'use strict';
// The test pages in the browser, on the test cluster's database: test lists
// made and renamed through their popups, a report's members chosen with the
// two-list choosers, and a report run in the background until its results
// replace the loading box, then printed and downloaded. The list editor
// that a new test opens in is another page: its answer is stood in for.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, logInAt, navigate, errors, benchForFile } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };
const WAIT_MS = 20000;

const fixture = benchForFile({ users: [EDITOR] });

// A new report row; answers its id.
function storeReport(name, tests, lists) {
  return fixture.bench.query("INSERT INTO testreport (id, mName, mTests, mLists) VALUES (nextval('testreport_seq'), " +
    `'${name}', '${tests}', '${lists}') RETURNING id`).split('\n')[0];
}

// A stored list of the type holding the rules, made by the program's import.
function storeList(name, type, rules) {
  const file = path.join(fixture.bench.base, `${name.replace(/\W/g, '_')}.cfg`);
  fs.writeFileSync(file, rules.map((rule) => `access-list 101 ${rule}\n`).join(''));
  fixture.bench.runProgram(['import', file, name]);
  const id = fixture.bench.query(`SELECT id FROM lists WHERE mName = '${name}' AND deleted = 0`);
  fixture.bench.query(`UPDATE lists SET mListType = ${type} WHERE id = ${id}`);
  return id;
}

async function options(page, name) {
  return page.$$eval(`select[name="${name}"] option`, (all) => all.map((option) => option.textContent));
}

test('a new test opens in the list editor; the rename popup renames it', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await page.route(/page=editacl/, (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>editor</title>' }));
    await logInAt(page, fixture.bench, EDITOR, 'page=tests');
    await page.click('#newitembutton');
    await page.fill('#newName', 'lab <checks>');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    await page.waitForURL(/page=editacl&aclid=\d+$/, { timeout: WAIT_MS });
    const id = fixture.bench.query("SELECT id FROM lists WHERE mName = 'lab <checks>' AND mListType = 6");
    assert.ok(id && page.url().endsWith(`aclid=${id}`), page.url());

    await page.goto(fixture.bench.url('page=tests'));
    await page.click(`#rename${id}`);
    assert.strictEqual(await page.inputValue('#mName'), 'lab <checks>');
    await page.fill('#mName', "lab's checks");
    await navigate(page, () => page.click('#editnameform input[type=submit]'));
    assert.strictEqual(await errors(page), '');
    assert.ok(await page.locator(`a[href$="aclid=${id}"]`, { hasText: "lab's checks" }).count());
  });
});

test('a new report opens in its editor, whose choosers save the members', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const web = storeList('web test', 6, ['permit tcp host 10.0.0.1 host 10.9.9.9 eq 80']);
  storeList('other test', 6, ['deny ip any any']);
  const edge = storeList('edge <acl>', 0, ['permit ip any any']);
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await logInAt(page, fixture.bench, EDITOR, 'page=testreport');
    await page.click('#newitembutton');
    await page.fill('#newName', 'nightly');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    await page.waitForURL(/page=edittestreport&testreport=\d+$/, { timeout: WAIT_MS });
    const id = fixture.bench.query("SELECT id FROM testreport WHERE mName = 'nightly'");

    assert.deepStrictEqual(await options(page, 'testmembers'), []);
    // Other tests of this file store test lists of their own.
    const ours = (names) => names.filter((name) => name.endsWith(' test'));
    assert.deepStrictEqual(ours(await options(page, 'testnonmembers')), ['other test', 'web test']);
    assert.ok(!(await page.isVisible('select[name="listnonmembers"]')), 'one tab at a time');
    await page.selectOption('select[name="testnonmembers"]', web);
    await page.click('#testtransferleft');
    assert.deepStrictEqual(await options(page, 'testmembers'), ['web test']);
    await page.click('#maintab a[rel="table2"]');
    await page.selectOption('select[name="listnonmembers"]', edge);
    await page.click('#listtransferleft');
    await navigate(page, () => page.click('#savebutton'));
    await page.waitForURL(/page=testreport$/, { timeout: WAIT_MS });
    assert.strictEqual(await errors(page), '');
    assert.strictEqual(fixture.bench.query(`SELECT mTests || '|' || mLists FROM testreport WHERE id = ${id}`),
      `${web}|${edge}`);

    await navigate(page, () => page.click(`a[href$="page=edittestreport&testreport=${id}"]`));
    assert.deepStrictEqual(await options(page, 'testmembers'), ['web test']);
    assert.deepStrictEqual(ours(await options(page, 'testnonmembers')), ['other test']);
  });
});

test('a run replaces the loading box with its results, then prints and downloads them', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const holds = storeList('holds', 6, ['permit tcp host 10.0.0.1 host 10.9.9.9 eq 80']);
  const breaks = storeList('breaks <1>', 6, ['deny tcp host 10.0.0.1 host 10.9.9.9 eq 80']);
  const open = storeList('open & wide', 0, ['permit ip any any']);
  const id = storeReport('run me', `${holds},${breaks}`, open);
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await logInAt(page, fixture.bench, EDITOR, `page=runreport&testreport=${id}`);
    await page.waitForFunction(() => !document.querySelector('#rltable img[alt=Progress]'), null,
      { timeout: WAIT_MS });
    const results = await page.innerText('#rltable');
    assert.match(results, /holds - Passed/);
    assert.match(results, /breaks <1> -\s*Failed/);
    assert.match(results, /In List: open & wide/);
    assert.ok(await page.isVisible('#printreportbutton'));

    const [printed] = await Promise.all([page.context().waitForEvent('page'), page.click('#printreportbutton')]);
    await printed.waitForLoadState();
    assert.match(await printed.innerText('body'), /breaks <1> -\s*Failed/);
    assert.match(printed.url(), /print=yes/);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#downloadreportbutton')]);
    assert.strictEqual(download.suggestedFilename(), 'report.txt');
    const text = fs.readFileSync(await download.path(), 'utf8');
    assert.ok(text.startsWith('<h4>holds - '), text);
    assert.ok(text.includes('In List: <b>open &#38; wide</b>'), text);
  });
});

// The results come through a poll whose length the server counts in bytes:
// names with letters of two, three and four bytes show whole.
test('results naming lists beyond ASCII are shown whole', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const holds = storeList('holds Zürich Ω', 6, ['permit tcp host 10.0.0.1 host 10.9.9.9 eq 80']);
  const breaks = storeList('breaks Straße', 6, ['deny tcp host 10.0.0.1 host 10.9.9.9 eq 80']);
  const open = storeList('open 東京 𝄞', 0, ['permit ip any any']);
  const id = storeReport('run Straße', `${holds},${breaks}`, open);
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await logInAt(page, fixture.bench, EDITOR, `page=runreport&testreport=${id}`);
    await page.waitForFunction(() => !document.querySelector('#rltable img[alt=Progress]'), null,
      { timeout: WAIT_MS });
    const results = await page.innerText('#rltable');
    assert.match(results, /holds Zürich Ω - Passed/);
    assert.match(results, /breaks Straße -\s*Failed/);
    assert.match(results, /In List: open 東京 𝄞/);
    assert.doesNotMatch(await page.innerText('body'), /!##!|##!/);
  });
});

test('a report without tests says so in the loading box', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const id = storeReport('empty', '', '');
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await logInAt(page, fixture.bench, EDITOR, 'page=testreport');
    for (const [query, message] of [[`&testreport=${id}`, 'No Test Lists in report'], ['', 'Invalid TestReport ID']]) {
      await page.goto(fixture.bench.url(`page=runreport${query}`));
      await page.waitForFunction((text) => document.getElementById('rltable').textContent.includes(text), message,
        { timeout: WAIT_MS });
      assert.strictEqual((await page.innerText('#rltable')).trim(), message);
    }
  });
});
