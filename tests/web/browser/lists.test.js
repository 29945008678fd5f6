'use strict';
// The pages of stored lists in the browser: the indexes of ACLs, network and
// service definitions (columns, paging, search, new names and renames, the
// marks of unsaved and unapproved changes) and the definition editors, with
// the status daemon keeping the lists being edited.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, errors } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };
const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [EDITOR, READER], statusDaemon: true }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

async function logIn(page, user, query) {
  await page.goto(bench.url(query));
  await submitLogin(page, user.login, user.password);
}

async function navigate(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

// Stored lists of the type, named by the pattern with 1..count.
function storeLists(type, pattern, count) {
  bench.query(`INSERT INTO lists (id, mName, mListType) SELECT nextval('lists_seq'), replace('${pattern}', '#', ` +
    `lpad(g::text, 2, '0')), ${type} FROM generate_series(1, ${count}) g`);
}

function listId(name) {
  return bench.query(`SELECT id FROM lists WHERE mName='${name.replace(/'/g, "''")}' AND deleted=0`);
}

// The names of the name table, row by row.
async function tableRows(page) {
  return page.$$eval('#cols', (heads) => {
    const rows = [...heads[0].closest('table').querySelectorAll('tr')].slice(1);
    return rows.map((row) => [...row.querySelectorAll('td')].map((cell) => {
      const link = cell.querySelector('a');
      return link ? link.textContent : '';
    }));
  });
}

test('an index lays names out in columns, pages them and searches them', async (t) => {
  storeLists(1, 'net #', 25);
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, READER, 'page=networkspage');
    let rows = await tableRows(page);
    assert.strictEqual(rows.length, 9, 'three columns of up to nine');
    assert.deepStrictEqual(rows[0], ['net 01', 'net 10', 'net 19']);
    assert.deepStrictEqual(rows[8], ['net 09', 'net 18', '']);

    await navigate(page, () => page.click('#cols a[title="Show Less Columns"]'));
    rows = await tableRows(page);
    assert.deepStrictEqual(rows[0], ['net 01', 'net 11']);
    assert.strictEqual(rows.flat().filter(Boolean).length, 20, 'two columns page 20 names');
    await navigate(page, () => page.click('#cols a[title="Show Less Columns"]'));
    assert.strictEqual(await page.locator('#cols a[title="Show Less Columns"]').count(), 0);
    await navigate(page, () => page.click('#paging a >> text=2'));
    rows = await tableRows(page);
    assert.deepStrictEqual(rows.flat(), ['net 21', 'net 22', 'net 23', 'net 24', 'net 25']);

    // The column count stays with the user.
    await page.goto(bench.url('page=networkspage'));
    assert.strictEqual((await tableRows(page))[0].length, 1);

    await page.click('#searchbutton');
    await page.fill('#SearchField', 'T 1');
    await navigate(page, () => page.press('#SearchField', 'Enter'));
    rows = await tableRows(page);
    assert.deepStrictEqual(rows.flat(), ['net 10', 'net 11', 'net 12', 'net 13', 'net 14', 'net 15', 'net 16',
      'net 17', 'net 18', 'net 19']);
  });
});

test('a new name opens the new list in its editor; a rename shows in the index', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, EDITOR, 'page=servicespage');
    await page.click('#newitembutton');
    await page.fill('#newName', "it's <web>");
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    // The answer sends the browser on by a refresh.
    await page.waitForURL(/page=editservice&aclid=\d+$/);
    const id = listId("it's <web>");
    assert.ok(page.url().endsWith(`aclid=${id}`), page.url());
    assert.strictEqual(bench.query(`SELECT mListType FROM lists WHERE id=${id}`), '2');

    await page.goto(bench.url('page=servicespage'));
    await page.click(`#rename${id}`);
    assert.strictEqual(await page.inputValue('#mName'), "it's <web>");
    await page.fill('#mName', 'web & mail');
    await navigate(page, () => page.click('#editnameform input[type=submit]'));
    assert.strictEqual(await errors(page), '');
    assert.ok(await page.locator(`a[href$="aclid=${id}"]`, { hasText: 'web & mail' }).count());
    assert.strictEqual(bench.query(`SELECT mName FROM lists WHERE id=${id}`), 'web & mail');
  });
});

test('a reader sees the index but cannot create a list', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, READER, 'page=listspage');
    const before = bench.query('SELECT count(*) FROM lists');
    await page.click('#newitemlink');
    await page.fill('#newName', 'not allowed');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    assert.match(await errors(page), /Administratively denied/);
    assert.strictEqual(bench.query('SELECT count(*) FROM lists'), before);
  });
});

// The entries of the editor's table, as shown.
async function entries(page) {
  return page.$$eval('#update td', (cells) => cells.map((cell) => cell.textContent.trim()));
}

