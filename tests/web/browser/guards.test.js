'use strict';
// What every request passes before a page runs, tried as an attacker would
// through lighttpd and Chromium: forms of other sites, guessed passwords and
// session cookies, oversized requests, framing, and accounts that change
// while their sessions are open.
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, waitFor, submitLogin, cookie, errors, fetchClosing } = require('./bench');

const ALICE = { login: 'alice', password: 'alice-Pass1', cmds: 'read' };
const MALLORY = { login: 'mallory', password: 'mallory-Pass1', cmds: 'read' };
const CAROL = { login: 'carol', password: 'carol-Pass1', cmds: 'read' };
const NONCE_COOKIE = 'loginnonce';

let bench;
let browser;
let attacker;  // a site of its own on another port

before(async () => {
  bench = await new WebBench({
    users: [ALICE, MALLORY, CAROL],
    // Guessing is slowed after two failures, by one second, then two.
    config: ['LoginDelayAfter=2', 'LoginDelayBase=3', 'LoginDelayMax=6', 'MaxRequestItems=500'],
    // A form on the welcome page, which then carries the session's token.
    rebrand: { 'welcome.html': "<form method='post' action='vantrel?page=welcomepage'></form>" },
  }).start();
  browser = await new WatchedBrowser().start();
  attacker = await startSite();
});

after(async () => {
  if (attacker) await new Promise((resolve) => attacker.server.close(resolve));
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

// Serves the pages of attacker.pages by path on 127.0.0.1.
function startSite() {
  const site = { pages: {} };
  site.server = http.createServer((request, response) => {
    // Anything else (the browser's icon request) is an empty page, not an error.
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(site.pages[request.url] || '');
  });
  return new Promise((resolve) => site.server.listen(0, '127.0.0.1', () => {
    site.url = (name) => `http://127.0.0.1:${site.server.address().port}${name}`;
    resolve(site);
  }));
}

function escapeAttribute(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

// A page of the other site that posts a login form to the program at once.
function crossSiteLogin(fields) {
  const inputs = Object.entries(fields)
    .map(([name, value]) => `<input name="${name}" value="${escapeAttribute(value)}"/>`).join('');
  return `<!DOCTYPE html><form id="f" method="post" action="${bench.url('page=welcomepage')}">${inputs}</form>` +
    '<script>document.getElementById("f").submit();</script>';
}

// An HTTP exchange outside the browser: the answer's status, headers and text.
async function exchange(query, { body, cookies = {}, headers = {} } = {}) {
  const cookieLine = Object.entries(cookies).map(([n, v]) => `${n}=${v}`).join('; ');
  const options = { method: body === undefined ? 'GET' : 'POST', redirect: 'manual', signal: AbortSignal.timeout(20000),
    headers: { ...headers, ...(cookieLine ? { Cookie: cookieLine } : {}) } };
  if (body !== undefined) {
    options.body = body;
    options.headers['Content-Type'] = options.headers['Content-Type'] || 'application/x-www-form-urlencoded';
  }
  const url = query.startsWith('http') ? query : bench.url(query);
  const response = await fetchClosing(url, options);
  return { status: response.status, headers: response.headers, text: await response.text(),
    setCookies: response.headers.getSetCookie() };
}

function setCookieValue(answer, name) {
  const line = answer.setCookies.find((l) => l.startsWith(`${name}=`));
  return line === undefined ? undefined : line.slice(name.length + 1).split(';')[0];
}

// A login through the login form outside the browser: the page's nonce and
// its cookie, then the post. Answers the answer and the seconds it took.
async function formLogin(login, password) {
  const shown = await exchange('');
  const nonce = setCookieValue(shown, NONCE_COOKIE);
  const start = Date.now();
  const answer = await exchange('page=welcomepage', {
    body: new URLSearchParams({ login, password, csrf_token: nonce }).toString(),
    cookies: { [NONCE_COOKIE]: nonce },
  });
  return { answer, seconds: (Date.now() - start) / 1000, session: setCookieValue(answer, 'session') };
}

test('a login form of another site logs no browser in and replaces no session', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const cases = [
      { what: 'no nonce', fields: { login: MALLORY.login, password: MALLORY.password } },
      { what: 'a nonce of its own', fields: { login: MALLORY.login, password: MALLORY.password,
        csrf_token: '00112233445566778899aabbccddeeff' } },
    ];
    for (const loggedIn of [false, true]) {
      await page.context().clearCookies();
      if (loggedIn) {
        await page.goto(bench.url());
        await submitLogin(page, ALICE.login, ALICE.password);
      }
      const session = await cookie(page, 'session');
      for (const c of cases) {
        const name = `/${loggedIn ? 'in' : 'out'}-${c.what.replace(/ /g, '-')}`;
        attacker.pages[name] = crossSiteLogin(c.fields);
        await Promise.all([page.waitForURL(/cgi-bin\/vantrel/), page.goto(attacker.url(name))]);
        await page.waitForLoadState();
        const label = `${c.what}, ${loggedIn ? 'logged in as alice' : 'not logged in'}`;
        assert.strictEqual(await cookie(page, 'session'), session, `${label}: the session cookie changed`);
        assert.strictEqual(await cookie(page, 'login'), loggedIn ? ALICE.login : undefined, label);
        if (!loggedIn) {
          assert.strictEqual(await page.locator('#loginf').count(), 1, label);
          assert.strictEqual(await errors(page), 'Login form expired: please log in again', label);
        }
        assert.ok(!bench.readLog().includes('mallory has logged in'), label);
      }
    }
    // The site's own form still logs in.
    await page.context().clearCookies();
    await page.goto(bench.url());
    await submitLogin(page, MALLORY.login, MALLORY.password);
    assert.strictEqual(await page.innerText('#loginname'), MALLORY.login);
  });
});

