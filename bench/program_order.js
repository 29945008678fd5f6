'use strict';
// Writes cmake/ProgramOrder.txt: the functions and the data page requests
// use, which the program's link lays side by side (cmake/ProgramLink.cmake).
// Run it again when pages have changed much; a function or datum the list
// misses only stays where the link would have put it.
//
//   . build/pg-test-cluster.env
//   VANTREL_PROGRAM=$PWD/build/app/vantrel VANTREL_AUTHMASTER=$PWD/build/tests/web_bench_authmaster \
//   VANTREL_STATUSDAEMON=$PWD/build/tests/web_bench_statusdaemon VANTREL_SOURCE=$PWD node bench/program_order.js
//
// Each page below runs twice under valgrind, as lighttpd runs it (the web
// account, a CGI environment, the reader's cookies): under callgrind, which
// names every function it ran, and under lackey, whose trace of memory
// accesses the program's symbol table turns into the data it read or wrote.
// Both are listed by the section names the compiler gives them with
// -ffunction-sections and -fdata-sections: ".text.<name>", or
// ".text.startup.<name>" for the code it knows runs once at start, and
// ".rodata.<name>", ".data.<name>", ".bss.<name>" and the like for data. A
// constructor or destructor is reached through one of its two symbol names
// while its section carries the other, so both are listed. What all pages
// use comes first, then what fewer pages share, each page's own together.
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startLoggedInBench } = require('./logged_in_bench');

const PAGES = [
  ['', false], ['page=welcomepage', true], ['page=schedulespage&perpage=100', true], ['page=logspage', true],
  ['page=listspage', true], ['page=networkspage', true], ['page=servicespage', true],
  ['page=groupspage', true], ['page=devicepage', true], ['page=interfacepage', true],
  // The editor, which the program forwards to the status daemon.
  ['page=editacl&aclid=EDITED&perpage=100', true],
];
const ORDER_FILE = path.join(__dirname, '..', 'cmake', 'ProgramOrder.txt');
const RUN_TIMEOUT_MS = 300000;
const DATA_SECTIONS = ['.rodata.', '.data.rel.ro.local.', '.data.rel.ro.', '.data.', '.bss.', '.tdata.', '.tbss.'];

function cgiEnvironment(bench, query, cookie) {
  return {
    GATEWAY_INTERFACE: 'CGI/1.1', REQUEST_METHOD: 'GET', QUERY_STRING: query, SCRIPT_NAME: '/cgi-bin/vantrel',
    SERVER_NAME: '127.0.0.1', SERVER_PORT: String(bench.port), SERVER_PROTOCOL: 'HTTP/1.1',
    REMOTE_ADDR: '127.0.0.1', PATH: '/usr/bin:/bin', ...(cookie ? { HTTP_COOKIE: cookie } : {}),
  };
}

// Runs one request of the installed program under a valgrind tool.
function runUnderValgrind(bench, query, cookie, toolOptions) {
  const run = childProcess.spawnSync('valgrind', [...toolOptions, bench.program], {
    env: cgiEnvironment(bench, query, cookie), uid: bench.web.uid, gid: bench.web.gid, input: '',
    encoding: 'latin1', maxBuffer: 64 << 20, timeout: RUN_TIMEOUT_MS,
  });
  if (run.error && run.error.code === 'ENOENT') throw new Error('valgrind is needed: apt-get install valgrind');
  if (run.error) throw run.error;
  if (run.status !== 0 || !run.stdout.startsWith('Content-type: text/html')) {
    throw new Error(`page "${query}" failed (${run.status}): ${run.stdout.slice(0, 200)} ${run.stderr.slice(-500)}`);
  }
}

// Calls take(line) for every line of a file too large to read whole.
function forEachLine(file, take) {
  const descriptor = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(16 << 20);
  let rest = '';
  try {
    for (let got; (got = fs.readSync(descriptor, buffer, 0, buffer.length, null)) > 0;) {
      const lines = (rest + buffer.toString('latin1', 0, got)).split('\n');
      rest = lines.pop();
      lines.forEach(take);
    }
  } finally {
    fs.closeSync(descriptor);
  }
  if (rest) take(rest);
}

