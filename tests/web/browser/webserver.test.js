'use strict';
// The installation's web server as tools/start-webserver.sh runs it: lighttpd
// in the background, its pid file naming the parent of one worker per
// processor, the workers running the program as CGI, and a restart that ends
// every process of the server it replaces before the new one listens.
const assert = require('node:assert');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { WebBench, fetchClosing, freePort } = require('./bench');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let bench;
let port;

function ended(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

// A field of a running process's stat after its name, counted from its state.
function statField(pid, index) {
  return Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[index]);
}

// The process group of a running process: a server's, its workers included.
const groupOf = (pid) => statField(pid, 2);

// The running lighttpd processes of a server's process group (one that ended
// waits for its parent, this process for the bench's server).
function serverGroup(group) {
  try {
    return childProcess.execFileSync('pgrep', ['-x', '-g', String(group), 'lighttpd'], { encoding: 'utf8' })
      .split('\n').filter(Boolean).map(Number).filter((pid) => !ended(pid));
  } catch {
    return [];  // pgrep found none
  }
}

function pidFile() {
  return path.join(bench.base, 'run', 'lighttpd.pid');
}

// The server's pid from its pid file once the script says it serves.
function startWebServer() {
  const script = path.join(process.env.VANTREL_SOURCE, 'tools', 'start-webserver.sh');
  childProcess.execFileSync('/bin/bash', [script, bench.base, String(port)], { timeout: 60000, stdio: 'pipe' });
  return Number(fs.readFileSync(pidFile(), 'utf8'));
}

async function assertServes(what) {
  const root = `http://127.0.0.1:${port}`;
  const picture = await fetchClosing(`${root}/images/welcome.png`);
  assert.strictEqual(picture.status, 200, `${what}: a picture`);
  const login = await fetchClosing(`${root}/cgi-bin/vantrel`);
  assert.strictEqual(login.status, 200, `${what}: the login page`);
  assert.match(await login.text(), /id=.?loginf/, `${what}: the login page`);
}

before(async () => {
  bench = await new WebBench({ database: false }).start();
  port = await freePort();
});

// The server the script started last, by its pid file, and its workers.
after(async () => {
  const pid = Number(fs.readFileSync(pidFile(), 'utf8'));
  const group = fs.existsSync(`/proc/${pid}`) ? groupOf(pid) : 0;
  if (group > 0) process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 100 && group > 0 && serverGroup(group).length > 0; ++i) await sleep(50);
  if (group > 0 && serverGroup(group).length > 0) process.kill(-group, 'SIGKILL');
  await bench.stop();
});

test('the web server runs its workers under the pid it writes, and a restart replaces all of them', async () => {
  const processors = Number(childProcess.execFileSync('nproc', { encoding: 'utf8' }));
  // lighttpd runs a single worker as the parent itself.
  const processes = processors > 1 ? processors + 1 : 1;
  // The first start replaces the bench's own server, started with the same
  // configuration and pid file.
  const benchServer = groupOf(bench.children.find((child) => child.spawnfile === 'lighttpd').pid);
  const first = groupOf(startWebServer());
  assert.deepStrictEqual(serverGroup(benchServer), [], 'the bench\'s server and its workers ended');
  assert.strictEqual(serverGroup(first).length, processes, 'the parent and its workers');
  await assertServes('first start');

  const second = groupOf(startWebServer());
  assert.notStrictEqual(second, first);
  assert.deepStrictEqual(serverGroup(first), [], 'the replaced server and its workers ended');
  assert.strictEqual(serverGroup(second).length, processes);
  await assertServes('after a restart');
});
