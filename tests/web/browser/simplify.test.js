'use strict';
// The simplify page in the browser, on the test cluster's database: the
// posted start, the progress the page polls, the final text and the new
// revision; and a Cancel that stops the run before it saves. The ACL editor
// that Cancel returns to is another page: its answer is stood in for.
const assert = require('node:assert');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, waitFor, submitLogin, alive, benchForFile } = require('./bench');

const EDITOR = { login: 'editor', password: 'edit-Pass1', cmds: '*' };
const WAIT_MS = 20000;
const RULE = 'access-list 101 permit tcp host 10.0.0.1 host 10.9.9.9 eq 80';

const fixture = benchForFile({ users: [EDITOR] });

// A stored ACL of the rule three times over, made by the program's import.
function storeTripleRule(name) {
  const file = path.join(fixture.bench.base, `${name}.cfg`);
  fs.writeFileSync(file, `${RULE}\n${RULE}\n${RULE}\n`);
  fixture.bench.runProgram(['import', file, name]);
  return fixture.bench.query(`SELECT id FROM lists WHERE mName = '${name}' AND deleted = 0`);
}

function newestEvent(id) {
  return fixture.bench.query(`SELECT mEvent FROM list_log WHERE mList = ${id} ORDER BY id DESC LIMIT 1`);
}

// Opens the page of the list logged in and presses Simplify (after
// beforeStart); answers the texts of the page's polls as they come.
async function startRun(page, id, beforeStart = async () => {}) {
  await page.route(/page=editacl/, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>editor</title>' }));
  await page.goto(fixture.bench.url(`page=simplify&aclid=${id}`));
  await submitLogin(page, EDITOR.login, EDITOR.password);
  const polls = [];
  page.on('response', async (response) => {
    if (!/[?&]token=/.test(response.url())) return;
    polls.push(await response.text().catch(() => '<no text>'));
  });
  await beforeStart();
  await Promise.all([page.waitForNavigation(), page.click('#simplify')]);
  await page.waitForSelector('#loader');
  return polls;
}

// Holds the list's row locked from another session for the seconds, so
// that the run's save waits; answers the holder process once the lock holds.
async function holdRow(id, seconds) {
  const db = fixture.bench.database;
  const holder = childProcess.spawn('psql', ['-X', '-q', '-h', db.host, '-U', db.user, '-d', db.name, '-c',
    `BEGIN; SELECT 1 FROM lists WHERE id = ${id} FOR UPDATE; SELECT pg_sleep(${seconds}); COMMIT`],
  { env: { ...process.env, PGPASSWORD: db.password }, stdio: 'ignore', cwd: '/' });
  holder.exited = new Promise((resolve) => holder.once('exit', resolve));
  await waitFor('the row lock', WAIT_MS, () => fixture.bench.query(
    "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE 'BEGIN; SELECT 1 FROM lists%'") === '1');
  return holder;
}

test('a run shows its progress, then what it removed, and saves a new revision', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const id = storeTripleRule('triple');
  await withPage(t, fixture.bench, fixture.browser, async (page) => {
    const polls = await startRun(page, id);
    await page.waitForFunction(() => document.getElementById('loader').textContent.includes('Simplify Complete'),
      null, { timeout: WAIT_MS });
    assert.strictEqual(await page.innerText('#loader'), 'Simplify Complete\nRemoved 2 entries.');
    assert.ok(polls.some((text) => text.includes('Simplify in progress: This could take a few moments...')),
      polls.join('\n'));
    assert.strictEqual(newestEvent(id), '8');
    // The run is over: the page stops polling.
    await waitFor('the last poll', WAIT_MS, () => polls.some((text) => text.endsWith('File Not Found')));
  });
});

test('Cancel stops a run before it saves and returns to the editor', async (t) => {
  if (!fixture.bench.databaseCreated) return t.skip('no test database cluster');
  const id = storeTripleRule('cancelled');
  const stored = fixture.bench.query(`SELECT mData FROM lists WHERE id = ${id}`);
  let holder;
  try {
    await withPage(t, fixture.bench, fixture.browser, async (page) => {
      // The run's save waits for the row: it is still at work when cancelled.
      const polls = await startRun(page, id, async () => { holder = await holdRow(id, 60); });
      await page.waitForSelector('#loader #cancel', { timeout: WAIT_MS });
      const action = await page.getAttribute('#loader form', 'action');
      const token = /token=([A-Za-z0-9]{6})/.exec(action)[1];
      const pid = Number(fs.readFileSync(path.join(fixture.bench.base, 'tmp', `simplify${token}.pid`), 'utf8'));
      assert.ok(pid > 0 && alive(pid));
      await Promise.all([page.waitForURL(/page=editacl/, { timeout: WAIT_MS }), page.click('#cancel')]);
      assert.ok(page.url().includes(`aclid=${id}`), page.url());
      await waitFor('the run to end', WAIT_MS, () => !alive(pid));
      assert.ok(!polls.some((text) => text.includes('Simplify Complete')), polls.join('\n'));
    });
  } finally {
    if (holder) {
      fixture.bench.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE 'BEGIN; SELECT 1 FROM lists%'");
      await holder.exited;
    }
  }
  assert.strictEqual(fixture.bench.query(`SELECT mData FROM lists WHERE id = ${id}`), stored);
  assert.notStrictEqual(newestEvent(id), '8');
});
