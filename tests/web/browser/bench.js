'use strict';
// The browser bench. Each fixture lays out a private installation in a fresh
// temporary base directory (the built program as CGI, templates, style
// sheets, scripts, pictures, a test vantrel.conf and a password file), starts
// the authentication master on it and lighttpd on 127.0.0.1 at a free port,
// running the program as "webservd". Pages are opened in Debian's chromium
// (its headless shell) through playwright-core; any console error, uncaught
// script error or Content-Security-Policy violation fails the test, and a
// failed test leaves a screenshot and the installation's logs under
// VANTREL_ARTIFACTS.
// Every wait is bounded. Suites run in parallel: nothing is shared.

const assert = require('node:assert');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

// The same engine as the full browser without its windowing layers: a third of
// the full browser's processor time, which was half of the whole test run's.
const CHROMIUM = '/usr/bin/chromium-headless-shell';
const WEB_ACCOUNT = 'webservd';
const START_TIMEOUT_MS = 15000;
const PAGE_TIMEOUT_MS = 15000;
const CONTENT_FOLDERS = ['templates', 'style', 'images', 'script'];
const PGBOUNCER = '/usr/sbin/pgbouncer';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests through ctest`);
  return value;
}

function accountIds(name) {
  const id = (flag) => Number(childProcess.execFileSync('id', [flag, name], { encoding: 'utf8' }).trim());
  return { uid: id('-u'), gid: id('-g') };
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A request on a connection of its own. Tests block the event loop in
// synchronous child processes for longer than the server keeps an idle
// connection; a kept-alive socket the server closed meanwhile would fail the
// next request with "other side closed".
function fetchClosing(url, options = {}) {
  return fetch(url, { ...options, headers: { ...(options.headers || {}), Connection: 'close' } });
}

// Polls check until it answers true, at most timeoutMs.
async function waitFor(what, timeoutMs, check) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
    socket.setTimeout(1000, () => {
      socket.destroy();
      resolve(false);
    });
  });
}

function cryptHash(password) {
  return childProcess.execFileSync('openssl', ['passwd', '-6', '-stdin'], { input: password, encoding: 'utf8' }).trim();
}

function copyFolder(from, to) {
  fs.mkdirSync(to, { mode: 0o755 });
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    if (entry.isDirectory()) {
      copyFolder(path.join(from, entry.name), path.join(to, entry.name));
    } else {
      fs.copyFileSync(path.join(from, entry.name), path.join(to, entry.name));
    }
  }
}

function makeFolder(folder, owner, mode) {
  fs.mkdirSync(folder, { recursive: true });
  fs.chownSync(folder, owner.uid, owner.gid);
  fs.chmodSync(folder, mode);
}

// The test cluster of tools/pg-test-cluster.sh, when the environment names it.
class TestDatabase {
  constructor() {
    this.host = process.env.VANTREL_TEST_PGHOST;
    this.user = process.env.VANTREL_TEST_PGUSER;
    this.password = process.env.VANTREL_TEST_PGPASSWORD;
    this.name = `vantrel_web_${process.pid}_${Date.now()}`;
  }

  get available() {
    return Boolean(this.host && this.user && this.password);
  }

  query(database, sql) {
    return childProcess.execFileSync('psql', ['-X', '-At', '-v', 'ON_ERROR_STOP=1', '-h', this.host, '-U', this.user,
      '-d', database, '-c', sql], { env: { ...process.env, PGPASSWORD: this.password }, encoding: 'utf8',
      timeout: 30000, cwd: '/' }).trim();
  }

  create() {
    this.query('postgres', `CREATE DATABASE ${this.name}`);
    // The web account reaches the cluster's socket; the password still guards it.
    for (const folder of [path.dirname(this.host), this.host]) fs.chmodSync(folder, 0o711);
  }

  drop() {
    try {
      this.query('postgres', `DROP DATABASE IF EXISTS ${this.name} WITH (FORCE)`);
    } catch (error) {
      console.error(`dropping ${this.name}: ${error.message}`);
    }
  }

  // The account the program logs in as, as an installation's does: by peer
  // authentication over the socket when the cluster offers one for it.
  get peerUser() {
    return process.env.VANTREL_TEST_PGPEERUSER;
  }

  // address: the server's socket folder, or a pooler's "folder:port".
  configLines(address = this.host) {
    const login = this.peerUser ? [`DatabaseUser=${this.peerUser}`]
      : [`DatabaseUser=${this.user}`, `DatabasePassword=${this.password}`];
    return [`DatabaseType=postgres`, `DatabaseAddress=${address}`, `DatabaseName=${this.name}`, ...login];
  }
}

// The children of every bench still running. A signal that ends this
// process (a benchmark stopped by hand) ends them too: lighttpd leads a
// process group of its own and would otherwise keep serving its port.
const runningChildren = new Set();
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    for (const child of runningChildren) {
      try {
        process.kill(child.ownGroup ? -child.pid : child.pid, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }
    process.exit(128 + os.constants.signals[signal]);
  });
}

class WebBench {
  // users: [{ login, password, cmds }]; config: extra vantrel.conf lines;
  // rebrand: { 'login.html': text, ... } under html/custom; program: the
  // variable naming the program to install (VANTREL_BENCH_PROGRAM adds the
  // stand-in pages of tests/web/bench/BenchPagesProgram.cpp); authType: the
  // account store ("Unix": the users in a password file; "db": the table);
  // statusDaemon: the status daemon serves the pages that edit cached lists;
  // logLevel: the level of the log file the tests read (null: no log file,
  // as an installation is set up); pooler: the program reaches the database
  // through a connection pooler, as an installation's does, where PgBouncer
  // is installed and the cluster has a peer account for it.
  constructor({ users = [], config = [], rebrand = {}, database = true, program = 'VANTREL_PROGRAM',
    authType = 'Unix', statusDaemon = false, logLevel = 'debug', pooler = true } = {}) {
    this.users = users;
    this.pooler = pooler;
    this.logLevel = logLevel;
    this.authType = authType;
    this.programVariable = program;
    this.extraConfig = config;
    this.rebrand = rebrand;
    this.statusDaemon = statusDaemon;
    this.database = database ? new TestDatabase() : null;
    this.children = [];
  }

  async start() {
    this.web = accountIds(WEB_ACCOUNT);
    this.base = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-web.'));
    fs.chmodSync(this.base, 0o755);
    this.layOut();
    if (this.database && this.database.available) {
      this.database.create();
      this.databaseCreated = true;
      if (this.pooler && this.database.peerUser && fs.existsSync(PGBOUNCER)) await this.startPooler();
    }
    this.writeConfig();
    if (this.databaseCreated) this.runProgram(['database', 'init'], 'yes\n');
    await this.startMaster();
    if (this.statusDaemon) await this.startStatusDaemon();
    await this.startWebServer();
    return this;
  }

  layOut() {
    const source = required('VANTREL_SOURCE');
    const root = { uid: 0, gid: 0 };
    makeFolder(path.join(this.base, 'cgi-bin'), root, 0o755);
    this.program = path.join(this.base, 'cgi-bin', 'vantrel');
    fs.copyFileSync(required(this.programVariable), this.program);
    fs.chmodSync(this.program, 0o755);
    for (const folder of CONTENT_FOLDERS) copyFolder(path.join(source, folder), path.join(this.base, folder));
    makeFolder(path.join(this.base, 'lock'), this.web, 0o750);
    makeFolder(path.join(this.base, 'tmp'), this.web, 0o700);
    makeFolder(path.join(this.base, 'log'), this.web, 0o750);
    makeFolder(path.join(this.base, 'www'), root, 0o755);
    makeFolder(path.join(this.base, 'run'), root, 0o755);
    makeFolder(path.join(this.base, 'html', 'custom'), root, 0o755);
    for (const [name, text] of Object.entries(this.rebrand)) {
      fs.writeFileSync(path.join(this.base, 'html', 'custom', name), text, { mode: 0o644 });
    }
    this.logFile = path.join(this.base, 'log', 'vantrel.log');
    fs.writeFileSync(this.logFile, '', { mode: 0o660 });
    fs.chownSync(this.logFile, this.web.uid, this.web.gid);
    const shadow = this.users.map((u) => `${u.login}:${cryptHash(u.password)}:1:1:cmds=${u.cmds || 'read'}::`);
    fs.writeFileSync(path.join(this.base, 'shadow'), shadow.join('\n') + '\n', { mode: 0o600 });
  }

  writeConfig() {
    const lines = [
      `AuthType=${this.authType}`,
      'UnixAuthEnabled=true',
      `UnixPasswordFile=${path.join(this.base, 'shadow')}`,
      `AuthSocket=${path.join(this.base, 'lock', 'auth.sock')}`,
      `AuthLock=${path.join(this.base, 'lock', 'auth.lock')}`,
      ...(this.logLevel ? [`log1=type=file, name=${this.logFile}, level=${this.logLevel}`] : []),
      // No SSH agent to unlock: the login form shows instead of the passphrase form.
      'daemon-sshagent=false',
      ...(this.databaseCreated ? this.database.configLines(this.poolAddress) : []),
      ...this.extraConfig,
    ];
    const config = path.join(this.base, 'vantrel.conf');
    fs.writeFileSync(config, lines.join('\n') + '\n', { mode: 0o640 });
    fs.chownSync(config, 0, this.web.gid);
  }

  // The installed program as root, for set-up commands.
  runProgram(args, input = '') {
    return childProcess.execFileSync(this.program, args, { input, encoding: 'utf8', timeout: 60000, cwd: '/' });
  }

  // options: the account (uid, gid) and whether the child leads a process
  // group of its own (detached).
  spawn(command, args, name, options = {}) {
    const logPath = path.join(this.base, 'log', `${name}.out`);
    const out = fs.openSync(logPath, 'a');
    const child = childProcess.spawn(command, args, { stdio: ['ignore', out, out], cwd: '/', ...options });
    fs.closeSync(out);
    child.ownGroup = Boolean(options.detached);
    child.exited = new Promise((resolve) => child.once('exit', resolve));
    this.children.push(child);
    runningChildren.add(child);
    return child;
  }

  // PgBouncer in session mode for the bench's database, as the web account
  // (which the cluster lets log in by peer authentication), its socket in a
  // folder of that account: root and the web account reach it, as they reach
  // an installation's.
  async startPooler() {
    const folder = path.join(this.base, 'pool');
    makeFolder(folder, this.web, 0o700);
    const users = path.join(this.base, 'run', 'pgbouncer.users');
    fs.writeFileSync(users, `"${this.database.peerUser}" ""\n`, { mode: 0o644 });
    const settings = path.join(this.base, 'run', 'pgbouncer.ini');
    // The installation's settings (tools/pooler-conf.sh), without a pid file.
    fs.writeFileSync(settings, childProcess.execFileSync(path.join(required('VANTREL_SOURCE'), 'tools', 'pooler-conf.sh'),
      [this.database.name, this.database.host, '', this.database.peerUser, folder, users,
        path.join(this.base, 'log', 'pgbouncer.log')], { encoding: 'utf8' }), { mode: 0o644 });
    const pooler = this.spawn(PGBOUNCER, [settings], 'pgbouncer', { uid: this.web.uid, gid: this.web.gid });
    const socket = path.join(folder, '.s.PGSQL.6432');
    await waitFor('the connection pooler', START_TIMEOUT_MS, () => {
      if (pooler.exitCode !== null) throw new Error(`pgbouncer ended with ${pooler.exitCode}`);
      return fs.existsSync(socket);
    });
    this.poolAddress = `${folder}:6432`;
  }

  async startMaster() {
    const socket = path.join(this.base, 'lock', 'auth.sock');
    const master = this.spawn(required('VANTREL_AUTHMASTER'), [this.program], 'authmaster');
    this.master = master;
    await waitFor('the authentication master', START_TIMEOUT_MS, () => {
      if (master.exitCode !== null) throw new Error(`the authentication master ended with ${master.exitCode}`);
      return fs.existsSync(socket);
    });
  }

  // A daemon runner of the bench, given the installed program; ready once its socket is there.
  async startDaemon(variable, socketName, name, label) {
    const socket = path.join(this.base, 'lock', socketName);
    const daemon = this.spawn(required(variable), [this.program], name);
    await waitFor(label, START_TIMEOUT_MS, () => {
      if (daemon.exitCode !== null) throw new Error(`${label} ended with ${daemon.exitCode}`);
      return fs.existsSync(socket);
    });
    return daemon;
  }

  async startStatusDaemon() {
    await this.startDaemon('VANTREL_STATUSDAEMON', 'status.sock', 'statusdaemon', 'the status daemon');
  }

  // The graphical daemon loads its scene once at its start: a test fills the
  // database first.
  async startGraphicalDaemon() {
    this.graphicalDaemon =
      await this.startDaemon('VANTREL_GRAPHICALDAEMON', 'graphical.sock', 'graphicaldaemon', 'the graphical daemon');
  }

  // A test that ends the graphical daemon runs last in its file.
  async stopGraphicalDaemon() {
    this.graphicalDaemon.kill('SIGTERM');
    await this.graphicalDaemon.exited;
  }

  async stopMaster() {
    if (!this.master || this.master.exitCode !== null) return;
    this.master.kill('SIGKILL');
    await this.master.exited;
  }

  async startWebServer() {
    this.port = await freePort();
    // The same configuration the installation's web server gets.
    const conf = path.join(this.base, 'run', 'lighttpd.conf');
    const text = childProcess.execFileSync(path.join(required('VANTREL_SOURCE'), 'tools', 'lighttpd-conf.sh'),
      [this.base, String(this.port)], { encoding: 'utf8' });
    fs.writeFileSync(conf, text);
    // Its own process group: stopping lighttpd's parent signals the group,
    // its workers and their CGI processes, and nothing of this process.
    const server = this.spawn('lighttpd', ['-D', '-f', conf], 'lighttpd', { detached: true });
    // Listening is not enough: the server goes on to switch accounts and
    // open its log, so the wait ends with a file it served.
    const picture = `http://127.0.0.1:${this.port}/images/welcome.png`;
    await waitFor('lighttpd', START_TIMEOUT_MS, async () => {
      if (server.exitCode !== null) throw new Error(`lighttpd ended with ${server.exitCode}`);
      if (!(await accepts(this.port))) return false;
      const response = await fetchClosing(picture, { signal: AbortSignal.timeout(2000) }).catch(() => null);
      return response !== null && response.ok;
    });
  }

  url(query = '') {
    return `http://127.0.0.1:${this.port}/cgi-bin/vantrel${query ? `?${query}` : ''}`;
  }

  readLog(name = 'vantrel.log') {
    try {
      return fs.readFileSync(path.join(this.base, 'log', name), 'utf8');
    } catch {
      return '';
    }
  }

  // Keeps the installation's logs beside a failed test's screenshot.
  saveLogs(folder) {
    const files = ['log', 'run'].flatMap((sub) => fs.readdirSync(path.join(this.base, sub)).map((n) => path.join(sub, n)));
    for (const file of [...files, path.join('tmp', 'lighttpd-error.log')]) {
      const from = path.join(this.base, file);
      if (fs.existsSync(from)) fs.copyFileSync(from, path.join(folder, path.basename(file)));
    }
  }

  // One statement on the fixture's database, outside the program.
  query(sql) {
    return this.database.query(this.database.name, sql);
  }

  async stop() {
    for (const child of this.children) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const ended = await Promise.race([child.exited.then(() => true), sleep(5000).then(() => false)]);
        if (!ended) {
          child.kill('SIGKILL');
          await child.exited;
        }
      }
      if (child.ownGroup) await endGroup(child.pid);
      runningChildren.delete(child);
    }
    if (this.databaseCreated) this.database.drop();
    if (this.base) fs.rmSync(this.base, { recursive: true, force: true });
  }
}

