'use strict';
// The graphical view in the browser against a real graphical daemon: the
// pictures load, every tool button answers, moving an icon changes the
// decoded picture, a flow saved as the list of "Auto-Generated-Rules" comes
// back on reload, the entry list sets a flow's priority, and the page's
// scripts carry no session code. Every poll of the view's loader answers
// the poll alone, and the drawn scene is kept as a screenshot. Without its
// daemon the view says so in words and no picture is an empty image.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { artifactsFolder, WebBench, WatchedBrowser, withPage, logInAt } = require('./bench');

const WRITER = { login: 'writer', password: 'write-Pass1', cmds: '*' };
const TITLES = ['Zoom In', 'Zoom Out', 'Pan', 'Move Item', 'Connect Items', 'Disconnect Items', 'Information',
  'Entry List'];
// Where the daemon places the first network and the first device that have
// no stored position (viewport pixels at zoom level 0): the first two cells
// of its grid, 120 x 68 pixels each, networks first.
const NETWORK_AT = { x: 60, y: 20 };
const DEVICE_AT = { x: 180, y: 20 };
const GREEN = [0, 200, 0];
const BACKGROUND = [245, 245, 255];

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [WRITER], config: ['daemon-graphical=true'] }).start();
  browser = await new WatchedBrowser().start();
  if (!bench.databaseCreated) return;
  bench.query("INSERT INTO lists (id, mName, mListType, deleted) VALUES (nextval('lists_seq'), 'lan', 1, 0)");
  bench.query("INSERT INTO lists (id, mName, mListType, deleted) VALUES (nextval('lists_seq'), 'web', 2, 0)");
  bench.query("INSERT INTO devices (id, mName, mAddress, mType) VALUES (nextval('devices_seq'), 'edge <b>', '10.0.0.5', 3)");
  await bench.startGraphicalDaemon();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

// The picture as the browser decodes it: RGBA bytes of the viewport image.
// The view's pixels once a whole picture is shown: the page swaps pictures
// while it works, and a picture still loading has no size.
async function viewportPixels(page) {
  // The view's image arrives with the page's first poll answer, which a
  // loaded machine can keep for a while.
  await page.waitForSelector('#viewimage');
  const deadline = Date.now() + 20000;
  for (;;) {
    const pixels = await page.$eval('#viewimage', (image) => {
      if (!image.complete || image.naturalWidth !== 720) return null;
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data);
    });
    if (pixels) return pixels;
    if (Date.now() > deadline) assert.fail('the view never showed a whole picture');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function pixel(pixels, x, y) {
  const at = (y * 720 + x) * 4;
  return pixels.slice(at, at + 3);
}

function countColour(pixels, rgb) {
  let count = 0;
  for (let at = 0; at < pixels.length; at += 4) {
    if (pixels[at] === rgb[0] && pixels[at + 1] === rgb[1] && pixels[at + 2] === rgb[2]) count += 1;
  }
  return count;
}

// The decoded viewport once check accepts it; the view reloads its picture
// after each answer, so a test waits for the picture it expects.
async function eventually(page, what, check) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const pixels = await viewportPixels(page);
    if (check(pixels)) return pixels;
    if (Date.now() > deadline) assert.fail(`the picture never showed ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Waits for the answer to the action's own post: the loader's polls post
// too, and a test that went on at a poll's answer would send its next click
// while the daemon has not taken this one.
async function answered(page, action) {
  const ownAnswer = (r) => r.request().method() === 'POST' && /(^|&)action=/.test(r.request().postData() || '');
  await Promise.all([page.waitForResponse(ownAnswer), action()]);
}

async function clickView(page, at) {
  await answered(page, () => page.click('#viewimage', { position: at }));
}

async function chooseTool(page, tool) {
  await answered(page, () => page.click(`#toolbar${tool}`));
  await page.waitForFunction((title) => document.getElementById('navbar-current').textContent.includes(title),
    `Graphical ACL View - ${TITLES[tool]}`);
}

// Every answer to a poll of the loader, as the browser received it.
function recordPolls(page) {
  const polls = [];
  page.on('response', (response) => {
    if (/[?&]token=\w/.test(response.url()) && response.url().includes('page=graphical')) {
      polls.push(response.text().catch((error) => `<unread: ${error.message}>`));
    }
  });
  return polls;
}

// A poll answers the run's state, its poll script and at most the view:
// nothing after it, no second header.
async function assertWholePolls(polls) {
  const bodies = await Promise.all(polls);
  assert.ok(bodies.length > 0, 'the view was polled');
  for (const body of bodies) {
    if (body === '1!##!File Not Found') continue;
    const view = /^0!##!2!##!bgpagerequest_bg\(\)(?:!##!!##!4!##!(\d+)!##!loader!##!([\s\S]*))?$/.exec(body);
    assert.ok(view, `a whole poll answer: ${body.slice(0, 200)}`);
    if (view[1] !== undefined) assert.strictEqual(Buffer.byteLength(view[2]), Number(view[1]), body.slice(0, 200));
  }
}

test('the view is drawn from whole poll answers, and the drawn scene is kept', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    const polls = recordPolls(page);
    await logInAt(page, bench, WRITER, 'page=graphical');
    await viewportPixels(page);
    await page.waitForFunction(() => Array.from(document.images).every((i) => i.complete && i.naturalWidth > 0));
    await page.waitForFunction(() => typeof window.bgpagerequest_bg === 'function');
    await assertWholePolls(polls);
    assert.strictEqual(await page.locator('#gProblem').count(), 0);
    const folder = artifactsFolder('graphical-scene');
    await page.screenshot({ path: path.join(folder, 'scene.png'), fullPage: true });
    assert.ok(fs.statSync(path.join(folder, 'scene.png')).size > 0);
  });
});

