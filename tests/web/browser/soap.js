'use strict';
// Calls of the web service for the browser bench's tests: through zeep, an
// independent client that reads the WSDL, and as raw posts.
const childProcess = require('node:child_process');
const path = require('node:path');
const { fetchClosing } = require('./bench');

const ENVELOPE = 'http://schemas.xmlsoap.org/soap/envelope/';

// Runs the calls ({ op, args }) through zeep; answers the list of operations
// the WSDL describes, then one result per call: { answer } or { faultcode,
// faultstring }.
function zeep(wsdlUrl, calls) {
  const script = path.join(process.env.VANTREL_SOURCE, 'tests', 'soap', 'zeep_client.py');
  const text = childProcess.execFileSync('/usr/bin/python3', [script, wsdlUrl], {
    input: calls.map((c) => JSON.stringify(c)).join('\n') + '\n', encoding: 'utf8', timeout: 120000,
  });
  return text.trim().split('\n').map((line) => JSON.parse(line));
}

function envelope(body) {
  return `<e:Envelope xmlns:e="${ENVELOPE}"><e:Body>${body}</e:Body></e:Envelope>`;
}

async function post(target, body) {
  const response = await fetchClosing(target.url('page=wsapi'), {
    method: 'POST', body, headers: { 'Content-Type': 'text/xml' },
    signal: AbortSignal.timeout(60000),
  });
  return { type: response.headers.get('content-type'), text: await response.text() };
}

// "code: text" of a fault answer; empty for any other answer.
function fault(text) {
  const code = /<faultcode>([^<]*)<\/faultcode>/.exec(text);
  const string = /<faultstring>([^<]*)<\/faultstring>/.exec(text);
  return code && string ? `${code[1]}: ${string[1]}` : '';
}

module.exports = { ENVELOPE, zeep, envelope, post, fault };
