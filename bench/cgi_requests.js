'use strict';
// What one page request costs the machine, measured as a browser meets it:
// lighttpd runs the built program as CGI from the browser bench's private
// installation (tests/web/browser/bench.js). For the login page and for a
// logged-in list page of 100 rows (the schedules) it reports the CPU time of
// one request (the CGI processes' user and system time, as lighttpd reaps
// them), the median and 95th percentile wall time of one request after
// another, beside a static file of the same size from the same server, and
// the requests per second with 20 clients at once (bench/logged_in_bench.js
// sets the bench up). The editor of a list of 20 rules, among BENCH_LISTS
// stored lists (20,000 unless set; 0 leaves it out), is served through the
// status daemon as an installation's is: its requests per second with 20
// clients against one client's show how far editors are served side by side.
//
//   . build/pg-test-cluster.env
//   VANTREL_PROGRAM=$PWD/build/app/vantrel VANTREL_AUTHMASTER=$PWD/build/tests/web_bench_authmaster \
//   VANTREL_CGI_FLOOR=$PWD/build/bench/cgi_floor VANTREL_STATUSDAEMON=$PWD/build/tests/web_bench_statusdaemon \
//   VANTREL_SOURCE=$PWD node bench/cgi_requests.js
//
// The program writes no log file, as an installation is set up: the browser
// tests' debug log takes a lock per line, which a page of many lines under 20
// clients at once waits on in quarter-second steps.
//
// The program reaches the database through PgBouncer where it is installed,
// as ./run.sh sets an installation up; VANTREL_BENCH_DIRECT=1 connects it to
// the server itself, as without the pooler (each request then starts a
// server process; a program built before the pooler came asks for a startup
// option the pooler refuses, see VANTREL_BASELINE_DIRECT below).
//
// With VANTREL_BASELINE_PROGRAM naming another build of the program, both
// are measured in the same run and their ratios shown;
// VANTREL_BASELINE_DIRECT=1 runs that build from an installation of its own
// that connects to the server itself while the program goes through the
// pooler: each as an installation of its time was set up. The addresses of a
// page (program, baseline, static file, floor) take turns, 20 requests at a
// time and the rate in four rounds: on a shared or virtual machine the load
// drifts by more than a build changes, and measured one after the other two
// copies of one build differed by 10 %.
// VANTREL_CGI_FLOOR=build/bench/cgi_floor adds the floor of a request: a
// program that only sends a prepared answer of the page's size, run as CGI
// by the same lighttpd. Process creation costs differ widely between
// machines (a virtual machine may charge several milliseconds for one), so
// the program's cost above that floor is the figure to compare.
const fs = require('node:fs');
const path = require('node:path');
const { startLoggedInBench } = require('./logged_in_bench');
const { get, childrenCpuMs, placeProgram, floorTwin } = require('./cgi_pages');

const SEQUENTIAL = Number(process.env.BENCH_REQUESTS || 100);
const CLIENTS = 20;
const CONCURRENT = Number(process.env.BENCH_CONCURRENT_REQUESTS || 400);
const BLOCK = 20;  // requests in a row to one address before the next one's turn
const RATE_ROUNDS = 4;
const LISTS = Number(process.env.BENCH_LISTS ?? 20000);

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

// Requests one after another to several addresses in turn, a block of each at
// a time, so that a drift of the machine's load reaches every one alike.
async function sequential(targets, serverPid) {
  for (const target of targets) await get(target.url, target.cookie);  // the first request warms the page cache
  const measured = targets.map(() => ({ times: [], cpu: 0, seconds: 0 }));
  for (let done = 0; done < SEQUENTIAL; done += BLOCK) {
    const count = Math.min(BLOCK, SEQUENTIAL - done);
    for (let i = 0; i < targets.length; ++i) {
      const cpuBefore = childrenCpuMs(serverPid);
      const started = process.hrtime.bigint();
      for (let k = 0; k < count; ++k) {
        const answer = await get(targets[i].url, targets[i].cookie);
        if (answer.status !== 200) throw new Error(`${targets[i].url} answered ${answer.status}`);
        measured[i].times.push(answer.ms);
      }
      measured[i].seconds += Number(process.hrtime.bigint() - started) / 1e9;
      measured[i].cpu += childrenCpuMs(serverPid) - cpuBefore;
    }
  }
  return measured.map(({ times, cpu, seconds }) => {
    times.sort((a, b) => a - b);
    return { median: percentile(times, 0.5), p95: percentile(times, 0.95), cpu: cpu / SEQUENTIAL,
      rate: SEQUENTIAL / seconds };
  });
}

