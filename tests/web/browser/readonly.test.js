'use strict';
// What an account that may only read is shown: a first tab it may open with
// the graphical view on, an ACL editor without the controls that change the
// list, and background sections whose refusals show in the page instead of
// failing the request.
const assert = require('node:assert');
const { test } = require('node:test');
const { benchForFile, withPage, submitLogin, navigate } = require('./bench');

const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };
const WRITER = { login: 'writer', password: 'write-Pass1', cmds: '*' };
// May read lists, not devices.
const LISTS = { login: 'lists', password: 'lists-Pass1', cmds: 'read acl' };
const DENIED = 'Administratively denied';
const fixture = benchForFile({ users: [READER, WRITER, LISTS], config: ['daemon-graphical=true'], statusDaemon: true });

// Logs in from the list of lists, then opens the page asked for.
async function logInAs(page, user, query) {
  const { bench } = fixture;
  await page.goto(bench.url('page=listspage'));
  await submitLogin(page, user.login, user.password);
  if (query !== 'page=listspage') await page.goto(bench.url(query));
}

test('the first tab opens a page the account may open', async (t) => {
  const { bench, browser } = fixture;
  for (const [user, opens] of [[READER, 'tree'], [WRITER, 'graphical'], [LISTS, 'listspage']]) {
    await withPage(t, bench, browser, async (page) => {
      await logInAs(page, user, 'page=welcomepage');
      assert.match(await page.getAttribute('#nav_01', 'href'), new RegExp(`page=${opens}$`), user.login);
      await navigate(page, () => page.click('#nav_01'));
      assert.ok(!(await page.innerText('body')).includes(DENIED), `${user.login} lands on ${opens}`);
    });
  }
});

test('the ACL editor shows the controls that change the list only to a writer', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  bench.runProgram(['createlist', 'read only edge']);
  const id = bench.query("SELECT id FROM lists WHERE mName = 'read only edge' AND deleted = 0");
  const writes = ['#AppendNewEntryButton', '#AppendNewSublistButton', '#Apply', '#savelist', '#delete',
    '#deleteace', '#cutace', '#pasteace', '#savecopynavbutton', '#simplifybutton',
    '[id^=InsertEntryAboveButton]', '[id^=InsertSublistButton]', 'a[title="Add exception below"]',
    '#entrylist a[href*="action=editace"]',
    'a.postlink[href*="action=deleteentry"]'];
  await withPage(t, bench, browser, async (page) => {
    await logInAs(page, WRITER, `page=editacl&aclid=${id}`);
    await page.click('#AppendNewEntryButton');
    const form = page.locator('#editacediv form');
    await form.locator('input[name=mCustSourceAddr]').fill('10.0.0.1');
    await navigate(page, () => form.locator('#saveentry').click());
    // The save ends on the lists page, through the redirect after its post.
    await Promise.all([page.waitForURL(/page=listspage/), page.click('#savelist')]);
    await page.goto(bench.url(`page=editacl&aclid=${id}`));
    for (const control of writes) assert.ok(await page.locator(control).count() > 0, `the writer sees ${control}`);
  });
  await withPage(t, bench, browser, async (page) => {
    await logInAs(page, READER, `page=editacl&aclid=${id}`);
    // The entries are read, not opened: their form would be a refused change.
    await page.waitForSelector('#entrylist span.entrytext');
    for (const control of writes) assert.strictEqual(await page.locator(control).count(), 0, `the reader sees ${control}`);
    // What changes nothing stays: the entries, Copy, the selections, Cancel.
    for (const control of ['#copyace', '#selectall', '#cancellist', '#comparelistbutton']) {
      assert.strictEqual(await page.locator(control).count(), 1, `the reader keeps ${control}`);
    }
  });
});

test('a refused background section shows its reason in the page', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  bench.query("INSERT INTO devices (id, mName, mType, mAuthType) VALUES (951, 'polled', 7, 0)");
  bench.query("INSERT INTO interfaces (id, mName, mParent) VALUES (952, 'wan', 951)");
  await withPage(t, bench, browser, async (page) => {
    await logInAs(page, WRITER, 'page=edittarget&device=951&target=952');
    await page.waitForSelector('#synccmddisp');
    // The page's own log section first, so that its answer cannot land over
    // the refusal shown below.
    await page.waitForFunction(() => !document.querySelector('#rptable').innerText.includes('Loading log'));
    // A section the page does not have: a short answer, shown where the
    // first section is, never a failed request.
    const answer = await page.evaluate(async (address) => {
      const response = await fetch(address);
      return [response.status, await response.text()];
    }, bench.url('page=edittarget&target=952&token=1'));
    assert.deepStrictEqual(answer, [200, '1!##!2!##!bgpagerefused No such section']);
    // Shown and read in one task: the log section reloads every few seconds
    // and would otherwise land over the refusal before it is read.
    const shown = await page.evaluate(() => {
      window.bgpagerefused('No such section');
      return document.querySelector('#rptable').innerText;
    });
    assert.strictEqual(shown, 'No such section');
  });
  // The deployment log to an account that may read lists but not devices:
  // refused whatever the action, a Cancel included.
  await withPage(t, bench, browser, async (page) => {
    await logInAs(page, LISTS, 'page=listspage');
    const token = await page.locator('input[name=csrf_token]').first().getAttribute('value');
    for (const action of ['', 'Cancel']) {
      const answer = await page.evaluate(async ([address, body]) => {
        const response = await fetch(address, { method: 'POST', body,
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
        return [response.status, await response.text()];
      }, [bench.url('token=logtablesection&page=edittarget&target=952'),
        `login=${LISTS.login}&csrf_token=${token}${action ? `&action=${action}` : ''}`]);
      assert.strictEqual(answer[0], 200, action);
      assert.ok(!answer[1].includes('rptable'), action);
      assert.match(answer[1], new RegExp(`^1!##!2!##!bgpagerefused ${DENIED}`), action);
    }
  });
});

test('a refused write leads back to the form with what was typed', async (t) => {
  const { bench, browser } = fixture;
  if (!bench.databaseCreated) return t.skip('no test database');
  bench.query("INSERT INTO devices (id, mName, mType, mAuthType) VALUES (961, 'typed', 7, 0)");
  bench.query("INSERT INTO interfaces (id, mName, mParent) VALUES (962, 'lan', 961)");
  await withPage(t, bench, browser, async (page) => {
    // May see the interface, not change it.
    await logInAs(page, READER, 'page=edittarget&device=961&target=962');
    await page.fill('#mName', 'typed by a reader');
    await navigate(page, () => page.click('#save'));
    assert.match(await page.innerText('body'), new RegExp(DENIED));
    await navigate(page, () => page.click('#refusedback'));
    assert.match(page.url(), /page=edittarget&device=961&target=962$/);
    assert.strictEqual(await page.inputValue('#mName'), 'typed by a reader');
    assert.strictEqual(bench.query('SELECT mName FROM interfaces WHERE id=962'), 'lan');
  });
});
