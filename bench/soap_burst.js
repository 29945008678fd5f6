'use strict';
// The status daemon under a burst, as an installation meets it: lighttpd runs
// the program as CGI and the status daemon answers the web service's GetACL
// and the editor's pages. BENCH_BURST (200 unless set) authenticated GetACL
// requests of a read-only account for one small list are sent at once while
// one client opens the editor of a list in a loop and `vantrel importover`
// stores another list. It prints the editor's p50/p99 during the burst (and
// apart the first page, asked for with the burst, and the others, and when
// the first page's CGI process ran, seen every 10 ms, against its answer), the
// GetACL answers by kind (the list, "503 Service Unavailable" with a fault,
// anything else) with their slowest times and how many came after 1 s and
// after 10 s, and how long the importover took. Beside each burst it prints
// what lighttpd spent: its own processor time and minor page faults per
// request (its workers' included), and its CGI processes (its workers'
// children, seen every 10 ms): their processor time each, how many ran at
// once, when the last one started and how long each ran, how many each
// worker started (and the first page's worker), and how long lighttpd ran
// and how long it was ready to run but waited for a processor.
// When these stay small while the answers take seconds, the time goes to
// lighttpd starting the processes one after another (bench/machine_limits.c
// measures the machine's rate of process starts and what a start costs the
// process that makes it).
//
//   . build/pg-test-cluster.env
//   VANTREL_PROGRAM=$PWD/build/app/vantrel VANTREL_AUTHMASTER=$PWD/build/tests/web_bench_authmaster \
//   VANTREL_STATUSDAEMON=$PWD/build/tests/web_bench_statusdaemon VANTREL_SOURCE=$PWD node bench/soap_burst.js
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const { performance } = require('node:perf_hooks');
const { startLoggedInBench } = require('./logged_in_bench');
const { zeep, envelope } = require('../tests/web/browser/soap');
const { CLOCK_TICKS, statFields, childPids, serverProcesses } = require('./cgi_pages');

const BURST = Number(process.env.BENCH_BURST || 200);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 3);
const LISTS = Number(process.env.BENCH_LISTS ?? 1000);
// GetListInfo, which the CGI process answers itself, shows what the burst
// costs without the status daemon.
const OPERATION = process.env.BENCH_OPERATION || 'GetACL';

function request(url, { cookie, body } = {}) {
  return new Promise((resolve) => {
    const started = performance.now();
    const headers = cookie ? { Cookie: cookie } : {};
    if (body) Object.assign(headers, { 'Content-Type': 'text/xml', 'Content-Length': Buffer.byteLength(body) });
    const done = (status, text) => resolve({ status, text, started, ms: performance.now() - started });
    const sent = http.request(url, { method: body ? 'POST' : 'GET', agent: false, headers }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => done(response.statusCode, text));
    });
    sent.setTimeout(300000, () => sent.destroy(new Error('no answer in 300 s')));
    sent.on('error', (error) => done(0, String(error)));
    sent.end(body);
  });
}

// A child that ended waits as a zombie until lighttpd collects it.
function processEnded(pid) {
  try {
    return statFields(pid)[0] === 'Z';
  } catch {
    return true;
  }
}

// The query a CGI process was started for; null before its program runs
// (the child of a fork has the server's environment until its exec).
function queryOf(pid) {
  try {
    const variable = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
      .find((entry) => entry.startsWith('QUERY_STRING='));
    return variable === undefined ? null : variable.slice('QUERY_STRING='.length);
  } catch {
    return null;
  }
}

// lighttpd's cost and its CGI processes over a burst (see the header).
class ServerWatch {
  constructor(pid) {
    this.pid = pid;
  }

  // Summed over lighttpd's processes, its workers included.
  stat() {
    const sum = { faults: 0, user: 0, system: 0, children: 0, ran: 0, waited: 0 };
    for (const server of serverProcesses(this.pid)) {
      const fields = statFields(server);
      // Nanoseconds on a processor and runnable but waiting for one.
      const [ran, waited] = fs.readFileSync(`/proc/${server}/schedstat`, 'utf8').split(' ').map(Number);
      sum.faults += Number(fields[7]);
      sum.user += Number(fields[11]);
      sum.system += Number(fields[12]);
      // The user and system time of its CGI processes it has collected.
      sum.children += Number(fields[13]) + Number(fields[14]);
      sum.ran += ran;
      sum.waited += waited;
    }
    return sum;
  }

  start() {
    this.before = this.stat();
    this.started = performance.now();
    this.lives = new Map();
    this.peak = 0;
    this.timer = setInterval(() => this.sample(), 10);
  }

