'use strict';
// Writes cmake/ProgramOrder.txt: the functions page requests run, which the
// program's link lays side by side (cmake/ProgramLink.cmake). Run it again
// when pages have changed much; a function the list misses only stays where
// the link would have put it.
//
//   . build/pg-test-cluster.env
//   VANTREL_PROGRAM=$PWD/build/app/vantrel VANTREL_AUTHMASTER=$PWD/build/tests/web_bench_authmaster \
//   VANTREL_SOURCE=$PWD node bench/program_order.js
//
// Each page below runs once under valgrind's callgrind, as lighttpd runs it
// (the web account, a CGI environment, the reader's cookies), and every
// function it ran is listed by the section names the compiler gives it with
// -ffunction-sections: ".text.<name>", or ".text.startup.<name>" for the code
// it knows runs once at start. A constructor or destructor is reached through
// one of its two symbol names while its section carries the other, so both
// are listed.
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startLoggedInBench } = require('./logged_in_bench');

const PAGES = [
  ['', false], ['page=welcomepage', true], ['page=schedulespage&perpage=100', true], ['page=logspage', true],
  ['page=listspage', true], ['page=networkspage', true], ['page=servicespage', true],
  ['page=groupspage', true], ['page=devicepage', true], ['page=interfacepage', true],
];
const ORDER_FILE = path.join(__dirname, '..', 'cmake', 'ProgramOrder.txt');
const RUN_TIMEOUT_MS = 120000;

function cgiEnvironment(bench, query, cookie) {
  return {
    GATEWAY_INTERFACE: 'CGI/1.1', REQUEST_METHOD: 'GET', QUERY_STRING: query, SCRIPT_NAME: '/cgi-bin/vantrel',
    SERVER_NAME: '127.0.0.1', SERVER_PORT: String(bench.port), SERVER_PROTOCOL: 'HTTP/1.1',
    REMOTE_ADDR: '127.0.0.1', PATH: '/usr/bin:/bin', ...(cookie ? { HTTP_COOKIE: cookie } : {}),
  };
}

// The functions one request ran, by their symbol names.
function functionsOfRequest(bench, query, cookie, folder) {
  const profile = path.join(folder, `${fs.readdirSync(folder).length}.out`);
  const run = childProcess.spawnSync('valgrind', ['--tool=callgrind', '--demangle=no', '--compress-strings=no',
    `--callgrind-out-file=${profile}`, bench.program], {
    env: cgiEnvironment(bench, query, cookie), uid: bench.web.uid, gid: bench.web.gid, input: '',
    encoding: 'latin1', maxBuffer: 64 << 20, timeout: RUN_TIMEOUT_MS,
  });
  if (run.error && run.error.code === 'ENOENT') throw new Error('valgrind is needed: apt-get install valgrind');
  if (run.error) throw run.error;
  if (run.status !== 0 || !run.stdout.startsWith('Content-type: text/html')) {
    throw new Error(`page "${query}" failed (${run.status}): ${run.stdout.slice(0, 200)} ${run.stderr.slice(-500)}`);
  }
  const names = new Set();
  for (const line of fs.readFileSync(profile, 'latin1').split('\n')) {
    const match = /^fn=(\S+)$/.exec(line);
    if (match && !match[1].startsWith('0x')) names.add(match[1]);
  }
  return names;
}

// Complete-object and base-object constructors and destructors share code.
function symbolVariants(name) {
  const variants = new Set([name]);
  for (const [a, b] of [['C1E', 'C2E'], ['D1E', 'D2E']]) {
    if (name.includes(a)) variants.add(name.replace(a, b));
    if (name.includes(b)) variants.add(name.replace(b, a));
  }
  return variants;
}

async function main() {
  const { bench, cookie } = await startLoggedInBench({ pooler: true });
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-order.'));
  try {
    fs.chownSync(folder, bench.web.uid, bench.web.gid);
    // By name: how many pages ran the function, and the first that did.
    const functions = new Map();
    PAGES.forEach(([query, loggedIn], page) => {
      for (const name of functionsOfRequest(bench, query, loggedIn ? cookie : '', folder)) {
        const seen = functions.get(name) || { pages: 0, first: page };
        seen.pages += 1;
        functions.set(name, seen);
      }
    });
    // What every request runs first, then what fewer pages share, each
    // page's own functions together: one request touches few blocks.
    const order = [...functions].sort(([a, x], [b, y]) => y.pages - x.pages || x.first - y.first || (a < b ? -1 : 1));
    const sections = [];
    for (const [name] of order) {
      for (const variant of symbolVariants(name)) sections.push(`.text.${variant}`, `.text.startup.${variant}`);
    }
    fs.writeFileSync(ORDER_FILE, `${sections.join('\n')}\n`);
    console.log(`${ORDER_FILE}: ${functions.size} functions of ${PAGES.length} pages`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
    await bench.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