// A device added while the daemon runs is in the next picture without
// Reload; its long name, with letters of several bytes, keeps to its cell.
test('a device added after the daemon started shows at once, its long label cut within its cell', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  bench.query("INSERT INTO devices (id, mName, mAddress, mType, mMTime) VALUES (nextval('devices_seq'), "
    + "'hC-dummy-Zürich-Ω-net-with-a-long-name-indeed', '10.0.0.6', 7, extract(epoch from now()))");
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=graphical');
    // The third cell of the grid, after the network and the first device.
    const pixels = await eventually(page, 'the new device', (p) => String(pixel(p, 300, 20)) !== String(BACKGROUND));
    const labelInk = (fromX, toX) => {
      let ink = 0;
      for (let y = 38; y < 64; y += 1) {
        for (let x = fromX; x < toX; x += 1) {
          const [r, g, b] = pixel(pixels, x, y);
          if (b > r + 40 && b > g + 40) ink += 1;
        }
      }
      return ink;
    };
    assert.ok(labelInk(245, 355) > 50, 'the label is drawn under its icon');
    // Its cell runs from 240 to 360; the neighbour's short label ends near 217.
    assert.strictEqual(labelInk(222, 242) + labelInk(358, 400), 0, 'the label stays inside its cell');
  });
});

test('the view loads, its tools answer and a moved icon moves in the picture', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=graphical');
    await page.waitForSelector('#viewimage');
    await page.waitForFunction(() => Array.from(document.images).every((i) => i.complete && i.naturalWidth > 0));
    assert.deepStrictEqual(await page.$eval('#pantool', (i) => [i.naturalWidth, i.naturalHeight]), [144, 108]);
    const scripts = await page.$$eval('script', (all) => all.map((s) => s.textContent).join('\n'));
    const session = (await page.context().cookies()).map((c) => c.value).filter((v) => v.length > 8);
    for (const value of session) assert.ok(!scripts.includes(value), 'no session code in the scripts');

    for (let tool = TITLES.length - 1; tool >= 0; tool -= 1) await chooseTool(page, tool);

    const before = await viewportPixels(page);
    const network = pixel(before, NETWORK_AT.x, NETWORK_AT.y);
    assert.notDeepStrictEqual(network, BACKGROUND, 'the network icon is drawn where it was placed');
    assert.deepStrictEqual(pixel(before, 360, 272), BACKGROUND);
    await chooseTool(page, 3);
    await clickView(page, NETWORK_AT);
    await clickView(page, { x: 360, y: 272 });
    await eventually(page, 'the icon at its new place', (after) =>
      String(pixel(after, 360, 272)) === String(network) &&
      String(pixel(after, NETWORK_AT.x, NETWORK_AT.y)) === String(BACKGROUND));
  });
});

test('a saved flow is stored as the generated rules and comes back on reload', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=graphical');
    await page.waitForSelector('#gServiceSelect');
    const service = bench.query("SELECT id FROM lists WHERE mName = 'web'");
    await answered(page, () => page.selectOption('#gServiceSelect', service));
    await chooseTool(page, 4);
    await clickView(page, { x: 360, y: 272 });  // the network, moved by the first test
    await clickView(page, DEVICE_AT);
    await eventually(page, 'a permitted flow', (pixels) => countColour(pixels, GREEN) > 20);

    await answered(page, () => page.click('#save'));
    const list = bench.query("SELECT mList FROM groups WHERE mName = 'Auto-Generated-Rules'");
    assert.strictEqual(bench.query(`SELECT mEvent || ' ' || mUser FROM list_log WHERE mList = ${list} ORDER BY id DESC LIMIT 1`),
      '15 graphical');

    await chooseTool(page, 5);
    await clickView(page, { x: 360, y: 272 });
    await clickView(page, DEVICE_AT);
    await eventually(page, 'no flow', (pixels) => countColour(pixels, GREEN) === 0);
    await answered(page, () => page.click('#reload'));
    await eventually(page, 'the stored flow again', (pixels) => countColour(pixels, GREEN) > 20);
  });
});

