'use strict';
// The browser bench as the request benchmarks use it: a reader account,
// 100 schedules for all interfaces (a row naming one interface costs a query
// of its own) and the cookies of the reader logged in through the login form.
// With lists, the database holds that many stored lists beside an edited
// list (of 20 rules unless told), and the status daemon serves the editor,
// as a large network's installation does.
const fs = require('node:fs');
const path = require('node:path');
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

// Lists without entries, named as users name theirs, and the edited list
// through the program's import; the id of the edited list.
function storeLists(bench, count, editedRules) {
  bench.query("INSERT INTO lists (id, mName, mMTime, mListType, deleted) " +
    `SELECT i, 'acl-' || i, i, 0, 0 FROM generate_series(1, ${count}) AS i`);
  bench.query(`SELECT setval('lists_seq', ${count})`);
  bench.query('ANALYZE lists');
  const rules = Array.from({ length: editedRules }, (_, i) =>
    `access-list 101 ${i % 7 ? 'permit' : 'deny'} tcp 10.0.${i}.0 0.0.0.255 host 192.168.0.${i} eq ${1024 + i}`);
  const file = path.join(bench.base, 'edited.cfg');
  fs.writeFileSync(file, `${rules.join('\n')}\n`);
  bench.runProgram(['import', file, 'edited']);
  return bench.query("SELECT id FROM lists WHERE mName = 'edited' AND deleted = 0");
}

// The started bench, the reader's cookies and, with lists, the edited
// list's id; the caller stops the bench.
// config: extra configuration lines.
async function startLoggedInBench({ pooler, lists = 0, editedRules = 20, config = [] }) {
  const bench = await new WebBench({ users: [READER], logLevel: null, pooler, config }).start();
  try {
    if (!bench.databaseCreated) throw new Error('the list pages need the test database: . build/pg-test-cluster.env');
    bench.query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mInterval, mName, mActivated) " +
      "SELECT n, -1, 0, 0, '', 'bench schedule ' || n, 0 FROM generate_series(1, 100) AS n");
    // The daemon reads the lists' dependencies as it starts.
    const editedList = lists > 0 ? storeLists(bench, lists, editedRules) : null;
    if (lists > 0) await bench.startStatusDaemon();
    return { bench, cookie: await logIn(bench), editedList };
  } catch (error) {
    await bench.stop();
    throw error;
  }
}

module.exports = { startLoggedInBench };