  sample() {
    const now = performance.now();
    const servers = serverProcesses(this.pid);
    let running = 0;
    for (const [child, worker] of servers.flatMap((server) => childPids(server).map((pid) => [pid, server]))) {
      if (servers.includes(child)) continue;
      const life = this.lives.get(child) || { first: now, last: now, ended: false, query: null, worker };
      this.lives.set(child, life);
      if (life.query === null) life.query = queryOf(child);
      if (!life.ended) life.ended = processEnded(child);
      if (!life.ended) {
        life.last = now;
        ++running;
      }
    }
    this.peak = Math.max(this.peak, running);
  }

  // When the CGI process of the page asked for at sent was seen, from the
  // asking: the first one started for that query since then.
  pageProcess(query, sent) {
    const lives = [...this.lives.values()].filter((life) => life.query === query && life.first >= sent - 10);
    if (lives.length === 0) return null;
    const life = lives.reduce((a, b) => (b.first < a.first ? b : a));
    return { started: life.first - sent, ended: life.last - sent, share: this.shares().get(life.worker) };
  }

  // How many CGI processes each lighttpd worker started since start: a
  // worker forwards no answer until it has started all it accepted at once.
  shares() {
    const shares = new Map();
    for (const life of this.lives.values()) shares.set(life.worker, (shares.get(life.worker) || 0) + 1);
    return shares;
  }

  // What lighttpd spent on the requests answered since start.
  report(requests) {
    clearInterval(this.timer);
    const after = this.stat();
    const perRequestMs = (...fields) =>
      fields.reduce((sum, field) => sum + after[field] - this.before[field], 0) * 1000 / CLOCK_TICKS / requests;
    const faults = (after.faults - this.before.faults) / requests;
    const elapsedMs = performance.now() - this.started;
    const shareMs = (field) => `${((after[field] - this.before[field]) / 1e6).toFixed(0)} ms`;
    const lighttpd = `lighttpd per request ${perRequestMs('user', 'system').toFixed(1)} ms CPU ` +
      `(${perRequestMs('system').toFixed(1)} system), ${faults.toFixed(0)} minor faults; of the ` +
      `${elapsedMs.toFixed(0)} ms it ran ${shareMs('ran')} and waited for a processor ${shareMs('waited')}`;
    const lives = [...this.lives.values()];
    if (lives.length === 0) return `${lighttpd}; no CGI process`;
    const ran = lives.map((life) => life.last - life.first);
    const lastStart = Math.max(...lives.map((life) => life.first)) - this.started;
    const cgiMs = (after.children - this.before.children) * 1000 / CLOCK_TICKS / lives.length;
    return `${lighttpd}; CGI processes: ${lives.length}, ${cgiMs.toFixed(1)} ms CPU each, ` +
      `at most ${this.peak} running at once, the last started ` +
      `${lastStart.toFixed(0)} ms in, each running p50 ${percentile(ran, 0.5).toFixed(0)} ms, ` +
      `max ${Math.max(...ran).toFixed(0)} ms; started by each worker ` +
      `${[...this.shares().values()].sort((a, b) => b - a).join(' ')}`;
  }
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : NaN;
}

function kind(answer) {
  if (answer.status === 200 && answer.text.includes(`${OPERATION}Response`) && !/faultcode/.test(answer.text)) {
    return 'content';
  }
  if (answer.status === 503 && /faultcode/.test(answer.text)) return '503 fault';
  return `other (${answer.status} ${answer.text.slice(0, 80).replace(/\s+/g, ' ')})`;
}

function report(name, answers) {
  const ms = answers.map((a) => a.ms);
  return `${name}: ${answers.length}, p50 ${percentile(ms, 0.5).toFixed(0)} ms, ` +
    `max ${Math.max(...ms).toFixed(0)} ms`;
}

function operationBody(soapList, session) {
  const id = OPERATION === 'GetACL' ? `<ID>${soapList}</ID>` : '';
  return envelope(`<${OPERATION}><login>${session.login}</login><sessionKey>${session.sessionKey}</sessionKey>` +
    `${id}</${OPERATION}>`);
}

// BURST requests at once with nothing else running, and what lighttpd spent.
async function floor(watch, name, url, options) {
  watch.start();
  const started = performance.now();
  const answers = await Promise.all(Array.from({ length: BURST }, () => request(url, options)));
  console.log(`${BURST} ${name} at once: ${(performance.now() - started).toFixed(0)} ms, ` +
    `${answers.filter((a) => a.status !== 200).length} not 200; ${watch.report(BURST)}`);
}

