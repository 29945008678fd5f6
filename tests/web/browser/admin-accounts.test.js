'use strict';
// The administration pages in the browser, on the test cluster's database
// with approval required: an account made through the account editor with
// part of the privilege grid, its grid shown back and changed, the checks
// of its script, its delete; and the notification addresses, whose buttons
// are posted forms.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, errors } = require('./bench');

const ADMIN = { login: 'admin', password: 'admin-Pass1' };
const GRID = ['read_device', 'read_acl', 'read_admin', 'write_device', 'write_acl', 'write_admin', 'approve_acl',
  'sync_device'];

let bench;
let browser;

before(async () => {
  // No mail leaves the bench: its mail program fails every message.
  bench = await new WebBench({ authType: 'db', config: ['RequireACLApproval=true', 'sendmail=/bin/false'] }).start();
  browser = await new WatchedBrowser().start();
  if (bench.databaseCreated) bench.runProgram(['user', 'add', ADMIN.login, '*'], `${ADMIN.password}\n${ADMIN.password}\n`);
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

async function logIn(page, user, query) {
  await page.goto(bench.url(query));
  await submitLogin(page, user.login, user.password);
}

// The names of the grid's checked boxes, in grid order.
async function checkedBoxes(page) {
  return page.$$eval('input[type=checkbox]', (boxes) => boxes.filter((b) => b.checked).map((b) => b.name));
}

async function setBoxes(page, names) {
  for (const name of GRID) await page.setChecked(`input[name=${name}]`, names.includes(name));
}

async function caption(page) {
  const n = await page.locator('#caption').count();
  return n ? (await page.innerText('#caption')).trim() : '';
}

async function press(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

function storedPrivileges(name) {
  return bench.query(`SELECT coalesce(string_agg(mCommands, ';'), '<none>') FROM user_auth WHERE mName = '${name}'`);
}

test('an account is made, shown, changed and deleted through the account editor', async (t) => {
  if (!bench.databaseCreated) return t.skip('no database for the account store');
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, ADMIN, 'page=adminuser');
    await press(page, '#submitcreate');
    assert.strictEqual(await page.innerText('h2'), 'Create New User');
    // Never made one before: every box, the approve box too, starts checked.
    assert.deepStrictEqual(await checkedBoxes(page), GRID);

    // The script stops a form whose passwords differ or that keeps the placeholder.
    const alerts = [];
    page.on('dialog', async (dialog) => {
      alerts.push(dialog.message());
      await (dialog.type() === 'confirm' ? dialog.accept() : dialog.dismiss());
    });
    await page.fill('input[name=mName]', 'carol');
    await page.click('#save');
    await page.fill('input[name=password]', 'carol-Pass1');
    await page.fill('input[name=mPasswordConfirm]', 'carol-Pass2');
    await page.click('#save');
    assert.deepStrictEqual(alerts, ['Enter a password for the new account.', 'The passwords do not match.']);
    assert.strictEqual(storedPrivileges('carol'), '<none>');

    await page.fill('input[name=mPasswordConfirm]', 'carol-Pass1');
    await setBoxes(page, ['read_device', 'read_acl', 'write_acl', 'approve_acl', 'sync_device']);
    await press(page, '#save');
    assert.strictEqual(await caption(page), 'Account Created');
    assert.strictEqual(storedPrivileges('carol'), 'read device,read acl,write acl,approve acl,sync device');

    await press(page, 'a:text-is("carol")');
    assert.strictEqual(await page.innerText('h2'), 'Modify User');
    assert.deepStrictEqual(await checkedBoxes(page),
      ['read_device', 'read_acl', 'write_acl', 'approve_acl', 'sync_device']);
    await setBoxes(page, ['read_device', 'read_acl', 'read_admin', 'write_acl']);
    await press(page, '#save');
    assert.strictEqual(await caption(page), 'User Updated');
    assert.strictEqual(storedPrivileges('carol'), 'read *,write acl');

    // The next new account starts from the boxes of the last one made.
    await press(page, '#submitcreate');
    assert.deepStrictEqual(await checkedBoxes(page),
      ['read_device', 'read_acl', 'write_acl', 'approve_acl', 'sync_device']);
    await press(page, '#cancel');

    // No Delete for the account in use; the other one is asked about first.
    await press(page, `a:text-is("${ADMIN.login}")`);
    assert.strictEqual(await page.locator('#delete').count(), 0);
    await page.goBack();
    await press(page, 'a:text-is("carol")');
    await press(page, '#delete');
    assert.strictEqual(alerts[alerts.length - 1], 'Delete this account?');
    assert.strictEqual(await caption(page), 'Account carol deleted');
    assert.strictEqual(storedPrivileges('carol'), '<none>');
  });
});