// The functions one request ran, by their symbol names.
function functionsOfRequest(bench, query, cookie, folder) {
  const profile = path.join(folder, 'callgrind.out');
  runUnderValgrind(bench, query, cookie,
    ['--tool=callgrind', '--demangle=no', '--compress-strings=no', `--callgrind-out-file=${profile}`]);
  const names = new Set();
  forEachLine(profile, (line) => {
    const match = /^fn=(\S+)$/.exec(line);
    if (match && !match[1].startsWith('0x')) names.add(match[1]);
  });
  fs.rmSync(profile);
  return names;
}

// The program's data symbols with a size, by address.
function dataSymbols(program) {
  const listed = childProcess.execFileSync('nm', ['-n', '-S', '--defined-only', program],
    { encoding: 'latin1', maxBuffer: 256 << 20 });
  const symbols = [];
  for (const line of listed.split('\n')) {
    const [address, size, type, name] = line.split(' ');
    if (name && 'rRdDbBvV'.includes(type)) {
      symbols.push({ start: parseInt(address, 16), end: parseInt(address, 16) + parseInt(size, 16), name });
    }
  }
  return symbols;
}

function symbolAt(symbols, address) {
  let low = 0;
  let high = symbols.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (symbols[middle].start <= address) low = middle + 1;
    else high = middle - 1;
  }
  const symbol = symbols[high];
  return symbol && address < symbol.end ? symbol.name : null;
}

// The data one request read or wrote, by their symbol names.
function dataOfRequest(bench, query, cookie, folder, symbols) {
  const trace = path.join(folder, 'lackey.log');
  runUnderValgrind(bench, query, cookie, ['--tool=lackey', '--trace-mem=yes', `--log-file=${trace}`]);
  const names = new Set();
  const seen = new Set();
  forEachLine(trace, (line) => {
    const match = /^ [LSM] ([0-9a-f]+),/.exec(line);
    if (!match || seen.has(match[1])) return;
    seen.add(match[1]);
    const name = symbolAt(symbols, parseInt(match[1], 16));
    if (name) names.add(name);
  });
  fs.rmSync(trace);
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

// Names by how many pages used them, then by the first page that did.
function inPageOrder(names) {
  return [...names].sort(([a, x], [b, y]) => y.pages - x.pages || x.first - y.first || (a < b ? -1 : 1))
    .map(([name]) => name);
}

function countUse(uses, names, page) {
  for (const name of names) {
    const use = uses.get(name) || { pages: 0, first: page };
    use.pages += 1;
    uses.set(name, use);
  }
}

async function main() {
  const { bench, cookie, editedList } = await startLoggedInBench({ pooler: true, lists: 1, editedRules: 100 });
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-order.'));
  try {
    fs.chownSync(folder, bench.web.uid, bench.web.gid);
    const symbols = dataSymbols(bench.program);
    const functions = new Map();
    const data = new Map();
    PAGES.forEach(([query, loggedIn], page) => {
      const pageCookie = loggedIn ? cookie : '';
      const pageQuery = query.replace('EDITED', editedList);
      countUse(functions, functionsOfRequest(bench, pageQuery, pageCookie, folder), page);
      countUse(data, dataOfRequest(bench, pageQuery, pageCookie, folder, symbols), page);
    });
    // The program maps the code between the two markers at start
    // (app/StartPages.h). The libraries' constructors, which every start
    // runs, have no names of their own in their archives: ".text.startup".
    const sections = ['.text.vantrel_gathered_code_first', '.text.startup'];
    for (const name of inPageOrder(functions)) {
      for (const variant of symbolVariants(name)) sections.push(`.text.${variant}`, `.text.startup.${variant}`);
    }
    sections.push('.text.vantrel_gathered_code_last');
    for (const name of inPageOrder(data)) sections.push(...DATA_SECTIONS.map((prefix) => prefix + name));
    fs.writeFileSync(ORDER_FILE, `${sections.join('\n')}\n`);
    console.log(`${ORDER_FILE}: ${functions.size} functions and ${data.size} data of ${PAGES.length} pages`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
    await bench.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