async function round(bench, watch, cookie, editedList, body) {
  let bursting = true;
  const editor = [];
  const editorLoop = (async () => {
    while (bursting) editor.push(await request(bench.url(`page=editacl&aclid=${editedList}`), { cookie }));
  })();
  // Started as the burst arrives, without holding up this process's requests.
  const imported = new Promise((resolve) => {
    setTimeout(() => {
      const started = performance.now();
      const child = childProcess.spawn(bench.program, ['importover', '-', 'imported', 'h'], { cwd: '/' });
      child.on('exit', (code) => resolve({ ms: performance.now() - started, code }));
      child.stdin.end('access-list h extended permit tcp any host 10.9.0.1 eq 80\n');
    }, 200);
  });
  watch.start();
  const burstStarted = performance.now();
  const answers = await Promise.all(Array.from({ length: BURST }, () => request(bench.url('page=wsapi'), { body })));
  const burstMs = performance.now() - burstStarted;
  const importover = await imported;
  bursting = false;
  await editorLoop;
  const spent = watch.report(BURST + editor.length);
  const byKind = new Map();
  for (const answer of answers) byKind.set(kind(answer), [...(byKind.get(kind(answer)) || []), answer]);
  const editorMs = editor.filter((e) => e.status === 200).map((e) => e.ms);
  console.log(`burst of ${BURST} ${OPERATION}: ${burstMs.toFixed(0)} ms; after 1 s: ${answers.filter((a) => a.ms > 1000).length},` +
    ` after 10 s: ${answers.filter((a) => a.ms > 10000).length}`);
  for (const [name, list] of byKind) console.log(`  ${report(name, list)}`);
  // The first page is asked for with the burst, the others while it runs.
  const later = editorMs.slice(1);
  console.log(`  editor during the burst: ${editor.length} pages (${editor.length - editorMs.length} not 200), ` +
    `p50 ${percentile(editorMs, 0.5).toFixed(0)} ms, p99 ${percentile(editorMs, 0.99).toFixed(0)} ms; ` +
    `the first ${editor[0].ms.toFixed(0)} ms, the others p99 ${percentile(later, 0.99).toFixed(0)} ms`);
  // Where the first page's time went: lighttpd starting its CGI process,
  // the process itself, or lighttpd passing its answer on.
  const first = watch.pageProcess(`page=editacl&aclid=${editedList}`, editor[0].started);
  console.log(first === null ? '  the first page\'s CGI process was not seen' :
    `  the first page's CGI process: seen ${first.started.toFixed(0)} ms after it was asked for, ` +
    `last seen running at ${first.ended.toFixed(0)} ms, answered at ${editor[0].ms.toFixed(0)} ms; ` +
    `its worker started ${first.share} of the processes`);
  console.log(`  importover 200 ms into the burst: exit ${importover.code}, ${importover.ms.toFixed(0)} ms`);
  console.log(`  ${spent}`);
}

async function main() {
  const { bench, cookie, editedList } = await startLoggedInBench({
    pooler: true, lists: LISTS, config: ['EnableWebServices=true'] });
  try {
    bench.runProgram(['importover', '-', 'soap', 'h'],
      'access-list h extended permit tcp any host 10.0.0.1 eq 80\naccess-list h extended deny ip any any\n');
    const soapList = Number(bench.query("SELECT id FROM lists WHERE mName = 'soap' AND deleted = 0"));
    const [, login] = zeep(bench.url('page=wsdl'),
      [{ op: 'Login', args: { login: 'reader', password: 'read-Pass1' } }]);
    const body = operationBody(soapList, { login: 'reader', sessionKey: login.answer });
    const alone = await request(bench.url(`page=editacl&aclid=${editedList}`), { cookie });
    console.log(`editor alone: ${alone.status} ${alone.ms.toFixed(0)} ms`);
    const watch = new ServerWatch(bench.children.find((server) => server.spawnfile === 'lighttpd').pid);
    // The floor of a burst: as many login pages, which no daemon serves, as
    // many pictures, which lighttpd serves itself, and as many of the burst's
    // requests with the service switched off, each answered with a fault at
    // once: no answer the program gives, a "503" included, comes sooner.
    await floor(watch, 'login pages', bench.url());
    await floor(watch, 'pictures', bench.url().replace(/cgi-bin\/vantrel$/, 'images/welcome.png'));
    bench.extraConfig = ['EnableWebServices=false'];
    bench.writeConfig();
    await floor(watch, `${OPERATION} requests to the service switched off`, bench.url('page=wsapi'), { body });
    bench.extraConfig = ['EnableWebServices=true'];
    bench.writeConfig();
    for (let i = 0; i < ROUNDS; ++i) await round(bench, watch, cookie, editedList, body);
  } finally {
    await bench.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
