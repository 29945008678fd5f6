'use strict';
// Web login end to end: the login form, the pages a login leads to, the
// logout, and the request token every state change must bring.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin, cookie, errors, fetchClosing } = require('./bench');

const ALICE = { login: 'alice', password: 'first-Pass1', cmds: 'read' };
// Fails a login before logging in; nobody else logs in as her.
const RHEA = { login: 'rhea', password: 'rhea-Pass1', cmds: 'read' };
// Login names an authentication server may accept, each with a character the
// cookie would otherwise lose or change on its way back.
const ODD_USERS = ['100%sure', 'a+b', "o'neil", 'say"hi"', '<b>bold</b>', 'j\u00f6rg\u5c71', 'semi;colon,comma']
  .map((login, n) => ({ login, password: `odd-Pass${n}`, cmds: 'read' }));
// A form from the site's own welcome file: the session token must reach it too.
const WELCOME_FORM = "<form id='custom' method='post' action='vantrel?page=welcomepage'><input type='submit'/></form>";

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ users: [ALICE, RHEA, ...ODD_USERS], rebrand: { 'welcome.html': WELCOME_FORM } }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

// The token field of every form of the page.
async function formTokens(page) {
  return page.$$eval('form', (forms) => forms.map((f) => {
    const field = f.querySelector("input[name='csrf_token']");
    return field ? field.value : null;
  }));
}

// The user's stored settings, as key=value lines.
function storedSettings(login) {
  return Buffer.from(bench.query(`SELECT mData FROM user_pref WHERE mName = '${login}'`), 'base64').toString();
}

// A request made by the page's own script, with the browser's cookies.
async function fetchText(page, url, options = {}) {
  return page.evaluate(async ([u, o]) => (await fetch(u, o)).text(), [url, options]);
}

function post(body) {
  return { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body };
}

test('a first visit shows the login form with a fresh nonce and no errors', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const nonces = [];
    for (let visit = 0; visit < 2; ++visit) {
      await page.goto(bench.url());
      assert.strictEqual(await errors(page), '');
      assert.strictEqual(await page.getAttribute('#loginf', 'action'), 'vantrel?page=welcomepage');
      // The page's script ran: the cursor waits in the login field.
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'login');
      nonces.push(...await formTokens(page));
    }
    assert.strictEqual(nonces.length, 2);
    for (const nonce of nonces) assert.match(nonce, /^[0-9a-f]{32}$/);
    assert.notStrictEqual(nonces[0], nonces[1]);
  });
});

test('a refused login says so once, echoes nothing and clears the cookies', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url());
    await submitLogin(page, 'alice<b>', 'wrong');
    assert.strictEqual(await errors(page), 'Incorrect Login and Password');
    assert.strictEqual(await page.inputValue('#login'), '');
    assert.strictEqual(await cookie(page, 'login'), '');
    assert.strictEqual(await cookie(page, 'session'), '');
    assert.ok(!(await page.content()).includes('alice&lt;b&gt;'));
  });
});

// No session holds a refused login's answer, so its post is redirected to
// the page it was posted to, whose address names the refusal by a code: a
// reload or the way back posts nothing again, meets no token error and
// counts no further failure.
test('a refused login answers with a redirect that a reload or the way back repeats nothing of', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const posts = [];
    page.on('request', (request) => { if (request.method() === 'POST') posts.push(request.url()); });
    const failures = () => (storedSettings(RHEA.login).match(/FailedLoginAttempts=(\d+)/) || [])[1];
    const showsRefusal = async () => {
      assert.strictEqual(await errors(page), 'Incorrect Login and Password');
      assert.doesNotMatch(await page.content(), /Invalid request token/);
      assert.strictEqual(await page.getAttribute('#loginf', 'action'), 'vantrel?page=welcomepage&aclid=7');
    };
    await page.goto(bench.url('page=welcomepage&aclid=7'));
    await submitLogin(page, RHEA.login, 'wrong-Pass<1>');
    assert.strictEqual(posts.length, 1);
    assert.strictEqual(page.url(), bench.url('page=welcomepage&aclid=7&loginrefused=incorrect'));
    await showsRefusal();
    assert.strictEqual(failures(), '1');

    await page.reload();
    await showsRefusal();
    await page.goBack();
    assert.strictEqual(await errors(page), '');
    await page.goForward();
    await showsRefusal();
    assert.strictEqual(posts.length, 1, posts.join(' '));
    assert.strictEqual(failures(), '1', 'a failed login is counted by its post alone');

    // The form there, as the way forward brought it back, logs in to the
    // page asked for and tells of the failure: the login page is never kept,
    // so it came afresh with the nonce its cookie holds.
    await submitLogin(page, RHEA.login, RHEA.password);
    assert.doesNotMatch(await page.content(), /Login form expired/);
    assert.strictEqual(page.url().replace(/&shown=[0-9a-f]+$/, ''), bench.url('page=welcomepage&aclid=7'));
    assert.match(await page.innerText('#content'), /Failed Login Attempts Since Last Login: 1/);
  });
});