test('a password sent as a session code never logs in and counts as a failed login', async () => {
  const cases = [
    { what: 'cookie', query: 'page=welcomepage', options: { cookies: { login: CAROL.login, session: CAROL.password } } },
    { what: 'posted session', query: 'page=welcomepage',
      options: { body: `login=${CAROL.login}&session=${CAROL.password}` } },
  ];
  for (const c of cases) {
    const answer = await exchange(c.query, c.options);
    assert.match(answer.text, /id='loginf'/, c.what);
    assert.doesNotMatch(answer.text, /id="loginname">carol/, c.what);
  }
  const login = await formLogin(CAROL.login, CAROL.password);
  assert.match(login.answer.text, /Failed Login Attempts Since Last Login: 2<BR\/>/);
});

test('guessing is answered ever more slowly, and the right password still logs in', async () => {
  // Each step: a form login of mallory from this address; atLeast: seconds the
  // answer waits at least (0: at once). The first delay is 3 s, so an answer
  // slowed by a loaded machine is not mistaken for a delay.
  const steps = [
    { password: 'guess-1', loggedIn: false, atLeast: 0 },
    { password: 'guess-2', loggedIn: false, atLeast: 0 },
    { password: 'guess-3', loggedIn: false, atLeast: 3 },
    { password: 'guess-4', loggedIn: false, atLeast: 6 },
    { password: MALLORY.password, loggedIn: true, atLeast: 6 },
    { password: 'guess-5', loggedIn: false, atLeast: 0 },
  ];
  for (const [n, step] of steps.entries()) {
    const { answer, seconds, session } = await formLogin(MALLORY.login, step.password);
    assert.strictEqual(/^[0-9a-f]{32}$/.test(session || ''), step.loggedIn, `step ${n}: ${answer.text}`);
    if (step.atLeast > 0) assert.ok(seconds >= step.atLeast, `step ${n} took ${seconds} s`);
    else assert.ok(seconds < 2.5, `step ${n} took ${seconds} s`);
  }
  // Mallory's successful login cleared the address: alice is answered at once.
  const { seconds, session } = await formLogin(ALICE.login, ALICE.password);
  assert.match(session, /^[0-9a-f]{32}$/);
  assert.ok(seconds < 2.5, `alice's login took ${seconds} s`);
});

test('a request of too many items is refused at once', async () => {
  const cases = [
    { what: 'form items', body: Array(600).fill('a=1').join('&'), refused: true },
    { what: 'pieces without a value', body: Array(600).fill('a').join('&'), refused: true },
    { what: 'a few items', body: 'a=1&b=2', refused: false },
  ];
  for (const c of cases) {
    const answer = await exchange('', { body: c.body });
    assert.strictEqual(answer.text.includes('Request too large'), c.refused, c.what);
    assert.match(answer.text, /id='loginf'/, c.what);
  }
});

