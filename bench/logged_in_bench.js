'use strict';
// The browser bench as the request benchmarks use it: a reader account,
// 100 schedules for all interfaces (a row naming one interface costs a query
// of its own) and the cookies of the reader logged in through the login form.
const { WebBench, WatchedBrowser } = require('../tests/web/browser/bench');

const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };

async function logIn(bench) {
  const browser = await new WatchedBrowser().start();
  try {
    const page = await browser.newPage();
    await page.goto(bench.url('page=schedulespage'));
    await page.fill('#login', READER.login);
    await page.fill('#password', READER.password);
    await Promise.all([page.waitForNavigation(), page.click('#loginf input[type=submit]')]);
    const cookies = await page.context().cookies();
    await page.context().close();
    return cookies.map((c) => `${c.name}=${c.value}`).join('; ');
  } finally {
    await browser.stop();
  }
}

// The started bench and the reader's cookies; the caller stops the bench.
async function startLoggedInBench({ pooler }) {
  const bench = await new WebBench({ users: [READER], logLevel: null, pooler }).start();
  try {
    if (!bench.databaseCreated) throw new Error('the list pages need the test database: . build/pg-test-cluster.env');
    bench.query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mInterval, mName, mActivated) " +
      "SELECT n, -1, 0, 0, '', 'bench schedule ' || n, 0 FROM generate_series(1, 100) AS n");
    return { bench, cookie: await logIn(bench) };
  } catch (error) {
    await bench.stop();
    throw error;
  }
}

module.exports = { startLoggedInBench };
