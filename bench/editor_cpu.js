'use strict';
// The processor time of one editor page of 100 rows, summed over every
// process it involves: the CGI program (as lighttpd reaps it), the status
// daemon and its page readers, the authentication master, the connection
// pooler and the database server with its sessions. Beside it, the floor:
// a CGI program that sends the same bytes (bench/cgi_floor.c), run by the
// same lighttpd. The two take turns, BLOCK requests at a time, one request
// after another; the ratio is the goal's figure (at most 2).
//
//   . build/pg-test-cluster.env
//   VANTREL_PROGRAM=$PWD/build/app/vantrel VANTREL_AUTHMASTER=$PWD/build/tests/web_bench_authmaster \
//   VANTREL_STATUSDAEMON=$PWD/build/tests/web_bench_statusdaemon VANTREL_CGI_FLOOR=$PWD/build/bench/cgi_floor \
//   VANTREL_SOURCE=$PWD node bench/editor_cpu.js
//
// BENCH_REQUESTS (300) requests each, BENCH_LISTS (20,000) stored lists
// beside the edited one.
const fs = require('node:fs');
const path = require('node:path');
const { startLoggedInBench } = require('./logged_in_bench');
const { CLOCK_TICKS, get, statFields, childrenCpuMs, floorTwin } = require('./cgi_pages');

const REQUESTS = Number(process.env.BENCH_REQUESTS || 300);
const LISTS = Number(process.env.BENCH_LISTS ?? 20000);
const ROWS = 100;
const BLOCK = 20;

// Every process's parent, from /proc.
function parents() {
  const parent = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parent.set(Number(entry), Number(statFields(entry)[1]));
    } catch {
      // ended meanwhile
    }
  }
  return parent;
}

// User and system time, in milliseconds, of the processes under each root
// (the root included), with what each has reaped: a process that ended
// meanwhile is counted in its parent's.
function treeCpuMs(roots) {
  const parent = parents();
  const rootOf = (pid) => {
    for (let at = pid; at > 1; at = parent.get(at)) if (roots.includes(at)) return at;
    return 0;
  };
  const ticks = roots.map(() => 0);
  for (const pid of parent.keys()) {
    const root = roots.indexOf(rootOf(pid));
    if (root < 0) continue;
    try {
      const fields = statFields(pid);
      ticks[root] += Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
    } catch {
      // ended meanwhile: its parent reaps it
    }
  }
  return ticks.map((t) => t * 1000 / CLOCK_TICKS);
}

const sum = (values) => values.reduce((a, b) => a + b, 0);

// The processes a page involves besides the CGI program, with their names:
// every process the bench started but lighttpd, and the database cluster's
// postmaster.
function serviceRoots(bench) {
  const postmaster = Number(fs.readFileSync(path.join(process.env.VANTREL_PG_DIR, 'data', 'postmaster.pid'), 'utf8')
    .split('\n')[0]);
  const services = bench.children.filter((c) => c.spawnargs[0] !== 'lighttpd' && c.exitCode === null);
  return {
    pids: [postmaster, ...services.map((c) => c.pid)],
    names: ['database', ...services.map((c) => path.basename(c.spawnargs[0]))],
  };
}

async function block(target, count) {
  for (let i = 0; i < count; ++i) {
    const answer = await get(target.url, target.cookie);
    if (answer.status !== 200 || answer.bytes !== target.bytes) {
      throw new Error(`${target.url} answered ${answer.status} with ${answer.bytes} bytes, not ${target.bytes}`);
    }
  }
}

// CPU per request of each target in milliseconds: the CGI processes', and
// each service's (by root) with their sum.
async function measure(targets, serverPid, roots) {
  const spent = targets.map(() => ({ cgi: 0, byService: roots.map(() => 0) }));
  for (const target of targets) await block(target, 2);  // warms the caches and the readers
  for (let done = 0; done < REQUESTS; done += BLOCK) {
    for (let i = 0; i < targets.length; ++i) {
      const cgiBefore = childrenCpuMs(serverPid);
      const servicesBefore = treeCpuMs(roots);
      await block(targets[i], BLOCK);
      spent[i].cgi += childrenCpuMs(serverPid) - cgiBefore;
      treeCpuMs(roots).forEach((ms, root) => { spent[i].byService[root] += ms - servicesBefore[root]; });
    }
  }
  const requests = Math.ceil(REQUESTS / BLOCK) * BLOCK;
  return spent.map(({ cgi, byService }) => {
    const perRequest = byService.map((ms) => ms / requests);
    return { cgi: cgi / requests, byService: perRequest, services: sum(perRequest) };
  });
}

async function main() {
  if (!process.env.VANTREL_CGI_FLOOR) throw new Error('VANTREL_CGI_FLOOR names the floor program (build/bench/cgi_floor)');
  const { bench, cookie, editedList } = await startLoggedInBench({ pooler: true, lists: LISTS, editedRules: ROWS });
  try {
    const editor = { url: bench.url(`page=editacl&aclid=${editedList}&perpage=${ROWS}`), cookie };
    const page = await get(editor.url, cookie, true);
    if (page.status !== 200) throw new Error(`the editor answered ${page.status}`);
    // A page without its rows would measure an error page, not the editor.
    const rows = (page.body.toString().match(/<li itemID='/g) || []).length;
    if (rows !== ROWS) throw new Error(`the editor showed ${rows} rows, not ${ROWS}`);
    editor.bytes = page.bytes;
    const floor = { url: floorTwin(bench, 'floor-editor', page.body), cookie: '', bytes: page.bytes };
    const serverPid = bench.children.find((c) => c.spawnargs[0] === 'lighttpd').pid;
    const roots = serviceRoots(bench);
    const [program, least] = await measure([editor, floor], serverPid, roots.pids);
    const total = program.cgi + program.services;
    console.log(`database: ${bench.poolAddress ? 'through the pooler' : 'the server directly'}; ` +
      `${REQUESTS} requests each, ${page.bytes} bytes a page`);
    console.log('CPU ms per request     CGI   services   total');
    console.log(`editor, ${ROWS} rows    ${program.cgi.toFixed(2).padStart(7)} ${program.services.toFixed(2).padStart(9)} ` +
      `${total.toFixed(2).padStart(7)}`);
    console.log(`floor, same bytes   ${least.cgi.toFixed(2).padStart(7)} ${least.services.toFixed(2).padStart(9)} ` +
      `${(least.cgi + least.services).toFixed(2).padStart(7)}`);
    // The services work while the floor is served too (the daemon's rounds,
    // the database's background writers): that much of theirs is no page's.
    console.log(`ratio, editor over the floor's CGI: ${(total / least.cgi).toFixed(2)}; ` +
      `without the services' time during the floor's requests: ${((total - least.services) / least.cgi).toFixed(2)}`);
    console.log('services per editor request (during the floor\'s), ms: ' + roots.names
      .map((name, i) => `${name} ${program.byService[i].toFixed(2)} (${least.byService[i].toFixed(2)})`).join(', '));
  } finally {
    await bench.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
