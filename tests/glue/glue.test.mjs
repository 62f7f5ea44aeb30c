// The glue movie in a real AVM1 player, against a fake host that answers as the runtime.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, movie, shippedGlue } from './harness.mjs';

const PLACEHOLDER = Buffer.from('!}id}!');

// What the runtime does to each form's copy of the glue movie.
function withFormId(swf, id) {
  const at = swf.indexOf(PLACEHOLDER);
  assert.ok(at > 0 && swf.indexOf(PLACEHOLDER, at + 1) < 0, 'placeholder exactly once');
  const copy = Buffer.from(swf);
  copy.write(id, at, 'latin1');
  return copy;
}

const replies = {
  'kel.initppsv': 'legacyA=one&legacyB=C%3A%5C%5Cdir',
  'kel.Application.getpath': '"C:\\Other\\"',
  'kel.Application.gettitle': '"My title"',
  'kel.Forms.getx': '120',
  // The standard modules' replies, as they write them (the host escapes them on the way).
  'kel.FileSystem.readText': '{"error":"notFound","message":"read: not found: C:\\nothing.txt"}',
  'kel.FileSystem.list': '["deeper\\","a @q@b@q@.txt"]',
  'kel.Forms.sety': 'true',
  'kel.Dialogs.BrowseFile.settitle': 'true',
  'kel.Dialogs.BrowseFile.gettitle': '"Pick"',
  'kel.Dialogs.BrowseFile.show': 'null',
  'kel.Database.SQLite.execute': '{"changes":1,"lastInsertId":2}',
  'kel.Database.SQLite.query':
    '[{"id":1,"body":"it\'s @q@quoted@q@, C:\\dir\\ Grüße","score":2.5,"empty":null},{"id":2,"body":"","score":-3,"empty":null}]',
  'kel.Browser.create': '-1',
  'kel.FTP.create': '7',
  'kel.Application.echo': '"ok"',
  'kel.Application.vstring': '"a @q@quoted@q@ C:\\dir <b> & \'x\'"',
  'kel.Application.vnumber': '-12.5',
  'kel.Application.vinteger': '42',
  'kel.Application.vtrue': 'true',
  'kel.Application.vfalse': 'false',
  'kel.Application.vnull': 'null',
  'kel.Application.varray': '["a",1,[true,null],"x@q@y"]',
  'kel.Application.vobject': '{"name":"kel","n":3,"list":[1,2],"inner":{"ok":true}}',
  'kel.Application.vdate': '#1700000000000#',
  'kel.Application.vxml': '<*><a b="1">t</a></*>',
  'kel.Application.vunclosed': '[1,2',
  'kel.Application.vword': 'bareword',
  'kel.Application.vtrailing': '12 13',
};

const h = new Harness();
let page;

before(async () => {
  await h.start();
  const glue = movie('glue-test.swf');
  h.files.set('/d/~swd3.swf', withFormId(glue, '000003'));
  h.files.set('/e/~swd9.swf', withFormId(glue, '000009'));
  h.files.set('/d/~swd4.dat', movie('user.swf'));
  // Form 3 of four: the forms list marks its entry "thisForm" by position.
  const forms = ['main', 'pop', 'third', 'mine'].map((name) => ({ name, transparent: name === 'pop' }));
  page = await h.open('/d/~swd3.swf', { host: { replies, forms } });
  await page.waitForFunction(() => window.fakeHost.marks.userLoaded, null, { timeout: 30000 });
});

after(() => h.stop());

function revive(value) {
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    if (value.$undefined) return undefined;
    for (const k of Object.keys(value)) value[k] = revive(value[k]);
  } else if (Array.isArray(value)) {
    return value.map(revive);
  }
  return value;
}

async function run(name, arg) {
  const text = await page.evaluate(([n, a]) => window.player.runTest(n, a), [name, arg ?? null]);
  assert.equal(typeof text, 'string', `test function ${name} answered`);
  return revive(JSON.parse(text));
}

const hostLog = () => page.evaluate(() => window.fakeHost.log);

// Runs a case and returns its value with the commands it sent.
async function sent(name, arg) {
  const before = (await hostLog()).length;
  const value = await run(name, arg);
  return { value, commands: (await hostLog()).slice(before) };
}

