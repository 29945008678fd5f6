'use strict';
// The Advanced Search form in the browser: its scripts keep the fields that
// count for the chosen protocol and object choices, fill the ICMP selects,
// and the form posts the pattern to the list editor. The editor is another
// page: its answer is stood in for, and the posted fields are checked.
const assert = require('node:assert');
const { after, before, test } = require('node:test');
const { WebBench, WatchedBrowser, withPage, submitLogin } = require('./bench');

const READER = { login: 'reader', password: 'read-Pass1', cmds: 'read' };

let bench;
let browser;
const ids = {};

before(async () => {
  bench = await new WebBench({ users: [READER] }).start();
  browser = await new WatchedBrowser().start();
  // Empty lists made by the program's commands: the page shows only their
  // names. A service is an empty list of its type.
  const made = (command, name) => {
    bench.runProgram([command, name]);
    return bench.query(`SELECT id FROM lists WHERE mName = '${name}'`);
  };
  ids.acl = made('createlist', 'edge-in');
  ids.inside = made('createnetwork', 'inside');
  ids.web = bench.query("INSERT INTO lists (id, mName, mListType, mData, deleted) SELECT nextval('lists_seq'), " +
    `'web', 2, mData, 0 FROM lists WHERE id = ${ids.acl} RETURNING id`);
});

after(async () => {
  if (browser) await browser.stop();
  if (bench) await bench.stop();
});

// Opens the form of the list, logged in; posts to the editor are answered
// with an empty page and kept as [address, fields].
async function openForm(page) {
  const posts = [];
  await page.route(/page=editacl/, (route) => {
    posts.push([route.request().url(), new URLSearchParams(route.request().postData() || '')]);
    return route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>editor</title>' });
  });
  await page.goto(bench.url(`page=algsearchpage&aclid=${ids.acl}&device=-1&target=-1`));
  await submitLogin(page, READER.login, READER.password);
  await page.waitForSelector('#protocolselect');
  return posts;
}

async function disabled(page, ...selectors) {
  return Promise.all(selectors.map((s) => page.$eval(s, (e) => e.disabled)));
}

async function submit(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
}

test('the fields follow the protocol and the object choices, and Match All posts the pattern', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const posts = await openForm(page);
    // Any protocol: no ports, no ICMP.
    assert.deepStrictEqual(await disabled(page, '#mSourcePort', '#mCustTargetPort', '#mICMPType', '#mCustSourceAddr'),
      [true, true, true, false]);

    await page.selectOption('#mMatchType', '2');
    await page.selectOption('#protocolselect', '6');
    await page.selectOption('#mSourceAddr', ids.inside);
    await page.fill('#mCustTargetAddr', '10.9.0.0/16');
    await page.fill('#mCustTargetPort', '443');
    assert.deepStrictEqual(await disabled(page, '#mSourcePort', '#mCustTargetPort', '#mCustSourceAddr'),
      [false, false, true]);
    await submit(page, '#search');

    assert.strictEqual(posts.length, 1);
    const [address, fields] = posts[0];
    assert.strictEqual(address, bench.url(`page=editacl&aclid=${ids.acl}&device=-1&target=-1`));
    for (const [name, value] of [['AlgSearch', 'Match All'], ['mMatchType', '2'], ['mProto', '6'],
      ['mSourceAddr', ids.inside], ['mTargetAddr', '-1'], ['mCustTargetAddr', '10.9.0.0/16'], ['mSourcePort', '-1'],
      ['mTargetPort', '-1'], ['mCustTargetPort', '443']]) {
      assert.strictEqual(fields.get(name), value, name);
    }
    assert.strictEqual(fields.has('mCustSourceAddr'), false, 'the text of a chosen object is not posted');
    assert.strictEqual(fields.get('csrf_token').length > 0, true);
  });
});

test('the ICMP selects start from the saved values and a message sets type and code', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const posts = await openForm(page);
    // The hidden fields carry a saved type and code to the selects.
    await page.$eval('#icmpType', (e) => { e.value = '3'; });
    await page.$eval('#icmpCode', (e) => { e.value = '13'; });
    await page.selectOption('#protocolselect', '1');
    assert.strictEqual(await page.inputValue('#mICMPType'), '3');
    assert.strictEqual(await page.inputValue('#mICMPCode'), '13');
    assert.strictEqual(await page.$eval('#mICMPMes', (s) => s.selectedOptions[0].textContent),
      'administratively-prohibited');

    await page.selectOption('#mICMPMes', { label: 'echo' });
    assert.deepStrictEqual([await page.inputValue('#mICMPType'), await page.inputValue('#mICMPCode')], ['8', '65535']);
    // A code without a name leaves no message marked.
    await page.selectOption('#mICMPCode', '200');
    assert.strictEqual(await page.$eval('#mICMPMes', (s) => s.selectedIndex), -1);
    // ICMPv6 offers its own names and keeps the chosen numbers.
    await page.selectOption('#protocolselect', '58');
    assert.deepStrictEqual([await page.inputValue('#mICMPType'), await page.inputValue('#mICMPCode')], ['8', '200']);
    await page.selectOption('#mICMPMes', { label: 'echo-request' });

    await submit(page, '#search');
    const fields = posts[0][1];
    assert.deepStrictEqual([fields.get('mProto'), fields.get('mICMPType'), fields.get('mICMPCode')],
      ['58', '128', '65535']);
  });
});

test('Cancel posts the form without the search request', async (t) => {
  await withPage(t, bench, browser, async (page) => {
    const posts = await openForm(page);
    await submit(page, '#searchcancel');
    assert.strictEqual(posts.length, 1);
    assert.strictEqual(posts[0][1].has('AlgSearch'), false);
  });
});
