'use strict';
// The history of a list in the browser, with approval required: the details
// panel, the Event and To Present views, approving one change and then all,
// and rolling back to before a change. Changes are made by the program's
// import, one saved version per run.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, errors } = require('./bench');

const APPROVER = { login: 'approver', password: 'appr-Pass1', cmds: '*' };

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [APPROVER], config: ['RequireACLApproval=yes'] }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

// A rule per host number: a version of a list is a string of host numbers.
function configOf(hosts) {
  return [...hosts].map((n) => `access-list h extended permit tcp any host 10.0.0.${n} eq 80\n`).join('');
}

// A list saved in five versions, 1, 12, 123, 23 and 234; its id.
function listWithFiveChanges(name) {
  for (const version of ['1', '12', '123', '23', '234']) {
    bench.runProgram(['importover', '-', name, 'h'], configOf(version));
  }
  return bench.query(`SELECT id FROM lists WHERE mName='${name}'`);
}

async function openHistory(page, id) {
  await page.goto(bench.url(`page=aclhistory&aclid=${id}`));
  await submitLogin(page, APPROVER.login, APPROVER.password);
  await page.waitForSelector('#detailsdiv', { state: 'attached' });
}

async function navigate(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

// The hosts on each side of the long report.
async function reportSides(page) {
  const text = await page.locator('#middle').innerText();
  const report = text.slice(text.indexOf('LONG REPORT'));
  const hosts = (part) => [...part.matchAll(/10\.0\.0\.(\d)/g)].map((m) => m[1]).join('');
  const after = report.indexOf('\nAfter\n');
  return [hosts(report.slice(0, after)), hosts(report.slice(after))];
}

// The sides of the Event view of the history's row (0 the newest).
async function eventSides(page, row) {
  await navigate(page, () => page.locator('tr').filter({ has: page.locator(`#detailsbutton${row}`) })
    .getByText('Event', { exact: true }).click());
  const sides = await reportSides(page);
  await navigate(page, () => page.getByText('Revision History').click());
  return sides;
}

async function caption(page) {
  const n = await page.locator('#caption').count();
  return n ? (await page.locator('#caption').innerText()).trim() : '';
}

test('the details panel shows a change as text, and the views show its versions', async (t) => {
  const id = listWithFiveChanges('viewed');
  bench.query(`UPDATE list_log SET mNote='<img src=x id=injected>' WHERE id = (SELECT max(id) FROM list_log ` +
    `WHERE mList=${id})`);
  await withPage(t, bench, browser, async (page) => {
    await openHistory(page, id);
    assert.strictEqual(await page.isVisible('#detailsdiv'), false);
    await page.click('#detailsbutton0');
    assert.strictEqual(await page.isVisible('#detailsdiv'), true);
    const details = await page.locator('#detailsdivcontent').innerText();
    assert.match(details, /Person:\s+root/);
    assert.match(details, /Approved:\s+no/);
    assert.match(details, /Comment:\s+<img src=x id=injected>/);
    assert.strictEqual(await page.locator('#injected').count(), 0);
    await page.click('#closeDetails');
    assert.strictEqual(await page.isVisible('#detailsdiv'), false);

    // The middle of five changes: from 12 to 123, and from 12 to the current 234.
    const middle = page.locator('tr').filter({ has: page.locator('#detailsbutton2') });
    await navigate(page, () => middle.getByText('Event', { exact: true }).click());
    assert.match(await page.locator('h1').innerText(), /ACL Revision Details/);
    assert.deepStrictEqual(await reportSides(page), ['12', '123']);
    assert.strictEqual(await page.locator('#approveimage').count(), 1);
    await navigate(page, () => page.getByText('Revision History').click());
    await navigate(page, () => page.locator('tr').filter({ has: page.locator('#detailsbutton2') })
      .getByText('To Present').click());
    assert.deepStrictEqual(await reportSides(page), ['12', '234']);
  });
});

test('approving a change below a pending one keeps the list pending; Approve All clears it', async (t) => {
  const id = listWithFiveChanges('approved');
  await withPage(t, bench, browser, async (page) => {
    await openHistory(page, id);
    // Every change is pending: only the oldest carries the approve link.
    assert.strictEqual(await page.locator("a[title='Approve Changes']").count(), 1);
    await navigate(page, () => page.click("a[title='Approve Changes']"));
    await navigate(page, () => page.click('#approveimage'));
    assert.match(await caption(page), /List Log Entry Has been approved!/);
    assert.strictEqual(await page.locator("h1 img[src='/images/needs_approval.png']").count(), 1);
    assert.strictEqual(await page.locator('#approveallbutton').count(), 1);
    await navigate(page, () => page.click('#approveallbutton'));
    assert.match(await caption(page), /All List Modifications have been Approved!/);
    assert.strictEqual(await page.locator("h1 img[src='/images/needs_approval.png']").count(), 0);
    assert.strictEqual(await page.locator('#approveallbutton').count(), 0);
    assert.strictEqual(await page.locator("img[alt='Needs_Approval']").count(), 0);
    assert.strictEqual(bench.query(`SELECT count(*) FROM list_log WHERE mList=${id} AND mNeedApproval=1`), '0');
  });
});

test('a rollback restores the version before a change and can itself be rolled back', async (t) => {
  const id = listWithFiveChanges('rolled');
  await withPage(t, bench, browser, async (page) => {
    await openHistory(page, id);
    const rollback = (row) => page.locator('tr').filter({ has: page.locator(`#detailsbutton${row}`) })
      .locator("input[type=submit][value='Rollback']");
    await navigate(page, () => rollback(2).click());
    assert.strictEqual(await errors(page), '');
    assert.match(await caption(page), /The list has been successfully rolled back!/);
    assert.strictEqual(await page.locator("input[type=submit][value='Rollback']").count(), 6);
    assert.strictEqual(await page.locator('tr').filter({ has: page.locator('#detailsbutton0') })
      .getByText('Rolled Back', { exact: true }).count(), 1);
    // The new change took the list from 234 back to 12.
    assert.deepStrictEqual(await eventSides(page, 0), ['234', '12']);
    await navigate(page, () => rollback(0).click());
    assert.deepStrictEqual(await eventSides(page, 0), ['12', '234']);
    assert.strictEqual(bench.query(`SELECT count(*) FROM list_log WHERE mList=${id} AND mEvent=5`), '2');
  });
});

test('the compare page shows two lists and reverses them', async (t) => {
  const first = listWithFiveChanges('first');
  bench.runProgram(['importover', '-', 'second', 'h'], configOf('1235'));
  const second = bench.query("SELECT id FROM lists WHERE mName='second'");
  await withPage(t, bench, browser, async (page) => {
    await openHistory(page, first);
    // The list editor's compare form, posted with this session's token.
    await navigate(page, () => page.evaluate(([before, after]) => {
      const form = document.createElement('form');
      form.method = 'post';
      form.action = `vantrel?page=compare&aclid=${before}`;
      const field = (name, value) => {
        const input = document.createElement('input');
        input.type = 'hidden';
        input.name = name;
        input.value = value;
        form.appendChild(input);
      };
      field('other', after);
      field('csrf_token', document.querySelector("input[name='csrf_token']").value);
      document.body.appendChild(form);
      form.submit();
    }, [first, second]));
    assert.strictEqual(await errors(page), '');
    assert.match(await page.locator('h2').filter({ hasText: 'Before:' }).innerText(), /Before: first\s+After: second/);
    assert.deepStrictEqual(await reportSides(page), ['234', '1235']);
    await navigate(page, () => page.click('#reverse'));
    assert.match(await page.locator('h2').filter({ hasText: 'Before:' }).innerText(), /Before: second\s+After: first/);
    assert.deepStrictEqual(await reportSides(page), ['1235', '234']);
  });
});
