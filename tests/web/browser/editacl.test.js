'use strict';
// The ACL editor in the browser, served by the status daemon from its cache:
// entries added, edited, excepted and deleted through the popups and links,
// rows dragged into a new order, the list's Apply, Save, Cancel and Save
// Copy, errors of the entry form, and the advanced search's matches.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, errors } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [EDITOR], statusDaemon: true }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

function newList(name) {
  bench.runProgram(['createlist', name]);
  return bench.query(`SELECT id FROM lists WHERE mName = '${name}' AND deleted = 0`);
}

async function navigate(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

// Save and Cancel answer with a page that refreshes to the list of lists: a
// navigation begun before the refresh lands would be cut short by it.
async function leaveEditor(page, button) {
  await navigate(page, () => page.click(button));
  await page.waitForURL(/page=listspage$/);
}

async function openEditor(page, id) {
  await page.goto(bench.url('page=listspage'));
  if (await page.locator('#loginf').count()) await submitLogin(page, EDITOR.login, EDITOR.password);
  await page.goto(bench.url(`page=editacl&aclid=${id}`));
  await page.waitForSelector('#AppendNewEntryButton');
}

// The texts of the shown entries, without their numbers.
async function shown(page) {
  return page.$$eval('#entrylist a[href*="action=editace"]', (links) =>
    links.map((link) => link.textContent.replace(/^\d+ /, '')));
}

// The stored entries' source addresses, in order, as the program exports
// them from the database.
function stored(id) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'editacl-'));
  const file = path.join(folder, 'list.csv');
  bench.runProgram(['csv', String(id), file]);
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  fs.rmSync(folder, { recursive: true, force: true });
  return lines.map((line) => (/(\d+\.\d+\.\d+\.\d+)/.exec(line) || [])[1]).filter(Boolean);
}

async function append(page, source, fields = {}) {
  await page.click('#AppendNewEntryButton');
  const form = page.locator('#editacediv form');
  await form.locator('select[name=mProto]').selectOption(fields.proto || '6');
  await form.locator('input[name=mCustSourceAddr]').fill(source);
  if (fields.port) await form.locator('input[name=mCustTargetPort]').fill(fields.port);
  await navigate(page, () => form.locator('#saveentry').click());
}

test('entries are appended, edited, excepted, deleted and dragged, then saved', async (t) => {
  const id = newList('browser edge');
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    assert.ok(await page.$eval('#savelist', (button) => button.disabled), 'nothing to save yet');
    await append(page, '10.0.0.1', { port: '80' });
    await append(page, '10.0.0.2');
    await append(page, '10.0.0.3');
    assert.strictEqual((await shown(page)).length, 3);
    assert.ok(!(await page.$eval('#savelist', (button) => button.disabled)), 'unsaved changes can be saved');

    // A bad address is named in the error box and adds nothing.
    await append(page, '10.0.0.300');
    assert.match(await errors(page), /Unable to process Source Address and Mask: 10\.0\.0\.300/);
    assert.strictEqual((await shown(page)).length, 3);

    // Edit the second entry: its popup opens with the page.
    await navigate(page, () => page.click('#entrylist a[href*="entry=1&"][href*="action=editace"]'));
    const edit = page.locator('#editacediv2');
    await edit.waitFor({ state: 'visible' });
    await edit.locator('input[name=mCustSourceAddr]').fill('10.0.0.22');
    await navigate(page, () => edit.locator('#saveentry').click());
    assert.match((await shown(page))[1], /10\.0\.0\.22/);

    // An exception below the first rule.
    await navigate(page, () => page.locator('a[title="Add exception below"]').first().click());
    const except = page.locator('#editacediv2');
    await except.waitFor({ state: 'visible' });
    assert.strictEqual(await except.locator('h2').textContent(), 'Add Exception');
    // The form starts from the last entry added; the exception narrows the port only.
    await except.locator('input[name=mCustSourceAddr]').fill('');
    await except.locator('input[name=mCustTargetPort]').fill('8080');
    await navigate(page, () => except.locator('#saveentry').click());
    assert.strictEqual((await shown(page)).length, 4);
    assert.match((await shown(page))[1], /^--Except Destination port .*8080/);

    // Delete the last entry by its link.
    await navigate(page, () => page.locator('a.postlink[href*="action=deleteentry"]').last().click());
    assert.strictEqual((await shown(page)).length, 3);

    // Drag the second rule below... the first rule to the end, then Save.
    const rows = page.locator('#entrylist > li');
    const target = await rows.nth(1).boundingBox();
    await rows.nth(0).dragTo(rows.nth(1), {
      sourcePosition: { x: 3, y: 3 },
      targetPosition: { x: 3, y: Math.max(1, target.height - 2) },
    });
    assert.strictEqual(await page.inputValue('#listorder'), '2|0');
    await navigate(page, () => page.click('#savelist'));
    assert.deepStrictEqual(stored(id), ['10.0.0.22', '10.0.0.1']);
  });
});