async function callIntoMovie(text) {
  await page.evaluate((t) => window.player.setVariable('kel.__callFunction', t), text);
}

test('start-up asks the host in order and loads the form movie from the folder of the temp path', async (t) => {
  const log = await hostLog();
  assert.deepEqual(log.slice(0, 4).map((c) => [c.name, c.formId]), [
    ['kel.hasEI', 'null'], ['kel.initialise', '000003'], ['kel.initforms', '000003'], ['kel.initppsv', '000003'],
  ]);
  assert.ok(h.requests.includes('/d/~swd4.dat'));
  const state = await run('state');
  assert.deepEqual(state, {
    formid: '000003', hasEI: true, os: 'Win', tempPath: 'file://kel.test\\d\\~swd3.swf',
    url: 'http://kel.test/d/~swd4.dat', visible: [], legacyA: 'one', legacyB: 'C:\\dir',
  });
  const marks = await page.evaluate(() => window.fakeHost.marks);
  const first = marks.glueFrame[0].time;
  const ms = (x) => `${(x - first).toFixed(1)} ms`;
  t.diagnostic(`glue movie start-up (first frame to level-0 movie): ${ms(marks.userLoaded[0].time)}` +
    ` (probe at ${ms(log[0].time)}, legacy variables at ${ms(log[3].time)})`);
});

test('manifest presets, get and set properties, forms and instances', async () => {
  const presets = await sent('presets');
  assert.deepEqual(presets.commands, []);
  assert.deepEqual(presets.value, {
    path: 'C:\\Program Files\\Kel\\', filename: 'app.exe', screenWidth: '1024', temp: 'C:\\Temp\\\\',
    windows: 'C:\\Windows\\', fonts: '\\', usingEI: 'true', present: 'true',
  });

  const getpath = await sent('getpath');
  assert.deepEqual(getpath.commands.map((c) => [c.name, c.params]), [['kel.Application.getpath', '']]);
  assert.equal(getpath.value, 'C:\\Other\\');

  const title = await sent('title');
  assert.deepEqual(title.commands.map((c) => c.name), ['kel.Application.gettitle']);
  assert.equal(title.value, 'My title');

  const formX = await sent('formX');
  const getx = formX.commands.filter((c) => c.name === 'kel.Forms.getx');
  assert.equal(getx.length, 1);
  assert.deepEqual(getx[0].args, ['main']);
  assert.equal(formX.value, 120);
  assert.equal(await run('thisForm'), 'mine');

  // The standard modules: an error object, an array of names with a backslash and a quote,
  // a form property written, a dialog's property written and read, a cancelled dialog.
  const modules = await sent('modules');
  assert.deepEqual(modules.value, {
    error: 'notFound', message: 'read: not found: C:\\nothing.txt', names: ['deeper\\', 'a "b".txt'],
    title: 'Pick', chosen: null,
  });
  // (kel.initforms: reading a member of kel.Forms refreshes the forms first.)
  assert.deepEqual(modules.commands.filter((c) => c.name !== 'kel.initforms').map((c) => [c.name, c.args]), [
    ['kel.FileSystem.readText', ['C:\\nothing.txt']], ['kel.FileSystem.list', ['C:\\dir']],
    ['kel.Forms.sety', ['main', '77']], ['kel.Dialogs.BrowseFile.settitle', ['Pick']],
    ['kel.Dialogs.BrowseFile.gettitle', []], ['kel.Dialogs.BrowseFile.show', []],
  ]);

  // Database.SQLite: a statement's counts as an object, rows as an array of objects.
  const database = await sent('database');
  assert.deepEqual(database.value, {
    lastInsertId: 2,
    rows: [{ id: 1, body: 'it\'s "quoted", C:\\dir\\ Grüße', score: 2.5, empty: null }, { id: 2, body: '', score: -3, empty: null }],
  });
  assert.deepEqual(database.commands.map((c) => [c.name, c.args]), [
    ['kel.Database.SQLite.execute', ['1', 'INSERT INTO notes(body) VALUES (?)', 'it\'s "quoted"']],
    ['kel.Database.SQLite.query', ['1', 'SELECT * FROM notes WHERE id > ?', '0']],
  ]);

  // A new form is in kel.Forms as soon as createForm returns.
  await page.evaluate(() => {
    window.fakeHost.replies['kel.Application.createForm'] = (args) => {
      window.fakeHost.forms.push({ name: args[0], transparent: false });
      return 'true';
    };
  });
  const created = await sent('createForm');
  assert.deepEqual(created.value, { made: true, listed: true, id: 'popup' });
  assert.deepEqual(created.commands.map((c) => [c.name, c.args]),
    [['kel.Application.createForm', ['popup', 'standard']], ['kel.initforms', ['']]]);

  const setKind = await sent('setKind');
  assert.deepEqual(setKind.value, { before: undefined, after: 'x' });
  const marks = await page.evaluate(() => window.fakeHost.marks.afterSet[0].commands);
  const log = await hostLog();
  assert.deepEqual(log.slice(marks).map((c) => c.name), [], 'reading a set property sends nothing');
  assert.deepEqual(setKind.commands.map((c) => [c.name, c.args]), [['kel.Menu.Tray.setmenuType', ['x']]]);

  const browser = await sent('browser');
  assert.deepEqual(browser.commands.map((c) => [c.name, c.args]), [['kel.Browser.create', ['-1']]]);
  assert.deepEqual(browser.value, { isLoaded: false, id: -1, instance: true });

  const width = await sent('browserWidth');
  assert.deepEqual(width.commands.map((c) => [c.name, c.args]), [
    ['kel.Browser.create', ['-1']], ['kel.Browser.setwidth', ['-1', '640']], ['kel.Browser.getwidth', ['-1']]]);
});

