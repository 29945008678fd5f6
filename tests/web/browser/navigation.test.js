'use strict';
// The frame of every page in the browser: the top tabs and their groups of
// links, the rows and pictures of a list page, and an error shown once.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage } = require('./bench');

const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };
const NOBODY = { login: 'nobody', password: 'none-Pass1', cmds: 'none' };

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [READER, NOBODY], config: ['Link2=/docs/a b', 'LinkName2=<Docs>'] }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

async function logIn(page, user, query) {
  await page.goto(bench.url(query));
  await page.fill('#login', user.login);
  await page.fill('#password', user.password);
  await Promise.all([page.waitForNavigation(), page.click('#loginf input[type=submit]')]);
}

// The groups of the sub-navigation that show.
async function shownGroups(page) {
  return page.$$eval('#sub_nav > div', (groups) => groups.filter((g) => g.offsetParent !== null).map((g) => g.id));
}

test('the page tab is marked and its group shown; tabs without a page switch groups', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, READER, 'page=schedulespage');
    await page.waitForFunction(() => document.getElementById('nav_01').classList.contains('active_01'));
    assert.deepStrictEqual(await shownGroups(page), ['L1']);
    const address = page.url();
    await page.click('#nav_06');
    assert.deepStrictEqual(await shownGroups(page), ['L4']);
    assert.ok(await page.$eval('#nav_06', (a) => a.classList.contains('active_06')));
    assert.strictEqual(page.url(), address, 'a tab without a page of its own stays on the page');

    // The configured link, escaped as text and as address.
    await page.click('#nav_05');
    const link = await page.$eval('#L3 a[title=""]', (a) => [a.textContent, a.getAttribute('href')]);
    assert.deepStrictEqual(link, ['<Docs>', '/docs/a b']);
  });
});

test('the rows of a list page show their pictures', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, READER, 'page=schedulespage');
    await page.waitForLoadState('load');
    const pictures = await page.$$eval('#page img', (images) => images.map((i) => [i.getAttribute('src'), i.naturalWidth]));
    assert.ok(pictures.length > 0);
    for (const [source, width] of pictures) assert.ok(width > 0, `${source} shows`);
  });
});

test('a refused page shows its error once', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, NOBODY, 'page=schedulespage');
    const text = await page.innerText('body');
    const shown = text.split('Administratively denied: Please contact your System Administrator.').length - 1;
    assert.strictEqual(shown, 1, text);
    assert.strictEqual(await page.locator('#errmsg').count(), 1);
  });
});

test('the User Manual link leads to the installation\'s guide', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page, NOBODY, 'page=welcomepage');
    await page.click('#nav_05');
    await Promise.all([page.waitForNavigation(), page.click('#L3 >> text=User Manual')]);
    assert.strictEqual(page.url(), bench.url('page=manual'));
    assert.strictEqual(await page.locator('#errmsg').count(), 0);
    const headings = await page.$$eval('#manual h2', (found) => found.map((h) => h.textContent));
    assert.deepStrictEqual(headings, ['Logging in and out', 'Adding a device and its interfaces', 'Importing lists',
      'Editing a list', 'Approving changes', 'Deploying', 'Reading history and logs', 'Rolling back', 'Account rights']);
    assert.doesNotMatch(await page.innerText('#manual'), /PRODUCTNAME/);
  });
});