test('login, a page asked for before the login, its forms and the logout', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    // Asked for before the login: after it the same page and items come back.
    await page.goto(bench.url('page=welcomepage&aclid=7'));
    assert.strictEqual(await page.getAttribute('#loginf', 'action'), 'vantrel?page=welcomepage&aclid=7');
    await submitLogin(page, ALICE.login, ALICE.password);
    // The login's post is answered by a redirect to that address, where a
    // reload posts nothing again.
    assert.match(page.url(), /&shown=[0-9a-f]{16}$/);
    assert.strictEqual(page.url().replace(/&shown=[0-9a-f]+$/, ''), bench.url('page=welcomepage&aclid=7'));
    assert.strictEqual(await page.innerText('#loginname'), 'alice');
    const text = await page.innerText('#content');
    assert.match(text, /Last Login: None\s+Failed Login Attempts Since Last Login: 0\s+Last Failed Login: None/);
    await page.waitForFunction(() => document.querySelector("#welcome img").complete);
    assert.ok(await page.$eval('#welcome img', (img) => img.naturalWidth > 0), 'the welcome picture shows');

    // Every form carries the session's token; the session code stays out of
    // the page and the log.
    const session = await cookie(page, 'session');
    assert.match(session, /^[0-9a-f]{32}$/);
    const tokens = await formTokens(page);
    assert.strictEqual(tokens.length, 1);
    assert.match(tokens[0], /^[0-9a-f]{32}$/);
    assert.notStrictEqual(tokens[0], session);
    assert.ok(!(await page.content()).includes(session));
    assert.ok(!bench.readLog().includes(session), 'the session code reached the log');
    const stored = storedSettings('alice');
    assert.match(stored, /firstlogin=0/);
    assert.match(stored, /LastLogin=\d+/);

    // A later page shows no login summary.
    await page.goto(bench.url('page=welcomepage'));
    assert.doesNotMatch(await page.innerText('#content'), /Last Login/);

    // The logout ends the session at the master, not only in the browser.
    await Promise.all([page.waitForNavigation(), page.click('#account a')]);
    assert.match(await page.innerText('#account_content'), /You are now logged out of the system/);
    assert.strictEqual(await cookie(page, 'session'), '');
    await page.context().addCookies([{ name: 'login', value: 'alice', url: bench.url() },
      { name: 'session', value: session, url: bench.url() }]);
    await page.goto(bench.url('page=welcomepage'));
    assert.strictEqual(await page.locator('#loginf').count(), 1, 'the old session still logs in');
  });
});

test('a login name of any characters stays logged in from page to page', async (t) => {
  for (const user of ODD_USERS) {
    await withPage(t, bench, browser, async (page) => {
      await page.goto(bench.url());
      await submitLogin(page, user.login, user.password);
      assert.strictEqual(await errors(page), '', user.login);
      for (const query of ['page=welcomepage', 'page=settings&action=get&id=firstlogin']) {
        await page.goto(bench.url(query));
        assert.strictEqual(await page.locator('#loginf').count(), 0, `${user.login}: ${query} asks for a login`);
      }
      await page.goto(bench.url('page=welcomepage'));
      assert.strictEqual(await page.innerText('#loginname'), user.login);
    });
  }
});

test('a body comes only by POST, and multipart by the boundary the client chose', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url());
    await submitLogin(page, ALICE.login, ALICE.password);
    const token = (await formTokens(page))[0];
    const settings = bench.url('page=settings');
    // Other methods are refused whole, token or not; nothing is stored. Sent
    // from outside the page, with its cookies, as any client could.
    const cookies = (await page.context().cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
    for (const method of ['PUT', 'PATCH', 'DELETE']) {
      const response = await fetchClosing(settings, {
        method,
        headers: { Cookie: cookies, 'Content-Type': 'application/x-www-form-urlencoded' },
        body: `action=set&id=Tone&value=${method}&csrf_token=${token}`,
        signal: AbortSignal.timeout(15000),
      });
      assert.strictEqual(response.status, 405, method);
      assert.strictEqual(response.headers.get('allow'), 'GET, HEAD, POST');
      assert.strictEqual(await response.text(), 'Method not allowed\n');
    }
    assert.doesNotMatch(storedSettings('alice'), /Tone=/);
    // A client's own boundary, without the browser's leading dashes.
    for (const boundary of ['0d4f0a0b84a6f1c6', 'x-y.z']) {
      const part = (name, value) => `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
      const body = part('action', 'set') + part('id', 'Tone') + part('value', boundary) + part('csrf_token', token) +
        `--${boundary}--\r\n`;
      const answer = await fetchText(page, settings, {
        method: 'POST', headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` }, body,
      });
      assert.doesNotMatch(answer, /Invalid request token/, boundary);
      assert.match(storedSettings('alice'), new RegExp(`Tone=${boundary.replace('.', '\\.')}`));
    }
  });
});