test('arguments reach the host escaped, and each reply kind deserialises', async () => {
  const echo = await sent('escape');
  assert.equal(echo.commands.length, 1);
  assert.equal(echo.commands[0].params,
    '<{vorn}>"a@co@b","say @dq@hi@dq@","x@amp@y","12","true","<tag> \'apos\' C:\\dir"');
  assert.deepEqual(echo.commands[0].args, ['a,b', 'say "hi"', 'x&y', '12', 'true', '<tag> \'apos\' C:\\dir']);
  assert.equal(echo.value, 'ok');

  const cases = {
    string: 'a "quoted" C:\\dir <b> & \'x\'', number: -12.5, integer: 42, true: true, false: false,
    null: null, array: ['a', 1, [true, null], 'x"y'],
    object: { name: 'kel', n: 3, list: [1, 2], inner: { ok: true } },
    date: { $date: 1700000000000 }, unclosed: undefined, word: undefined, trailing: undefined,
  };
  // (An empty reply cannot be checked here: this player hands an empty string returned by
  // the page to the movie as the text "null".)
  for (const [name, expected] of Object.entries(cases)) {
    assert.deepEqual(await run('value', name), expected, name);
  }
  const xml = await run('value', 'xml');
  assert.match(xml.$xml, /^<a b="1">t<\/a>$/);

  assert.equal(await run('special'), '000001', 'special commands return the raw answer');
  assert.deepEqual(JSON.parse(await run('serialize')), { s: 'a"b\\c\n', n: 1.5, b: true, a: [1, null, 'x'] });
});

test('an asynchronous call goes out as an FSCommand', async () => {
  const before = (await hostLog()).length;
  assert.equal(await run('async'), undefined);
  assert.equal((await hostLog()).length, before, 'no ExternalInterface call');
  const fs = await page.evaluate(() => window.fakeHost.fscommands);
  assert.deepEqual(fs.at(-1), ['kel.Application.later', '"a@co@b","kel.__global.result"']);

  // A legacy command with a callback: the host is told where to put each value.
  assert.equal(await run('asyncSize'), 0, 'first pending call');
  assert.deepEqual((await page.evaluate(() => window.fakeHost.fscommands)).at(-1),
    ['kel.getsize', '"C:\\a.jpg","_root.kel.__tmpV1","_root.kel.__tmp0"']);
  await page.evaluate(() => window.player.setVariable('kel.__tmpV1', '640'));
  await page.evaluate(() => window.player.setVariable('kel.__tmp0', '480'));
  assert.deepEqual((await run('calls')).at(-1), { to: 'size', w: '640', h: '480', pending: false });

  assert.equal(await run('saveText'), true);
  assert.deepEqual((await page.evaluate(() => window.fakeHost.fscommands)).at(-1), ['kel.saveutf8', 'C:\\x.txt']);
});

