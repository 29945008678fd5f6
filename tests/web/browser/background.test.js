'use strict';
// Pages whose work runs in the background, end to end: a run the browser
// polls to completion, a run cancelled from the page, a section that keeps
// reloading and a command answered by chunks. The stand-in pages are those of
// tests/web/bench/BenchPagesProgram.cpp.
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, waitFor, alive } = require('./bench');

const ALICE = { login: 'alice', password: 'first-Pass1', cmds: '*' };
const WAIT_MS = 15000;

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [ALICE], program: 'VANTREL_BENCH_PROGRAM' }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

async function logIn(page) {
  await page.goto(bench.url());
  await page.fill('#login', ALICE.login);
  await page.fill('#password', ALICE.password);
  await Promise.all([page.waitForNavigation(), page.click('#loginf input[type=submit]')]);
}

// The answers to the polls of a run, in order, as the browser got them.
function recordPolls(page, token) {
  const answers = [];
  page.on('response', async (response) => {
    if (!response.url().includes(`token=${token}`) || response.request().method() !== 'POST') return;
    answers.push(await response.text().catch(() => '<no text>'));
  });
  return answers;
}

async function runToken(page) {
  const action = await page.getAttribute('#cancelform', 'action');
  const token = /token=([A-Za-z0-9]{6})/.exec(action);
  assert.ok(token, action);
  return token[1];
}

function runFile(token, suffix) {
  return path.join(bench.base, 'tmp', `bgsteps${token}${suffix}`);
}

async function cookie(page, name) {
  const found = (await page.context().cookies()).find((c) => c.name === name);
  return found ? found.value : undefined;
}

test('a background run is polled to completion, then polling stops', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page);
    // The progress box and the details button have pictures that load.
    await page.goto(bench.url('page=welcomepage'));
    const sizes = await page.evaluate(() => Promise.all(['/images/proganim.gif', '/images/details.png'].map(
      (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve(0);
        img.src = src;
      }))));
    assert.deepStrictEqual(sizes, [128, 16]);

    const posted = [];
    page.on('request', (request) => {
      if (request.url().includes('token=') && request.method() === 'POST') posted.push(request.postData());
    });
    await page.goto(bench.url('page=bgsteps&steps=3'));
    const token = await runToken(page);
    const answers = recordPolls(page, token);
    await page.waitForSelector('#finished', { timeout: WAIT_MS });
    assert.deepStrictEqual(await page.$$eval('#work p', (ps) => ps.map((p) => p.textContent)),
      ['Step 1', 'Step 2', 'Step 3', 'Finished']);
    await waitFor('the last poll', WAIT_MS, () => answers.includes('1!##!File Not Found'));
    const settled = answers.length;
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.strictEqual(answers.length, settled, 'the browser went on polling an ended run');
    assert.ok(!fs.existsSync(runFile(token, '')), 'the data file stayed');
    assert.ok(!fs.existsSync(runFile(token, '.lock')), 'the lock file stayed');

    // The page's polls ride on the cookies: the session code is nowhere in
    // the page or in what the polls post, which is the login and the token.
    const session = await cookie(page, 'session');
    assert.match(session, /^[0-9a-f]{32}$/);
    assert.ok(!(await page.content()).includes(session));
    const csrf = await page.getAttribute("#cancelform input[name='csrf_token']", 'value');
    assert.ok(posted.length >= 2, `${posted.length} polls posted`);
    for (const body of posted) assert.strictEqual(body, `login=alice&csrf_token=${csrf}`);
  });
});

// Each update's length is counted in bytes by the server and read so by the
// page: letters of two, three and four bytes neither cut a step short nor
// swallow the next update.
test('updates of non-ASCII text are shown whole and none is skipped', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page);
    const label = 'hC-dummy-Zürich-Ω first sync 𝄞';
    await page.goto(bench.url(`page=bgsteps&steps=3&label=${encodeURIComponent(label)}`));
    await page.waitForSelector('#finished', { timeout: WAIT_MS });
    assert.deepStrictEqual(await page.$$eval('#work p', (ps) => ps.map((p) => p.textContent)),
      [1, 2, 3].map((step) => `Step ${step}${label}`).concat(['Finished']));
    assert.doesNotMatch(await page.innerText('#work'), /!##!/);
  });
});

test('a cancelled run stops its process, and only its own session can poll it', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page);
    await page.goto(bench.url('page=bgsteps&steps=2&hold=1'));
    const token = await runToken(page);
    await page.waitForFunction(() => document.querySelectorAll('#work p.step').length === 2, null,
      { timeout: WAIT_MS });
    const pid = Number(fs.readFileSync(runFile(token, '.pid'), 'utf8'));
    assert.ok(pid > 0 && alive(pid));

    // Another session of the same user does not see the run.
    const other = await browser.newPage();
    try {
      await logIn(other);
      const answer = await other.evaluate(async (url) => (await fetch(url)).text(),
        bench.url(`page=bgsteps&token=${token}`));
      assert.strictEqual(answer, '1!##!File Not Found');
      assert.deepStrictEqual(other.problems, []);
    } finally {
      await other.context().close();
    }
    assert.ok(alive(pid));

    await Promise.all([page.waitForNavigation(), page.click('#cancel')]);
    assert.strictEqual(await page.innerText('#cancelled'), 'Cancelled');
    await waitFor('the run to end', WAIT_MS, () => !alive(pid));
  });
});

test('a reload section refreshes and a command answers with its chunks', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await logIn(page);
    let polls = 0;
    page.on('request', (request) => {
      if (request.url().includes('token=logtablesection')) polls += 1;
    });
    await page.goto(bench.url('page=bgsection'));
    const stamps = new Set();
    await waitFor('three contents of the section', WAIT_MS, async () => {
      const stamp = await page.locator('#stamp').textContent({ timeout: 100 }).catch(() => null);
      if (stamp) stamps.add(stamp);
      return stamps.size >= 3;
    });
    // The browser waits between reloads instead of asking at once.
    const before = polls;
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.ok(polls - before >= 1 && polls - before <= 6, `${polls - before} polls in two seconds`);

    await page.click('#ping');
    await page.waitForSelector('#answer #pong', { timeout: WAIT_MS });
    assert.strictEqual(await page.innerText('#answer'), 'pong');
  });
});