test('an account made on the page logs in with its password', async (t) => {
  if (!bench.databaseCreated) return t.skip('no database for the account store');
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, ADMIN, 'page=adminuseredit');
    await page.fill('input[name=mName]', 'dave');
    await page.fill('input[name=password]', 'dave-Pass1');
    await page.fill('input[name=mPasswordConfirm]', 'dave-Pass1');
    await setBoxes(page, ['read_device', 'read_acl']);
    await press(page, '#save');
    assert.strictEqual(await caption(page), 'Account Created');
    // The post answered with a redirect: a reload shows its answer again and
    // makes nothing twice.
    await page.reload();
    assert.strictEqual(await caption(page), 'Account Created');
    assert.strictEqual(await errors(page), '');
    assert.strictEqual(bench.query("SELECT count(*) FROM user_auth WHERE mName = 'dave'"), '1');
  });
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, { login: 'dave', password: 'dave-Pass1' }, 'page=adminuser');
    assert.strictEqual(await page.innerText('#loginname'), 'dave');
    // Reading accounts needs "read admin", which the grid did not give.
    assert.match(await errors(page), /Administratively denied/);
  });
});

test('notification addresses are added, tested and removed by posted forms', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, ADMIN, 'page=adminnotify');
    // Of two addresses the valid one is taken.
    await page.fill('form[name=addemail] input[name=address]', 'zed@example.com; <b>amy</b>@example.com');
    await press(page, '#addemail');
    assert.strictEqual(await caption(page), 'Address Added');
    await page.fill('form[name=addemail] input[name=address]', '<b>amy</b>@example.com');
    await press(page, '#addemail');
    assert.match(await errors(page), /Invalid Email Address/);
    await page.fill('form[name=addemail] input[name=address]', 'amy@example.com');
    await press(page, '#addemail');
    assert.strictEqual(await caption(page), 'Address Added');
    // Reloaded and gone back to, the post adds nothing again.
    await page.reload();
    await page.goBack();
    await page.goForward();
    assert.strictEqual(await caption(page), 'Address Added');
    assert.doesNotMatch(await page.content(), /Invalid request token/);
    const rows = await page.$$eval('div.emailaddresses tr td', (cells) => cells.map((c) => c.textContent.trim()));
    assert.ok(rows[0].startsWith('amy@example.com') && rows[1].startsWith('zed@example.com'), rows.join('|'));
    // The bench's mail program fails: the page says so.
    await press(page, 'form.addressaction:has(input[value="amy@example.com"]) input[value=Test]');
    assert.match(await errors(page), /Error Sending Test Message/);
    await press(page, 'form.addressaction:has(input[value="zed@example.com"]) button[title="Delete this address"]');
    assert.strictEqual(await caption(page), 'Address Removed');
    await page.goto(bench.url('page=adminnotify'));
    const left = await page.$$eval('form.addressaction input[name=address]', (fields) => fields.map((f) => f.value));
    assert.deepStrictEqual(left, ['amy@example.com', 'amy@example.com']);
  });
});