test('events and host-to-movie calls', async () => {
  await callIntoMovie('onRootCall!}}v{}!main!}}v{}!400');
  await callIntoMovie('onGlobalCall!}}v{}!true');
  await callIntoMovie('target.method!}}v{}!7');
  await callIntoMovie('_root.target.method!}}v{}!8');
  await callIntoMovie('missingFunction!}}v{}!x');
  // The legacy call of an event nobody handles on _root or _global does nothing.
  await callIntoMovie('onDragDrop!}}v{}!C:\\a b\\x.txt|D:\\y.txt');
  await callIntoMovie('kel.__dispatchEvent!}}v{}!DragDrop!}}v{}!Application!}}v{}!!}}v{}!' +
    'files<{v}>["C:\\\\a b\\\\x.txt","D:\\\\y.txt"]');
  await callIntoMovie('kel.__dispatchEvent!}}v{}!Timer3!}}v{}!Application.Timer!}}v{}!!}}v{}!count<{v}>5');
  // An instance id sends the event to that instance; an unknown one leaves it with the class.
  assert.equal(await run('ftp'), 7);
  await callIntoMovie('kel.__dispatchEvent!}}v{}!Done!}}v{}!FTP!}}v{}!7!}}v{}!status<{v}>ok');
  await callIntoMovie('kel.__dispatchEvent!}}v{}!Done!}}v{}!FTP!}}v{}!8!}}v{}!status<{v}>other');
  const calls = (await run('calls')).filter((c) => c.to !== 'size');
  assert.deepEqual(calls, [
    { to: 'root', self: true, args: ['main', '400'] },
    { to: 'global', self: true, args: ['true'] },
    { to: 'dotted', self: 'dotted', args: ['7'] },
    { to: 'dotted', self: 'dotted', args: ['8'] },
    { to: 'DragDropHandler', files: ['C:\\a b\\x.txt', 'D:\\y.txt'], type: 'DragDrop', target: true },
    { to: 'onDragDrop' },
    { to: 'listener function', self: true },
    { to: 'listener object', files: 2 },
    { to: 'timer', count: '5', type: 'Timer3' },
    { to: 'instance', id: 7, status: 'ok' },
    { to: 'class', status: 'other' },
  ]);
});

test('a second load of the glue movie leaves kel untouched', async () => {
  const before = (await hostLog()).length;
  await run('secondLoad');
  await page.waitForFunction(() => (window.fakeHost.marks.glueFrame || []).length >= 2, null, { timeout: 10000 });
  await page.waitForTimeout(300);  // a few frames, for an onEnterFrame that must not run
  assert.deepEqual(await run('afterSecondLoad'), { marker: 'kept', formid: '000003' });
  assert.equal((await hostLog()).length, before, 'the second copy sent nothing');
});

test('the shipped movie on another player: no legacy variables, no escaping, the movie beside it', async () => {
  h.files.set('/o/~swd3.swf', withFormId(shippedGlue(), '000003'));
  h.files.set('/o/~swd4.dat', movie('user.swf'));
  // Relative URLs resolve against the player's base, here the glue movie's folder.
  const other = await h.open('/o/~swd3.swf', { host: { replies }, base: '/o/' });
  try {
    await other.waitForFunction(() => window.fakeHost.marks.userLoaded, null, { timeout: 30000 });
    const log = await other.evaluate(() => window.fakeHost.log);
    assert.deepEqual(log.map((c) => [c.name, c.formId]),
      [['kel.hasEI', 'null'], ['kel.initialise', '000003'], ['kel.initforms', '000003']]);
    const state = JSON.parse(await other.evaluate(() => window.player.runTest('state', null)));
    assert.equal(state.os, 'Lin');
    assert.equal(state.tempPath, '');
    assert.equal(state.url, 'http://kel.test/o/~swd4.dat');
    await other.evaluate(() => window.player.runTest('escape', null));
    const echo = (await other.evaluate(() => window.fakeHost.log)).at(-1);
    assert.deepEqual(echo.args.slice(0, 3), ['a', 'b', 'say hi']);
  } finally {
    await other.close();
  }
});