test('Apply keeps the editor, Cancel drops unsaved changes, Save Copy opens the copy', async (t) => {
  const id = newList('browser copy');
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    await append(page, '10.0.1.1');
    await navigate(page, () => page.click('#Apply'));
    assert.strictEqual(await errors(page), '');
    assert.ok(await page.$eval('#Apply', (button) => button.disabled), 'applied: nothing left to save');
    assert.deepStrictEqual(stored(id), ['10.0.1.1']);

    await append(page, '10.0.1.2');
    await leaveEditor(page, '#cancellist');
    await openEditor(page, id);
    assert.strictEqual((await shown(page)).length, 1);

    await page.click('#savecopynavbutton');
    await page.locator('#editnamediv').waitFor({ state: 'visible' });
    assert.strictEqual(await page.inputValue('#editnamediv input[name=mName]'), 'Copy of browser copy');
    await navigate(page, () => page.click('#savecopy'));
    const copy = bench.query("SELECT id FROM lists WHERE mName = 'Copy of browser copy'");
    await page.waitForURL(new RegExp(`aclid=${copy}$`));
    assert.strictEqual(bench.query(`SELECT mEvent || '|' || mNote FROM list_log WHERE mList = ${copy}`),
      '0|Copied from browser copy');
    assert.deepStrictEqual(stored(copy), ['10.0.1.1']);
  });
});

test('Match All marks the matching entries and Show Matches Only hides the others', async (t) => {
  const id = newList('browser search');
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    await append(page, '10.0.2.1', { port: '443' });
    await append(page, '10.0.2.2', { port: '22' });
    await leaveEditor(page, '#savelist');
    await page.goto(bench.url(`page=algsearchpage&aclid=${id}&device=-1&target=-1`));
    await page.selectOption('#protocolselect', '6');
    await page.fill('#mCustTargetPort', '443');
    await navigate(page, () => page.click('#search'));
    assert.match(await page.locator('.searchinfo').innerText(), /Advanced Search:/);
    assert.strictEqual(await page.locator('#entrylist a.matched').count(), 1);
    assert.strictEqual((await shown(page)).length, 2);
    await navigate(page, () => page.click('text=Show Matches Only'));
    assert.strictEqual((await shown(page)).length, 1);
    assert.match((await shown(page))[0], /10\.0\.2\.1/);
    await navigate(page, () => page.click('.searchinfo >> text=Clear Search'));
    assert.strictEqual(await page.locator('.searchinfo').count(), 0);
  });
});

test('checked entries are cut and pasted in front of the checked entry of the page', async (t) => {
  const id = newList('browser clipboard');
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    for (const source of ['10.0.3.1', '10.0.3.2', '10.0.3.3']) await append(page, source);
    assert.ok(await page.$eval('#cutace', (button) => button.disabled), 'nothing checked yet');
    // Each click is posted to the selection page at once.
    await Promise.all([page.waitForResponse(/page=select/), page.click('#check0')]);
    assert.ok(!(await page.$eval('#cutace', (button) => button.disabled)));
    await navigate(page, () => page.click('#cutace'));
    assert.strictEqual((await shown(page)).length, 2);
    assert.ok(!(await page.$eval('#pasteace', (button) => button.disabled)), 'the clipboard holds the cut entry');
    await Promise.all([page.waitForResponse(/page=select/), page.click('#check1')]);
    await navigate(page, () => page.click('#pasteace'));
    const entries = await shown(page);
    assert.strictEqual(entries.length, 3);
    assert.match(entries[1], /10\.0\.3\.1/);
    assert.ok(await page.$eval('#check1', (box) => box.checked), 'the pasted entry is selected');
    assert.ok(!(await page.$eval('#check2', (box) => box.checked)));
  });
});

