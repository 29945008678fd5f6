'use strict';
// What the page request benchmarks share: a request timed, the processor
// time of a server's reaped children, and the floor program placed beside
// the installed one.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const CLOCK_TICKS = 100;  // USER_HZ on Linux

// One GET; keepBody keeps the answer's text.
function get(url, cookie, keepBody = false) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const request = http.get(url, { agent: false, headers: cookie ? { Cookie: cookie } : {} }, (response) => {
      let bytes = 0;
      const chunks = [];
      response.on('data', (chunk) => {
        bytes += chunk.length;
        if (keepBody) chunks.push(chunk);
      });
      response.on('end', () => resolve({ status: response.statusCode, bytes, body: Buffer.concat(chunks),
        contentType: response.headers['content-type'], ms: Number(process.hrtime.bigint() - started) / 1e6 }));
    });
    request.setTimeout(60000, () => request.destroy(new Error(`timeout on ${url}`)));
    request.on('error', reject);
  });
}

// The fields of /proc/<pid>/stat after the command name.
function statFields(pid) {
  return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
}

// The direct children of a process.
function childPids(pid) {
  return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
}

// lighttpd's processes: the one started and its workers, which start the CGI
// processes (tools/lighttpd-conf.sh).
function serverProcesses(pid) {
  const workers = childPids(pid).filter((child) => {
    try {
      return fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim() === 'lighttpd';
    } catch {
      return false;
    }
  });
  return [pid, ...workers];
}

// User and system time of the server's reaped children, in milliseconds.
function childrenCpuMs(pid) {
  let ticks = 0;
  for (const server of serverProcesses(pid)) {
    const fields = statFields(server);
    ticks += Number(fields[13]) + Number(fields[14]);
  }
  return ticks * 1000 / CLOCK_TICKS;
}

// A program lighttpd may run: a copy that every account can execute.
function placeProgram(from, to) {
  fs.copyFileSync(from, to);
  fs.chmodSync(to, 0o755);
}

// The floor program (VANTREL_CGI_FLOOR) beside the installed one under name,
// answering the given body as HTML; null without it.
function floorTwin(bench, name, body) {
  const floor = process.env.VANTREL_CGI_FLOOR;
  if (!floor) return null;
  const program = path.join(path.dirname(bench.program), name);
  placeProgram(floor, program);
  fs.writeFileSync(`${program}.page`, Buffer.concat([Buffer.from('Content-type: text/html\n\n'), Buffer.from(body)]),
    { mode: 0o644 });
  return `http://127.0.0.1:${bench.port}/cgi-bin/${name}`;
}

module.exports = { CLOCK_TICKS, get, statFields, childPids, serverProcesses, childrenCpuMs, placeProgram, floorTwin };
