'use strict';
// The popups and the help block in the browser: the site template filled
// with the rows and popups the page writer's golden tests hold, and the
// site's scripts served by the web server, under the template's own
// Content-Security-Policy.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage } = require('./bench');

const SOURCE = process.env.VANTREL_SOURCE;
const SCRIPTS = ['popup.js', 'search.js', 'advanced.js', 'help.js'];

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ database: false }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

function sourceFile(...parts) {
  return fs.readFileSync(path.join(SOURCE, ...parts), 'utf8');
}

// The site template with the scripts linked and the golden bodies as content;
// every other marker left empty.
function testPage() {
  const links = SCRIPTS.map((file) => `\t<script type="text/javascript" src="../script/${file}"></script>\n`).join('');
  const body = ['currentbar.html', 'popups.html'].map((name) => sourceFile('tests', 'data', 'web', name)).join('');
  return sourceFile('templates', 'template.html')
    .replace('<!--SCRIPTEXTRA-->', links)
    .replace('<!--CONTENT-->', () => body)
    .replace('<!--BODYTAG-->', '<body>')
    .replace(/<!--[A-Z]+-->/g, '');
}

// Opens the test page; the posts of its forms are answered with an empty
// page and kept in the returned list as [address, body].
async function openTestPage(page) {
  const posts = [];
  const address = bench.url().replace(/vantrel$/, 'popups.html');
  await page.route(address, (route) => route.fulfill({ contentType: 'text/html', body: testPage() }));
  await page.route(/\/cgi-bin\/vantrel\?/, (route) => {
    posts.push([route.request().url(), route.request().postData()]);
    return route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>posted</title>' });
  });
  await page.goto(address);
  return posts;
}

async function shown(page, selector) {
  return page.$eval(selector, (element) => getComputedStyle(element).display !== 'none');
}

test('popups open and close from their rows', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await openTestPage(page);
    for (const [open, popup, cancel, field] of [
      ['#newitemlink', '#newnamediv', '#newitemcancel', 'newName'],
      ['#searchbutton', '#searchdiv', '#cancelsearchform', 'SearchField'],
    ]) {
      assert.strictEqual(await shown(page, popup), false, popup);
      await page.click(open);
      assert.strictEqual(await shown(page, popup), true, popup);
      assert.strictEqual(await page.evaluate(() => document.activeElement.id), field);
      await page.click(cancel);
      assert.strictEqual(await shown(page, popup), false, popup);
    }
    // The rename buttons' set-up calls displayLayer with the popup's id.
    await page.evaluate(() => window.displayLayer('editnamediv', 1, 1, 0, 0, null));
    assert.strictEqual(await shown(page, '#editnamediv'), true);
    await page.click('#editnamedivcancel');
    assert.strictEqual(await shown(page, '#editnamediv'), false);
  });
});

test('the advanced editor puts back the stored text or the defaults', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await openTestPage(page);
    const stored = "a='1'\n</textarea><script>x()</script>";
    assert.strictEqual(await page.inputValue('#advdata'), stored);
    await page.click('#AdvancedButton');
    assert.strictEqual(await shown(page, '#advanceddiv'), true);
    await page.fill('#advdata', 'changed');
    await page.click('#ResetAdvanced');
    assert.strictEqual(await page.inputValue('#advdata'), 'b="2"\\n');
    await page.click('#CancelAdvanced');
    assert.strictEqual(await page.inputValue('#advdata'), stored);
    assert.strictEqual(await shown(page, '#advanceddiv'), false);
  });
});

test('the help block shows from its picture; reset posts an empty search', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const posts = await openTestPage(page);
    assert.strictEqual(await shown(page, '#HelpDiv'), false);
    await page.click('#HelpIcon input');
    assert.strictEqual(await shown(page, '#HelpDiv'), true);
    await page.click('#closehelp');
    assert.strictEqual(await shown(page, '#HelpDiv'), false);

    await Promise.all([page.waitForNavigation(), page.click('#resetsearchbutton')]);
    assert.deepStrictEqual(posts, [[bench.url('page=networkspage&sort=a%27b'), 'SearchField=']]);
  });
});
