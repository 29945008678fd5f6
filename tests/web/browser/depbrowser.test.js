'use strict';
// The dependency browser in the browser, on the test cluster's database:
// the page shows its progress at once, the background run's tables replace
// it through the polls, the filter narrows them, and each name leads to its
// list's editor. The editor is another page: its answer is stood in for.
const assert = require('node:assert');
const { test } = require('node:test');
const { withPage, waitFor, submitLogin, benchForFile } = require('./bench');

const READER = { login: 'reader', password: 'read-Pass1', cmds: '*' };
const WAIT_MS = 20000;

const fixture = benchForFile({ users: [READER] });

function newList(name) {
  fixture.bench.runProgram(['createlist', name]);
  return fixture.bench.query(`SELECT id FROM lists WHERE mName = '${name}' AND deleted = 0`);
}

// What a list uses, as a save stores it: the ids joined by "," in Base64.
function storeUses(id, used) {
  fixture.bench.query(
    `UPDATE lists SET mDependencies = encode(convert_to('${used.join(',')}', 'UTF8'), 'base64') WHERE id = ${id}`);
}

// The names linked under each heading, once the run's tables have arrived.
async function sections(page) {
  await page.waitForFunction(() => document.querySelectorAll('#loader h3').length === 2, null, { timeout: WAIT_MS });
  return page.$eval('#loader', (loader) => {
    const result = [];
    let current = null;
    for (const node of loader.childNodes) {
      if (node.nodeName === 'H3') {
        current = [];
        result.push(current);
      } else if (current && node.nodeName === 'TABLE') {
        for (const link of node.querySelectorAll('a')) current.push(link.textContent);
      } else if (current && node.textContent.trim() !== '') {
        current.push(node.textContent.trim());
      }
    }
    return result.map((names) => names.sort());
  });
}

test('the run fills both tables, the filter narrows them and names lead to the editor', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const c = newList('core-c');
  const b = newList('branch-b');
  const a = newList('access-a');
  storeUses(b, [c]);
  storeUses(a, [b]);
  const polls = [];
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await page.route(/page=editacl/, (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>editor</title>' }));
    page.on('response', async (response) => {
      if (/[?&]token=/.test(response.url())) polls.push(await response.text().catch(() => '<no text>'));
    });
    await page.goto(fixture.bench.url(`page=depbrowser&aclid=${c}`));
    await submitLogin(page, READER.login, READER.password);
    assert.ok((await page.innerText('h1')).includes('ACL core-c'), await page.innerText('h1'));
    assert.deepStrictEqual(await sections(page), [['None'], ['access-a', 'branch-b']]);
    // The run wrote its one result: the page stops polling.
    await waitFor('the last poll', WAIT_MS, () => polls.some((text) => text.endsWith('File Not Found')));

    await page.fill('#depfilter', 'BRANCH');
    const visible = await page.$$eval('#loader tr', (rows) => rows.filter((row) => !row.hidden).map((row) => row.textContent));
    assert.deepStrictEqual(visible, ['branch-b']);
    await page.fill('#depfilter', '');
    assert.strictEqual(await page.locator('#loader tr:not([hidden])').count(), 2);

    await Promise.all([page.waitForURL(/page=editacl/, { timeout: WAIT_MS }), page.click('text=access-a')]);
    assert.ok(page.url().includes(`aclid=${a}`), page.url());

    await page.goto(fixture.bench.url(`page=depbrowser&aclid=${a}`));
    assert.deepStrictEqual(await sections(page), [['branch-b', 'core-c'], ['None']]);
    // Nothing to filter in a section of "None" alone: only real rows count.
    assert.strictEqual(await page.locator('#loader tr').count(), 2);
  });
});

test('an unknown list says so and starts no run', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await page.goto(fixture.bench.url('page=depbrowser&aclid=987654'));
    if (await page.locator('#loginf').count()) await submitLogin(page, READER.login, READER.password);
    assert.strictEqual((await page.innerText('#errmsg')).trim(), 'Error loading list id 987654');
    assert.strictEqual(await page.locator('#loader').count(), 0);
    // No run: the page has no poll to make.
    assert.ok(!(await page.content()).includes('token='));
  });
});

// The run's tables come through the polls, whose lengths the server counts in
// bytes: names with letters of two, three and four bytes show whole, and no
// part of the stream is left on the page.
test('names beyond ASCII come through the polls whole', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const core = newList('core Zürich Ω');
  const users = ['branch Straße 𝄞', 'access 東京'].map((name) => {
    const id = newList(name);
    storeUses(id, [core]);
    return name;
  });
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    await page.goto(fixture.bench.url(`page=depbrowser&aclid=${core}`));
    await submitLogin(page, READER.login, READER.password);
    assert.ok((await page.innerText('h1')).includes('ACL core Zürich Ω'), await page.innerText('h1'));
    assert.deepStrictEqual(await sections(page), [['None'], users.sort()]);
    assert.doesNotMatch(await page.innerText('body'), /!##!|##!/);
  });
});
