'use strict';
// The first administrator that the installation makes (tools/create-first-admin.sh
// pipes a random password into "vantrel user add") logs in through the login
// form, every time: each run makes a new account and a new password.
const assert = require('node:assert');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin } = require('./bench');

const RUNS = 20;

let bench;
let browser;

before(async () => {
  bench = await new WebBench({ authType: 'db' }).start();
  browser = await new WatchedBrowser().start();
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

function createFirstAdmin() {
  const script = path.join(process.env.VANTREL_SOURCE, 'tools', 'create-first-admin.sh');
  childProcess.execFileSync('/bin/bash', [script, bench.base], { encoding: 'utf8', timeout: 60000, stdio: 'pipe' });
  return fs.readFileSync(path.join(bench.base, 'first-admin-password'), 'utf8').trim();
}

test('the first administrator logs in with the password kept for root', async (t) => {
  if (!bench.databaseCreated) return t.skip('no database for the account store');
  await withPage(t, bench, browser, async (page) => {
    for (let run = 0; run < RUNS; ++run) {
      try { bench.runProgram(['user', 'del', 'admin']); } catch { /* not there on the first run */ }
      fs.rmSync(path.join(bench.base, 'first-admin-password'), { force: true });
      const password = createFirstAdmin();
      assert.match(password, /^[A-Za-z0-9]{24}$/, `run ${run}`);
      await page.context().clearCookies();
      await page.goto(bench.url());
      await submitLogin(page, 'admin', password);
      assert.strictEqual(await page.locator('#loginname').count(), 1, `run ${run}: the login was refused`);
      assert.strictEqual(await page.innerText('#loginname'), 'admin', `run ${run}`);
    }
  });
});