// The answers of the program (templated pages, plain error texts, the
// settings answer) and lighttpd's static files.
test('every answer refuses framing and sniffing and carries the page policy', async (t) => {
  const { session } = await formLogin(ALICE.login, ALICE.password);
  const alice = { login: ALICE.login, session };
  const token = (await exchange('page=welcomepage', { cookies: alice })).text.match(/name='csrf_token' value='([0-9a-f]{32})'/);
  const cases = [
    { what: 'login page', query: '' },
    { what: 'welcome page', query: 'page=welcomepage', options: { cookies: alice } },
    { what: 'status page without a login', query: 'page=status' },
    { what: 'status page', query: 'page=status', options: { cookies: alice } },
    { what: 'Error loading page', query: 'page=exportcsv', text: 'Error loading page\n' },
    { what: 'settings answer', query: 'page=settings', options: { cookies: alice,
      body: `action=get&id=${encodeURIComponent('<img src=x onerror=alert(1)>')}&csrf_token=${token[1]}` },
    type: 'text/plain; charset=utf-8', text: '<img src=x onerror=alert(1)>=' },
    { what: 'settings error', query: 'page=settings', options: { cookies: alice, body: `csrf_token=${token[1]}` },
      type: 'text/plain; charset=utf-8', text: 'Error: Must specify id' },
    { what: 'script file', query: `http://127.0.0.1:${bench.port}/script/hxajax.js`, type: 'text/javascript' },
    { what: 'style sheet', query: `http://127.0.0.1:${bench.port}/style/vantrel.css`, type: 'text/css' },
    { what: 'picture', query: `http://127.0.0.1:${bench.port}/images/welcome.png`, type: 'image/png' },
  ];
  for (const c of cases) {
    const answer = await exchange(c.query, c.options);
    const policy = answer.headers.get('content-security-policy') || '';
    assert.match(policy, /frame-ancestors 'none'/, `${c.what}: ${policy}`);
    assert.match(policy, /default-src 'self'/, c.what);
    assert.match(policy, /object-src 'none'/, c.what);
    assert.strictEqual(answer.headers.get('x-frame-options'), 'DENY', c.what);
    assert.strictEqual(answer.headers.get('x-content-type-options'), 'nosniff', c.what);
    if (c.type) assert.strictEqual(answer.headers.get('content-type'), c.type, c.what);
    if (c.text) assert.strictEqual(answer.text, c.text, c.what);
  }

  // In the browser: a page of another site cannot show the program in a frame.
  await withPage(t, bench, browser, async (page) => {
    attacker.pages['/frame'] = `<!DOCTYPE html><iframe id="x" src="${bench.url()}"></iframe>`;
    await page.goto(attacker.url('/frame'));
    // The browser reports its refusal, on a loaded machine a while after the
    // page loaded; nothing else is reported.
    const refusal = (p) => /frame|X-Frame-Options|frame-ancestors/i.test(p);
    await waitFor('the refusal of the frame', 20000, () => page.problems.some(refusal));
    const frame = page.frames().find((f) => f !== page.mainFrame());
    const shown = frame ? await frame.locator('#loginf').count().catch(() => 0) : 0;
    assert.strictEqual(shown, 0, 'the login form showed inside a frame of another site');
    page.problems = page.problems.filter((p) => !refusal(p));
  });
});

test('sessions end with their account, and login names compare as stored', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url());
    await submitLogin(page, ALICE.login, ALICE.password);
    const session = await cookie(page, 'session');

    // Another spelling of the name with alice's session is no login.
    await page.context().addCookies([{ name: 'login', value: 'ALICE', url: bench.url() }]);
    await page.goto(bench.url('page=welcomepage'));
    assert.strictEqual(await page.locator('#loginf').count(), 1);
    assert.doesNotMatch(await page.content(), /ALICE/);
    await page.context().addCookies([{ name: 'login', value: 'alice', url: bench.url() },
      { name: 'session', value: session, url: bench.url() }]);
    await page.goto(bench.url('page=welcomepage'));
    assert.strictEqual(await page.innerText('#loginname'), 'alice');

    // Alice's account is deleted: her open session ends at her next request,
    // and a new account of the same name does not bring it back.
    const shadow = path.join(bench.base, 'shadow');
    const accounts = fs.readFileSync(shadow, 'utf8');
    fs.writeFileSync(shadow, accounts.split('\n').filter((l) => !l.startsWith('alice:')).join('\n'));
    await page.goto(bench.url('page=welcomepage'));
    assert.strictEqual(await page.locator('#loginf').count(), 1, 'the deleted account is still logged in');
    fs.writeFileSync(shadow, accounts);
    await page.goto(bench.url('page=welcomepage'));
    assert.strictEqual(await page.locator('#loginf').count(), 1, 'the ended session came back');
  });
});