test('the entry list shows the flows of the chosen icon as text and applies a priority', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=graphical');
    await page.waitForSelector('#viewimage');
    await chooseTool(page, 7);
    await clickView(page, { x: 700, y: 500 });  // nothing chosen
    await clickView(page, { x: 360, y: 272 });  // the network with the flow of the test before
    await page.waitForSelector('#gTabularDiv', { state: 'visible' });
    const cells = await page.$$eval('#gTabularDiv td', (all) => all.map((cell) => cell.textContent.trim()));
    assert.ok(cells.includes('edge <b>'), `names are text: ${cells}`);
    assert.strictEqual(await page.locator('#gTabularDiv b').count(), 0);
    const priority = page.locator("#gTabularDiv input[name^='EntPri']");
    assert.strictEqual(await priority.inputValue(), '0');
    await priority.fill('5');
    await answered(page, () => page.click('#gApply'));
    await page.waitForSelector('#gTabularDiv', { state: 'hidden' });

    await clickView(page, { x: 700, y: 500 });
    await clickView(page, { x: 360, y: 272 });
    await page.waitForSelector('#gTabularDiv', { state: 'visible' });
    assert.strictEqual(await page.locator("#gTabularDiv input[name^='EntPri']").inputValue(), '5');
    await page.click('#gCancel');
    await page.waitForSelector('#gTabularDiv', { state: 'hidden' });
  });
});

// A save over a scene another writer stored since is refused, and the page
// says so above the view until it is drawn again.
test('a save over a newer stored scene says why above the view', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=graphical');
    await page.waitForSelector('#viewimage');
    await chooseTool(page, 3);
    await clickView(page, DEVICE_AT);
    await clickView(page, { x: 540, y: 400 });
    const list = bench.query("SELECT mList FROM groups WHERE mName = 'Auto-Generated-Rules'");
    bench.query(`UPDATE lists SET mMTime = mMTime + 60 WHERE id = ${list}`);
    const saves = bench.query(`SELECT count(*) FROM list_log WHERE mList = ${list}`);
    await answered(page, () => page.click('#save'));
    const problem = page.locator('#gProblem');
    await problem.waitFor();
    assert.match(await problem.innerText(), /^The view could not be saved: .*Reload shows the stored view$/);
    assert.strictEqual(bench.query(`SELECT count(*) FROM list_log WHERE mList = ${list}`), saves);
    await answered(page, () => page.click('#reload'));
    await problem.waitFor({ state: 'detached' });
  });
});

// Runs last: it ends the bench's daemon.
test('pictures of a daemon that went away show its error above the view', async (t) => {
  if (!bench.databaseCreated) return t.skip('no test database');
  await withPage(t, bench, browser, async (page) => {
    await logInAt(page, bench, WRITER, 'page=graphical');
    await viewportPixels(page);
    await bench.stopGraphicalDaemon();
    await page.evaluate(() => window.reloadviewport());
    const problem = page.locator('#gProblem');
    await problem.waitFor();
    assert.strictEqual(await problem.innerText(),
      "The graphical view's daemon is not running: start it with `vantrel daemon restart`");
    // The refused pictures are the answers this test expects.
    const expected = /HTTP 503: .*item=(viewimage|pantool)|status of 503/;
    assert.ok(page.problems.some((problem) => expected.test(problem)), page.problems.join('\n'));
    page.problems = page.problems.filter((problem) => !expected.test(problem));
  });
});

test('without its daemon the view says so in words and no picture is an empty image', async (t) => {
  const off = await new WebBench({ users: [WRITER] }).start();
  try {
    if (!off.databaseCreated) return t.skip('no test database');
    await withPage(t, off, browser, async (page) => {
      const polls = recordPolls(page);
      await logInAt(page, off, WRITER, 'page=graphical');
      const problem = page.locator('#gProblem');
      await problem.waitFor();
      assert.match(await problem.innerText(), /^The graphical view is switched off\. .*daemon-graphical=true/);
      assert.strictEqual(await page.locator('#viewimage').count(), 0);
      await assertWholePolls(polls);
      for (const item of ['viewimage', 'pantool', 'tool&id=2']) {
        const response = await page.request.get(off.url(`page=graphical&item=${item}`));
        assert.strictEqual(response.status(), 503, item);
        assert.match(response.headers()['content-type'], /^text\/plain/);
        assert.strictEqual((await response.text()).trim(), 'The graphical view is switched off');
      }
      const unknown = await page.request.get(off.url('page=graphical&item=nosuch'));
      assert.strictEqual(unknown.status(), 400);
      assert.match(await unknown.text(), /no item "nosuch"/);
      assert.match(off.readLog(), /graphical page: unknown item "nosuch" asked for by writer/);
      const folder = artifactsFolder('graphical-switched-off');
      await page.screenshot({ path: path.join(folder, 'switched-off.png'), fullPage: true });
    });
  } finally {
    await off.stop();
  }
});