test('state changes without the session token are refused before the page runs', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url());
    await submitLogin(page, ALICE.login, ALICE.password);
    const token = (await formTokens(page))[0];
    const settings = bench.url('page=settings');
    const cases = [
      { what: 'POST without token', url: settings, options: post('action=set&id=Color&value=red'), refused: true },
      { what: 'POST with a wrong token', url: settings,
        options: post(`action=set&id=Color&value=red&csrf_token=${'0'.repeat(32)}`), refused: true },
      { what: 'action link without token', url: `${settings}&action=set&id=Color&value=blue`, options: {}, refused: true },
      { what: 'POST with the token', url: settings,
        options: post(`action=set&id=Color&value=green&csrf_token=${token}`), refused: false },
      // The token counts only in the body: in a link it would reach logs and referrers.
      { what: 'action link with the token', url: `${settings}&action=get&id=Color&csrf_token=${token}`,
        options: {}, refused: true },
      { what: 'POST with the token in the query', url: `${settings}&csrf_token=${token}`,
        options: post('action=set&id=Color&value=blue'), refused: true },
    ];
    for (const c of cases) {
      const answer = await fetchText(page, c.url, c.options);
      assert.strictEqual(answer.includes('Invalid request token'), c.refused, `${c.what}: ${answer}`);
    }
    assert.match(storedSettings('alice'), /Color=green/);
  });
});

test('without a login, scripts and downloads get the plain error text', async () => {
  const cases = [
    { query: 'page=exportcsv', plain: true },
    { query: 'page=deptable', plain: true },
    { query: 'page=listspage&token=abc', plain: true },
    { query: 'page=listspage', plain: false },
    { query: 'page=loadwinclient', plain: true },
    { query: 'page=ListsPage', plain: false },
  ];
  for (const c of cases) {
    const response = await fetchClosing(bench.url(c.query), { signal: AbortSignal.timeout(15000) });
    const text = await response.text();
    assert.strictEqual(text === 'Error loading page\n', c.plain, `${c.query}: ${text}`);
    if (!c.plain) assert.match(text, /id='loginf'|id="loginf"/, c.query);
  }
});

test('the site script applies answer chunks and its posts carry the token', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url());
    await submitLogin(page, ALICE.login, ALICE.password);
    await page.addScriptTag({ url: '../script/hxajax.js' });
    const shown = await page.evaluate(() => {
      document.getElementById('content').insertAdjacentHTML('beforeend',
        "<div id='out'>old</div><div id='log'>x</div>");
      window.noted = [];
      window.Note = (text) => window.noted.push(text);
      // replace "out" by 6 bytes holding the mark itself, append to "log",
      // an empty field, then a script chunk naming a page function.
      window.HxAjaxApplyChunks("0!##!4!##!6!##!out!##!a!##!b!##!3!##!2!##!log!##!yz!##!!##!2!##!Note('done')");
      return [document.getElementById('out').textContent, document.getElementById('log').textContent, window.noted];
    });
    assert.deepStrictEqual(shown, ['a!##!b', 'xyz', ['done']]);

    // The server counts a chunk's length in bytes of UTF-8: letters of two,
    // three and four bytes are taken whole, and the next chunk is still met.
    const texts = ['Zürich', 'Ω first sync', 'clef 𝄞 end', 'plain'];
    const chunks = texts.map((text, i) => `!##!${i ? 3 : 4}!##!${Buffer.byteLength(text)}!##!out!##!${text}`).join('');
    const utf8 = await page.evaluate((answer) => {
      window.HxAjaxApplyChunks(`0${answer}!##!2!##!Note('after')`);
      return [document.getElementById('out').textContent, window.noted];
    }, chunks);
    assert.deepStrictEqual(utf8, [texts.join(''), ['done', 'after']]);

    const answer = await page.evaluate(() => new Promise((resolve) => {
      window.settingsAnswer = resolve;
      window.HxAjax('vantrel?page=settings', 'action=set&id=Shade&value=teal', 'settingsAnswer', 'post', '0');
    }));
    assert.doesNotMatch(answer, /Invalid request token/);
    assert.match(storedSettings('alice'), /Shade=teal/);
  });
});

// Last: it stops the authentication master.
test('with the daemons down a login is refused with the three lines', async (t) => {
  await bench.stopMaster();
  await withPage(t, bench, browser, async (page) => {
    await page.goto(bench.url());
    await submitLogin(page, ALICE.login, ALICE.password);
    assert.strictEqual(await errors(page),
      'Unsuccessful Login\nThe vantrel daemon may not be running.\nPlease contact your system administrator.');
    assert.strictEqual(await page.locator('#loginf').count(), 1);
  });
});