// Requests per second from 20 clients at once, for each address in turn,
// in rounds.
async function concurrent(targets) {
  const perRound = Math.ceil(CONCURRENT / RATE_ROUNDS);
  const seconds = targets.map(() => 0);
  for (let round = 0; round < RATE_ROUNDS; ++round) {
    for (let i = 0; i < targets.length; ++i) {
      let next = 0;
      const started = process.hrtime.bigint();
      const client = async () => {
        while (next++ < perRound) {
          const answer = await get(targets[i].url, targets[i].cookie);
          if (answer.status !== 200) throw new Error(`${targets[i].url} answered ${answer.status}`);
        }
      };
      await Promise.all(Array.from({ length: CLIENTS }, client));
      seconds[i] += Number(process.hrtime.bigint() - started) / 1e9;
    }
  }
  return seconds.map((s) => (perRound * RATE_ROUNDS) / s);
}

// A static file of the page's size, served by the same lighttpd.
async function staticTwin(bench, name, bytes) {
  fs.writeFileSync(path.join(bench.base, 'style', name), 'x'.repeat(bytes), { mode: 0o644 });
  return `http://127.0.0.1:${bench.port}/style/${name}`;
}

// The program under its own name and, when given, the baseline beside it
// under another, both run by the same lighttpd from the same folder: the
// paths under which lighttpd runs them.
function install(bench, program, baseline) {
  placeProgram(program, bench.program);
  if (!baseline) return ['/cgi-bin/vantrel'];
  if (process.env.VANTREL_BASELINE_DIRECT === '1') return ['/cgi-bin/vantrel', directTwin(bench, baseline)];
  placeProgram(baseline, `${bench.program}-baseline`);
  return ['/cgi-bin/vantrel', '/cgi-bin/vantrel-baseline'];
}

// An installation of the baseline inside the served folder that shares the
// bench's folders but reaches the database server itself, as installations
// did before the pooler came: a program of that time reads no pooler address.
function directTwin(bench, baseline) {
  const twin = path.join(path.dirname(bench.program), 'baseline');
  fs.mkdirSync(path.join(twin, 'cgi-bin'), { recursive: true });
  for (const entry of fs.readdirSync(bench.base)) {
    if (entry !== 'cgi-bin' && entry !== 'vantrel.conf') fs.symlinkSync(path.join(bench.base, entry), path.join(twin, entry));
  }
  const config = path.join(twin, 'vantrel.conf');
  const settings = fs.readFileSync(path.join(bench.base, 'vantrel.conf'), 'utf8');
  fs.writeFileSync(config, settings.replace(/^DatabaseAddress=.*$/m, `DatabaseAddress=${bench.database.host}`),
    { mode: 0o640 });
  fs.chownSync(config, 0, bench.web.gid);
  placeProgram(baseline, path.join(twin, 'cgi-bin', 'vantrel'));
  return '/cgi-bin/baseline/cgi-bin/vantrel';
}