// With more lists than the sub-list popup carries, typing part of a name
// finds a list beyond the first ones, and the list found is inserted.
test('the sub-list chooser finds a list beyond the ones it carries', async (t) => {
  const id = newList('browser chooser');
  const far = newList('zz far away');
  bench.query("INSERT INTO lists (id, mName, mListType, mData, deleted) SELECT nextval('lists_seq'), " +
    "'aa bulk ' || lpad(i::text, 3, '0'), 0, '', 0 FROM generate_series(0, 120) AS i");
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    await page.click('#AppendNewSublistButton');
    const form = page.locator('#insertsublistdiv form');
    const menu = form.locator('select[name=mSublist]');
    assert.strictEqual(await menu.locator('option', { hasText: 'zz far away' }).count(), 0);
    await form.locator('input.listchoicesearch').fill('FAR a');
    await menu.locator('option', { hasText: 'zz far away' }).waitFor({ state: 'attached' });
    assert.deepStrictEqual(await menu.locator('option').allTextContents(), ['(Select List to insert)', 'zz far away']);
    await menu.selectOption(String(far));
    await navigate(page, () => form.locator("input[value='Insert Sublist']").click());
    assert.match(await page.locator('#entrylist').innerText(), /Sublist: zz far away/);
    assert.strictEqual(await errors(page), '');
  });
});

// A post answers with a redirect to an address that asks for nothing, where
// what the post produced stays shown: reloading it, changing the page size
// or going back and forth repeats no action and meets no token error.
test('after a post, reloads, the pager and the back button repeat nothing', async (t) => {
  const id = newList('browser reloads');
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    await append(page, '10.0.4.1');
    const after = new URL(page.url());
    assert.strictEqual(after.searchParams.get('action'), null, page.url());
    assert.match(after.searchParams.get('shown') || '', /^[0-9a-f]{16}$/, page.url());
    assert.deepStrictEqual((await shown(page)).length, 1);

    await page.reload();
    assert.doesNotMatch(await page.content(), /Invalid request token/);
    assert.strictEqual((await shown(page)).length, 1, 'the reload added the entry again');

    // A refused post keeps its message through the redirect and the reload.
    await append(page, '10.0.0.300');
    assert.match(await errors(page), /Unable to process Source Address and Mask: 10\.0\.0\.300/);
    await page.reload();
    assert.match(await errors(page), /Unable to process Source Address and Mask: 10\.0\.0\.300/);

    await navigate(page, () => page.selectOption('#howmany', '50'));
    const resized = new URL(page.url());
    assert.strictEqual(resized.searchParams.get('perpage'), '50');
    for (const item of ['action', 'shown', 'token']) assert.strictEqual(resized.searchParams.get(item), null, page.url());
    assert.doesNotMatch(await page.content(), /Invalid request token/);
    assert.strictEqual(await page.inputValue('#howmany'), '50');
    assert.strictEqual((await shown(page)).length, 1);

    await page.goBack();
    await page.goBack();
    assert.doesNotMatch(await page.content(), /Invalid request token/);
    await page.goForward();
    assert.doesNotMatch(await page.content(), /Invalid request token/);
    assert.strictEqual((await shown(page)).length, 1);
  });
});

// Comment Only turns the rule fields and the expiry off and says so; a remark is never
// carried into the next new entry, whose rule fields are on again.
test('Comment Only turns the rule fields off and is not pre-filled', async (t) => {
  const id = newList('browser remarks');
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    await page.click('#AppendNewEntryButton');
    const form = page.locator('#editacediv form');
    const rule = ['input[name=mCustSourceAddr]', 'input[name=mCustTargetPort]', 'select[name=mProto]',
                  'input[name=mExpirationDate]', 'input[name=mExpirationTime]'];
    await form.locator('#mCommentOnly').check();
    for (const field of rule) assert.ok(await form.locator(field).isDisabled(), `${field} stays on`);
    assert.match(await form.locator('#commentonlynote').innerText(), /rule fields are off/);
    await form.locator('#mName').fill('Zürich web servers');
    await navigate(page, () => form.locator('#saveentry').click());
    assert.strictEqual(await errors(page), '');
    assert.match(await page.locator('#entrylist').innerText(), /Zürich web servers/);

    await page.click('#AppendNewEntryButton');
    const next = page.locator('#editacediv form');
    assert.ok(!(await next.locator('#mCommentOnly').isChecked()), 'Comment Only was carried over');
    for (const field of rule) assert.ok(await next.locator(field).isEnabled(), `${field} stays off`);
    assert.ok(!(await next.locator('#commentonlynote').isVisible()));
  });
});

// A port past 65535 is refused with the field's message, never cut to 65535.
test('a port past 65535 is refused naming the field', async (t) => {
  const id = newList('browser ports');
  await withPage(t, bench, browser, async (page) => {
    await openEditor(page, id);
    await append(page, '10.0.5.1', { port: '70000' });
    assert.match(await errors(page), /Unable to process Destination Port: 70000 \(ports run from 0 to 65535\)/);
    await append(page, '10.0.5.1', { port: '200-100' });
    assert.match(await errors(page), /Unable to process Destination Port: 200-100 \(a range is given from its low/);
    assert.strictEqual((await shown(page)).length, 0);
  });
});