// A browser page whose console errors, uncaught errors and policy violations
// are collected; problems() lists them.
class WatchedBrowser {
  async start() {
    this.browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'], timeout: START_TIMEOUT_MS });
    return this;
  }

  async newPage() {
    const context = await this.browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(PAGE_TIMEOUT_MS);
    page.setDefaultNavigationTimeout(PAGE_TIMEOUT_MS);
    page.problems = [];
    page.on('console', (message) => {
      if (message.type() === 'error') page.problems.push(`console: ${message.text()}`);
    });
    page.on('pageerror', (error) => page.problems.push(`script: ${error.message}`));
    page.on('response', (response) => {
      if (response.status() >= 400) page.problems.push(`HTTP ${response.status()}: ${response.url()}`);
    });
    await page.exposeFunction('reportPolicyViolation', (text) => page.problems.push(`policy: ${text}`));
    await page.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (event) => {
        window.reportPolicyViolation(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    return page;
  }

  async stop() {
    if (this.browser) await this.browser.close();
  }
}

function artifactsFolder(name) {
  const folder = path.join(process.env.VANTREL_ARTIFACTS || os.tmpdir(), name.replace(/[^\w.-]+/g, '_'));
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// Runs body(page) on a fresh page; afterwards the page must have seen no
// console error or policy violation. On failure the screenshot and the
// installation's logs are kept.
async function withPage(t, bench, browser, body) {
  const page = await browser.newPage();
  try {
    await body(page);
    assert.deepStrictEqual(page.problems, [], 'the browser reported problems');
  } catch (error) {
    const folder = artifactsFolder(t.fullName || t.name);
    await page.screenshot({ path: path.join(folder, 'failure.png'), fullPage: true, timeout: 5000 }).catch(() => {});
    bench.saveLogs(folder);
    error.message += `\n(screenshot and logs in ${folder})`;
    throw error;
  } finally {
    await page.context().close();
  }
}

// Fills the login form of the page and submits it.
async function submitLogin(page, login, password) {
  await page.fill('#login', login);
  await page.fill('#password', password);
  await Promise.all([page.waitForNavigation(), page.click('#loginf input[type=submit]')]);
}

// Opens the page of the query on the bench and logs the user in there.
async function logInAt(page, bench, user, query) {
  await page.goto(bench.url(query));
  await submitLogin(page, user.login, user.password);
}

// Runs the action and waits for the page it leads to.
async function navigate(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
}

// Starts a bench with the options and a browser before the file's tests and
// stops both after them; answers the object that holds them once started.
function benchForFile(options) {
  const { after, before } = require('node:test');
  const fixture = {};
  before(async () => {
    fixture.bench = await new WebBench(options).start();
    fixture.browser = await new WatchedBrowser().start();
  });
  after(async () => {
    if (fixture.browser) await fixture.browser.stop();
    if (fixture.bench) await fixture.bench.stop();
  });
  return fixture;
}

// The rest of a process group whose leader ended (lighttpd's workers, which
// end when it signals them): waited for, then killed.
async function endGroup(leader) {
  const groupAlive = () => alive(-leader);
  const deadline = Date.now() + 5000;
  while (groupAlive() && Date.now() < deadline) await sleep(50);
  try {
    if (groupAlive()) process.kill(-leader, 'SIGKILL');
  } catch {
    // ended meanwhile
  }
}

// Whether the process runs (or is a zombie not yet reaped).
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The value of the browser's cookie, or undefined.
async function cookie(page, name) {
  const found = (await page.context().cookies()).find((c) => c.name === name);
  return found ? found.value : undefined;
}

// The text of the page's error box; empty without one.
async function errors(page) {
  const n = await page.locator('#errmsg').count();
  return n ? (await page.locator('#errmsg').innerText()).trim() : '';
}

module.exports = {
  artifactsFolder, WebBench, WatchedBrowser, withPage, waitFor, submitLogin, logInAt, navigate, cookie, errors, alive, benchForFile, fetchClosing,
  freePort,
};