// For each page, the rows of each program (by the path lighttpd runs it
// under), measured alternately with the static file and the floor of the
// same size.
async function measure(bench, paths, cookie, editedList) {
  const serverPid = bench.children.find((c) => c.spawnargs[0] === 'lighttpd').pid;
  // The pager shows 20 rows unless asked for more.
  const pages = [['login page', '', ''], ['schedules, 100 rows', 'page=schedulespage&perpage=100', cookie]];
  if (editedList) pages.push([`editor, ${LISTS} lists`, `page=editacl&aclid=${editedList}`, cookie]);
  const rows = paths.map(() => []);
  for (const [name, query, pageCookie] of pages) {
    const urls = paths.map((where) => bench.url(query).replace(/\/cgi-bin\/vantrel\b/, where));
    const size = (await get(urls[0], pageCookie)).bytes;
    const targets = urls.map((url) => ({ url, cookie: pageCookie }));
    targets.push({ url: await staticTwin(bench, `twin-${size}.css`, size), cookie: '' });
    const floor = floorTwin(bench, `floor-${size}`, 'x'.repeat(size));
    if (floor) targets.push({ url: floor, cookie: '' });
    const times = await sequential(targets, serverPid);
    const rates = await concurrent(targets);
    const file = paths.length;
    for (let i = 0; i < paths.length; ++i) {
      rows[i].push({ name, size, page: times[i], file: times[file], rate: rates[i], fileRate: rates[file],
        floor: floor && times[file + 1], floorRate: floor && rates[file + 1] });
    }
  }
  return rows;
}

function report(label, rows) {
  console.log(`\n${label}`);
  console.log('page                    bytes   cpu ms/req  median ms (file)      p95 ms (file)        x file  ' +
    'req/s @1  req/s @20 (file)  @20/@1');
  for (const r of rows) {
    console.log(`${r.name.padEnd(20)} ${String(r.size).padStart(8)} ${r.page.cpu.toFixed(2).padStart(12)}  ` +
      `${r.page.median.toFixed(2).padStart(8)} (${r.file.median.toFixed(2)})  ` +
      `${r.page.p95.toFixed(2).padStart(8)} (${r.file.p95.toFixed(2)})  ` +
      `${(r.page.median / r.file.median).toFixed(1).padStart(8)}  ${r.page.rate.toFixed(1).padStart(8)}  ` +
      `${r.rate.toFixed(1).padStart(9)} (${r.fileRate.toFixed(0)})  ${(r.rate / r.page.rate).toFixed(1).padStart(6)}`);
  }
  if (!rows[0].floor) return;
  console.log('floor of a request   cpu ms/req  median ms    p95 ms  req/s @20   program cpu above floor ms');
  for (const r of rows) {
    console.log(`${r.name.padEnd(20)} ${r.floor.cpu.toFixed(2).padStart(10)}  ${r.floor.median.toFixed(2).padStart(9)} ` +
      `${r.floor.p95.toFixed(2).padStart(9)}  ${r.floorRate.toFixed(1).padStart(9)}   ${(r.page.cpu - r.floor.cpu).toFixed(2).padStart(10)}`);
  }
}

async function main() {
  const direct = process.env.VANTREL_BENCH_DIRECT === '1';
  const { bench, cookie, editedList } = await startLoggedInBench({ pooler: !direct, lists: LISTS });
  console.log(`database: ${bench.poolAddress ? `through the pooler at ${bench.poolAddress}` : 'the server directly'}`);
  try {
    const baseline = process.env.VANTREL_BASELINE_PROGRAM;
    const [current, before] = await measure(bench, install(bench, process.env.VANTREL_PROGRAM, baseline), cookie,
      editedList);
    report(`program ${process.env.VANTREL_PROGRAM}`, current);
    if (baseline) {
      report(`baseline ${baseline}`, before);
      console.log('\nratios, baseline / program');
      for (let i = 0; i < current.length; ++i) {
        const [b, c] = [before[i], current[i]];
        console.log(`${c.name.padEnd(20)} cpu ${(b.page.cpu / c.page.cpu).toFixed(2)}x  median ` +
          `${(b.page.median / c.page.median).toFixed(2)}x  p95 ${(b.page.p95 / c.page.p95).toFixed(2)}x  ` +
          `req/s @20 ${(c.rate / b.rate).toFixed(2)}x`);
      }
      // A program that does nothing bounds what any build run as CGI can gain.
      if (current[0].floor) {
        console.log('\nceiling: the floor\'s requests per second over the baseline\'s');
        for (let i = 0; i < current.length; ++i) {
          console.log(`${current[i].name.padEnd(20)} req/s @20 ${(current[i].floorRate / before[i].rate).toFixed(2)}x`);
        }
      }
    }
  } finally {
    await bench.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