test('the service editor gathers ranges in the daemon until Save, Cancel or a delete link', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, EDITOR, 'page=servicespage');
    await page.click('#newitemlink');
    await page.fill('#newName', 'admin ports');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    await page.waitForURL(/page=editservice/);
    const id = listId('admin ports');
    assert.ok(await page.$eval('#savelist', (button) => button.disabled), 'nothing to save yet');

    await page.click('#addportbutton');
    assert.strictEqual(await page.evaluate(() => document.activeElement.name), 'mService');
    await page.fill('#addservform textarea', 'telnet, ssh, 20-30');
    await page.fill('#addservform input[name=note]', 'admin');
    await navigate(page, () => page.click('#addservform #savebutton'));
    assert.deepStrictEqual(await entries(page), ['23(telnet) admin', '22(ssh) admin', '20-30 admin']);
    assert.strictEqual(await page.$eval('#savelist', (button) => button.disabled), false);

    // Another page sees the unsaved edits: the index marks the definition.
    const other = await browser.newPage();
    await logIn(other, EDITOR, 'page=servicespage');
    assert.strictEqual(await other.locator(`a[href$="aclid=${id}"] + img[alt=Modified]`).count(), 1);
    assert.strictEqual(await other.locator(`#rename${id}`).count(), 0);
    await other.context().close();

    await navigate(page, () => page.click('#deleteentry1'));
    assert.deepStrictEqual(await entries(page), ['23(telnet) admin', '20-30 admin']);
    await navigate(page, () => page.click('#savelist'));
    await page.waitForURL(/page=servicespage$/);
    assert.strictEqual(bench.query(`SELECT mEvent FROM list_log WHERE mList=${id} ORDER BY id DESC LIMIT 1`), '14');

    await page.goto(bench.url(`page=editservice&aclid=${id}`));
    await page.fill('#addservform textarea', 'foo, 80');
    await navigate(page, () => page.click('#addservform #savebutton'));
    assert.match(await errors(page), /Could not translate foo[\s\S]*Error adding some of the services/);
    await navigate(page, () => page.click('#cancellist'));
    await page.waitForURL(/page=servicespage$/);
    await page.goto(bench.url(`page=editservice&aclid=${id}`));
    assert.deepStrictEqual(await entries(page), ['23(telnet) admin', '20-30 admin']);
  });
});

test('the network editor adds a batch, excludes, applies and cancels', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, EDITOR, 'page=networkspage');
    await page.click('#newitembutton');
    await page.fill('#newName', 'lab nets');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    await page.waitForURL(/page=editnetwork/);
    const id = listId('lab nets');
    assert.deepStrictEqual(await page.$$eval('#addnetform select option', (options) => options.map((o) => o.textContent)),
      ['Include']);

    await page.click('#addnetaddressbutton');
    assert.strictEqual(await page.evaluate(() => document.activeElement.name), 'mNetwork');
    await page.fill('#addnetform textarea', '10.1.0.0/16, 192.168; bad');
    await navigate(page, () => page.click('#addnetform #savebutton'));
    assert.match(await errors(page), /Could not translate bad/);
    assert.deepStrictEqual(await entries(page), ['10.1.0.0/16', '192.168.0.0/16']);

    await page.selectOption('#addnetform select', '3');
    await page.fill('#addnetform textarea', '10.1.2.0/24');
    await page.fill('#addnetform input[name=note]', 'lab');
    await navigate(page, () => page.click('#addnetform #savebutton'));
    await navigate(page, () => page.click('#Apply'));
    assert.strictEqual(await errors(page), '');
    assert.ok(await page.$eval('#Apply', (button) => button.disabled), 'applied: nothing left to save');

    await navigate(page, () => page.click('#deleteentry0'));
    assert.deepStrictEqual(await entries(page), ['192.168.0.0/16', 'Exclude 10.1.2.0/24 lab']);
    await navigate(page, () => page.click('#cancellist'));
    await page.waitForURL(/page=networkspage$/);
    await page.goto(bench.url(`page=editnetwork&aclid=${id}`));
    assert.deepStrictEqual(await entries(page), ['10.1.0.0/16', '192.168.0.0/16', 'Exclude 10.1.2.0/24 lab']);
  });
});

// The definition editors' posts answer with a redirect to an address that
// asks for nothing: a reload or the way back adds nothing again and meets no
// token error, and what a post refused stays said. A port past 65535 or a
// range given high to low is refused saying why, never cut or turned around.
test('after a definition editor post, a reload and the way back repeat nothing', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const noAction = () => {
      const url = new URL(page.url());
      assert.strictEqual(url.searchParams.get('action'), null, page.url());
      assert.match(url.searchParams.get('shown') || '', /^[0-9a-f]{16}$/, page.url());
    };
    const reloadKeeps = async (shown, refused) => {
      await page.reload();
      assert.doesNotMatch(await page.content(), /Invalid request token/);
      assert.deepStrictEqual(await entries(page), shown);
      assert.match(await errors(page), refused);
    };

    await logIn(page, EDITOR, 'page=networkspage');
    await page.click('#newitembutton');
    await page.fill('#newName', 'reloaded nets');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    await page.waitForURL(/page=editnetwork/);
    await page.fill('#addnetform textarea', '10.7.0.0/16');
    await navigate(page, () => page.click('#addnetform #savebutton'));
    noAction();
    assert.deepStrictEqual(await entries(page), ['10.7.0.0/16']);
    await reloadKeeps(['10.7.0.0/16'], /^$/);

    await page.goto(bench.url('page=servicespage'));
    await page.click('#newitemlink');
    await page.fill('#newName', 'reloaded ports');
    await navigate(page, () => page.click('#newnameform input[type=submit]'));
    await page.waitForURL(/page=editservice/);
    await page.fill('#addservform textarea', '70000, 200-100, 22');
    await navigate(page, () => page.click('#addservform #savebutton'));
    noAction();
    const refused = /Could not translate 70000 \(Service or Port Range: ports run from 0 to 65535\)[\s\S]*Could not translate 200-100 \(Service or Port Range: a range is given from its low port to its high port\)/;
    assert.match(await errors(page), refused);
    assert.deepStrictEqual(await entries(page), ['22(ssh)']);
    await reloadKeeps(['22(ssh)'], refused);

    await page.goBack();
    assert.doesNotMatch(await page.content(), /Invalid request token/);
    await page.goForward();
    assert.doesNotMatch(await page.content(), /Invalid request token/);
    assert.deepStrictEqual(await entries(page), ['22(ssh)']);
  });
});
