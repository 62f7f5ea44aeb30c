// The movie-side library (the SWC, linked into a movie as an ActionScript 3 project would)
// in a real player, Ruffle in Chromium, against the host's own bridge code: requests go
// to kelvorn-bridge-host, a native build of the dispatcher and the event texts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Harness, movie } from '../glue/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sdkMovies = process.env.KELVORN_SDK_MOVIES || path.join(here, '..', '..', 'build', 'native', 'tests', 'sdk');
const hostProgram = process.env.KELVORN_BRIDGE_HOST || path.join(sdkMovies, '..', '..', 'bin', 'kelvorn-bridge-host');

// One bridge host per test: each starts with the main form (index 0) and a fresh probe counter.
class BridgeHost {
  constructor() {
    this.process = spawn(hostProgram, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => this.waiting.shift()(line));
  }
  send(message) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.process.stdin.write(JSON.stringify(message) + '\n');
    });
  }
  async ask(message) {
    const answer = JSON.parse(await this.send(message));
    assert.equal(answer.error, undefined, `bridge host: ${answer.error}`);
    return answer;
  }
  stop() { this.process.stdin.end(); }
}

let bridge;
const h = new Harness({
  scripts: { 'sdkhost.js': path.join(here, 'sdkhost.js') },
  post: (body) => bridge.send(JSON.parse(body)),
});

before(async () => {
  await h.start();
  h.files.set('/sdk/test.swf', fs.readFileSync(path.join(sdkMovies, 'sdk-test.swf')));
  h.files.set('/sdk/hello.swf', fs.readFileSync(path.join(sdkMovies, 'hello-example.swf')));
});

// The glue movie as the host writes it for form `id`, with the test prelude that makes
// the player look like the Windows one.
function glueFor(id) {
  const glue = movie('glue-test.swf');
  const copy = Buffer.from(glue);
  copy.write(id, glue.indexOf('!}id}!'), 'latin1');
  return copy;
}
after(async () => {
  bridge?.stop();
  await h.stop();
});

// A page playing the library's test movie against a new bridge host.
async function openMovie(flashVars = { kelFormId: '000000' }, setUp = async () => {}) {
  bridge?.stop();
  bridge = new BridgeHost();
  await setUp(bridge);
  const page = await h.open('/sdk/test.swf', { native: true, parameters: flashVars });
  await page.waitForFunction(() => window.fakeHost.marks.sdkReady, null, { timeout: 30000 });
  const movieCall = async (name, ...args) => {
    const text = await page.evaluate(([n, a]) => window.player[n](...a), [name, args]);
    return /^[[{"]/.test(text) ? JSON.parse(text) : text;
  };
  const requests = () => page.evaluate(() => window.nativeHost.log.map((r) => [r.name, r.formId, r.params]));
  return { page, movieCall, requests };
}

test('start-up probes, then announces the form id from FlashVars, else from the probe', async () => {
  // Another movie probed twice before: the counter no longer matches this form, index 2.
  const probe = '<invoke name="kel.hasEI" returntype="xml"><arguments><string>null</string></arguments></invoke>';
  let movie = await openMovie({ kelFormId: '000002', other: 'x' }, async (b) => {
    await b.ask({ op: 'form', index: 2, name: 'pop' });
    await b.ask({ op: 'request', xml: probe });  // the probe now answers "000001"
  });
  assert.deepEqual(await movie.requests(), [['kel.hasEI', 'null', ''], ['kel.flash9ready', '000002', '']]);
  assert.deepEqual(await movie.movieCall('state'), { formId: '000002', connected: true });
  const forms = (await bridge.ask({ op: 'state' })).forms;
  assert.deepEqual(forms.map((f) => [f.index, f.as3]), [[0, false], [2, true]]);
  await movie.page.close();

  // Without the FlashVars entry (here a malformed one) the probe's answer names the form.
  movie = await openMovie({ kelFormId: 'bad' }, async (b) => {
    await b.ask({ op: 'form', index: 1, name: 'pop' });
    await b.ask({ op: 'request', xml: probe });
  });
  assert.deepEqual(await movie.requests(), [['kel.hasEI', 'null', ''], ['kel.flash9ready', '000001', '']]);
  assert.deepEqual(await movie.movieCall('state'), { formId: '000001', connected: true });
  await movie.page.close();
});

const str = (v) => ({ t: 'string', v });
const num = (v) => ({ t: 'number', v });

test('replies of every type become ActionScript values as the glue movie reads them', async () => {
  const cases = [
    // [method reply as the method writes it, the value the movie gets]
    ['"plain"', str('plain')],
    ['"say @q@hi@q@, C:\\dir\\ <b> & \'x\'"', str('say "hi", C:\\dir\\ <b> & \'x\'')],
    // Escaped once for the player, so a literal entity is not decoded into markup.
    ['"a&b<c>&lt;"', str('a&b<c>&lt;')],
    ['""', str('')],
    ['"héllo ✓ 日本 😀"', str('héllo ✓ 日本 😀')],
    // The host doubles every backslash, so a backslash the method writes arrives as one.
    ['"tab\\there"', str('tab\\there')],
    ['42', num(42)], ['-12.5', num(-12.5)], ['0', num(0)],
    ['true', { t: 'boolean', v: true }], ['false', { t: 'boolean', v: false }], ['null', { t: 'null' }],
    ['["a",1,[true,null],"x@q@y"]', { t: 'array', v: [str('a'), num(1), { t: 'array', v: [{ t: 'boolean', v: true }, { t: 'null' }] }, str('x"y')] }],
    ['[]', { t: 'array', v: [] }],
    ['{"name":"kel","n":3,"list":[1,2],"inner":{"ok":true}}', { t: 'object', v: { name: str('kel'), n: num(3),
      list: { t: 'array', v: [num(1), num(2)] }, inner: { t: 'object', v: { ok: { t: 'boolean', v: true } } } } }],
    ['#1700000000000#', { t: 'date', v: 1700000000000 }],
    ['<*><a b="1">t</a></*>', { t: 'xml', v: '<a b="1">t</a>' }],
    // What the glue movie turns into undefined: a bare word, something unclosed, trailing text, nothing.
    ['bareword', { t: 'null' }], ['[1,2', { t: 'null' }], ['12 13', { t: 'null' }], ['', { t: 'null' }],
  ];
  const movie = await openMovie({ kelFormId: '000000' }, async (b) => {
    for (const [i, [reply]] of cases.entries()) await b.ask({ op: 'method', command: `kel.Test.v${i}`, reply });
  });
  for (const [i, [reply, expected]] of cases.entries()) {
    assert.deepEqual(await movie.movieCall('callCommand', `Test.v${i}`, '[]'), expected, `reply ${reply}`);
  }
  await movie.page.close();
});

test('arguments arrive whole and string arguments round-trip', async () => {
  const movie = await openMovie({ kelFormId: '000000' }, (b) => b.ask({ op: 'echo', command: 'kel.Test.echo' }));
  const texts = ['plain', '', '1,2', 'say "hi"', 'a & b', '<tag attr=\'v\'>', 'C:\\dir\\file', 'héllo ✓ 日本 😀',
    'x@y', 'line\nbreak', '  spaced  '];
  for (const text of texts) {
    assert.deepEqual(await movie.movieCall('callCommand', 'Test.echo', JSON.stringify([text, 'second'])), str(text), text);
  }
  // The host loses a backslash directly before a double quote, with the quote.
  assert.deepEqual(await movie.movieCall('callCommand', 'Test.echo', JSON.stringify(['a\\"b'])), str('ab'));
  // Other values travel as ActionScript 2 writes them.
  await movie.movieCall('callCommand', 'kel.Test.echo', JSON.stringify([1, -2.5, 0.30000000000000004, true, null, 12345678.25]));
  const { calls } = await bridge.ask({ op: 'state' });
  assert.deepEqual(calls.slice(0, texts.length).map((c) => c.args), texts.map((t) => [t, 'second']));
  assert.deepEqual(calls.at(-1), { command: 'kel.Test.echo', form: 0, args: ['1', '-2.5', '0.3', 'true', 'null', '12345678.25'] });
  await movie.page.close();
});

test('an unknown class or method gives null, after the host reported it', async () => {
  const movie = await openMovie();
  assert.deepEqual(await movie.movieCall('callCommand', 'Nope.run', '["a"]'), { t: 'null' });
  const { errors } = await bridge.ask({ op: 'state' });
  assert.deepEqual(errors, ["Error: couldn't locate runtime module: kel.Nope"]);
  await movie.page.close();
});

// Calls the movie's callback as the player does with the host's request: with the
// request's string, XML entities decoded.
const deliverCallback = (page, request) => page.evaluate((r) => window.player.KELAS3EVENTCALLBACK(
  window.bridgeText.playerDecode(r.substring(r.indexOf('<string>') + 8, r.lastIndexOf('</string>')))), request);

test('events through KELAS3EVENTCALLBACK reach the legacy handlers and the listeners', async () => {
  const movie = await openMovie();
  await movie.movieCall('listen', JSON.stringify(['FormResize', 'Timer4', 'DragDrop', 'MenuClick_Open_File___', 'AppExit',
    'FormChangeFocus', 'FormReposition']));
  await movie.movieCall('addHandlers', JSON.stringify(['onFormResize', 'onAppTimer4', 'onDragDrop']));
  // onAppExit is a public function of the root the movie gave the library (DocumentRoot).
  const events = [
    ['formResize', ['main', 400, 300, 408, 334]], ['timer', [4, 17]], ['dragDrop', ['C:\\a b\\one.txt', 'D:\\R&D<c>&lt;']],
    ['menuClick', ['&Open File...']], ['appExit', []], ['formChangeFocus', ['main', false]], ['formReposition', ['main', -5, 12]],
  ];
  for (const [event, args] of events) {
    const { request } = await bridge.ask({ op: 'event', event, args });
    await deliverCallback(movie.page, request);
  }
  const s = (v) => str(v);
  assert.deepEqual(await movie.movieCall('heard'), [
    { handler: 'onFormResize', args: ['main', '400', '300', '408', '334'], onRoot: false },
    { type: 'FormResize', targetClass: 'Application', handler: 'onFormResize', args: ['main', '400', '300', '408', '334'],
      fields: { t: 'object', v: { formname: s('main'), clientWidth: s('400'), clientHeight: s('300'), width: s('408'), height: s('334') } } },
    { handler: 'onAppTimer4', args: ['17'], onRoot: false },
    { type: 'Timer4', targetClass: 'Application.Timer', handler: 'onAppTimer4', args: ['17'], fields: { t: 'object', v: { count: s('17') } } },
    { handler: 'onDragDrop', args: ['C:\\a b\\one.txt|D:\\R&D<c>&lt;'], onRoot: false },
    { type: 'DragDrop', targetClass: 'Application', handler: 'onDragDrop', args: ['C:\\a b\\one.txt|D:\\R&D<c>&lt;'],
      fields: { t: 'object', v: { files: { t: 'array', v: [s('C:\\a b\\one.txt'), s('D:\\R&D<c>&lt;')] } } } },
    { type: 'MenuClick_Open_File___', targetClass: 'Menu.Main', handler: 'onMenuClick_Open_File___', args: ['true'],
      fields: { t: 'object', v: { status: s('true') } } },
    { handler: 'onAppExit', args: ['true'], onRoot: true },
    { type: 'AppExit', targetClass: 'Application', handler: 'onAppExit', args: ['true'], fields: { t: 'object', v: { status: s('true') } } },
    { type: 'FormChangeFocus', targetClass: 'Application', handler: 'onFormChangeFocus', args: ['main', 'false'],
      fields: { t: 'object', v: { formname: s('main'), status: s('false') } } },
    { type: 'FormReposition', targetClass: 'Application', handler: 'onFormReposition', args: ['main', '-5', '12'],
      fields: { t: 'object', v: { formname: s('main'), x: s('-5'), y: s('12') } } },
  ]);
  await movie.page.close();
});

test('typed helpers send the built-in classes\' commands; properties follow the manifest', async () => {
  const movie = await openMovie({ kelFormId: '000000' }, async (b) => {
    for (const [command, reply] of [['kel.Application.settitle', ''], ['kel.Application.gettitle', '"New @q@title@q@"'],
      ['kel.Application.createForm', 'true'], ['kel.Application.getFormNames', '["main","pop, two"]'],
      ['kel.Application.Timer.start', ''], ['kel.Application.Timer.stop', ''],
      ['kel.Application.Library.extractToVar', '"line 1\nC:\\dir"'], ['kel.Menu.Tray.setmenuType', '']]) {
      await b.ask({ op: 'method', command, reply });
    }
    await b.ask({ op: 'form', index: 1, name: 'pop, two' });
  });
  assert.deepEqual(await movie.movieCall('typed'), {
    title: 'New "title"', path: 'C:\\Program Files\\Kel\\', filename: 'app.exe', createForm: true,
    formNames: ['main', 'pop, two'], readme: 'line 1\nC:\\dir', temp: 'C:\\Temp\\\\', trayBefore: null, traySet: true,
    trayAfter: 'normal', pathSet: false, missing: null, screenWidth: '1024', isUsingEI: 'true',
    forms: [{ name: 'main', type: 'standard', thisForm: true }, { name: 'pop, two', type: 'standard', thisForm: false }],
  });
  const { calls } = await bridge.ask({ op: 'state' });
  assert.deepEqual(calls.map((c) => [c.command, ...c.args]), [
    ['kel.Application.settitle', 'New title'], ['kel.Application.gettitle'],
    ['kel.Application.createForm', 'pop, two', 'tool', 'C:\\m\\pop.swf', '10', '20', '300', '200'],
    ['kel.Application.getFormNames'], ['kel.Application.Timer.start', '3', '250', 'true'], ['kel.Application.Timer.stop', '3'],
    ['kel.Application.Library.extractToVar', 'readme.txt'], ['kel.Menu.Tray.setmenuType', 'normal'],
  ]);
  // The manifest is asked for once, however many properties are read.
  const asked = (await movie.requests()).filter((r) => r[0] === 'kel.initialise');
  assert.equal(asked.length, 1);
  await movie.page.close();
});

test('the library sends the glue movie\'s request texts, byte for byte', async () => {
  const calls = [
    ['Application.echo', []], ['Application.echo', ['plain']], ['Application.echo', ['a,b', 'say "hi"', 'x & y']],
    ['Application.echo', ['C:\\dir\\', 'back\\"slash', '']], ['Application.echo', ['héllo ✓ 日本 😀', "<tag attr='v'>"]],
    ['Application.echo', [1, -2.5, 0.30000000000000004, 12345678.25, true, false, null]],
    ['Application.Timer.start', [1, 500, true]], ['Application.createForm', ['pop', 'standard', 'C:\\m\\p.swf', 1, 2, 3, 4]],
  ];
  const library = await openMovie({ kelFormId: '000000' });
  const sent = (await library.requests()).length;
  await library.movieCall('makeCalls', JSON.stringify(calls));
  const fromLibrary = (await library.page.evaluate(() => window.nativeHost.log.map((r) => r.xml))).slice(sent);
  await library.page.close();

  // The glue movie of form 0, with the same calls made by a movie behind it.
  h.files.set('/g/~swd1.swf', glueFor('000000'));
  h.files.set('/g/~swd1.dat', fs.readFileSync(path.join(sdkMovies, 'glue-calls.swf')));
  const page = await h.open('/g/~swd1.swf');
  await page.waitForFunction(() => window.fakeHost.marks.userLoaded, null, { timeout: 30000 });
  const before = await page.evaluate(() => window.fakeHost.log.length);
  await page.evaluate((c) => window.player.makeCalls(c), JSON.stringify(calls));
  // After createForm the glue movie also refreshes its forms object (kel.initforms), a
  // request of its own that the library makes only when asked for the forms.
  const fromGlue = (await page.evaluate(() => window.fakeHost.log.map((r) => r.xml))).slice(before)
    .filter((xml) => !xml.startsWith('<invoke name="kel.initforms"'));
  await page.close();

  assert.equal(fromLibrary.length, calls.length);
  assert.deepEqual(fromLibrary, fromGlue);
});

// The calls a stand-in script makes: [command, arguments], arguments null for the
// bridge's own commands (whose parameter texts the stand-in and the movies write alike).
function scriptCalls(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((l) => /^(raw)?call /.test(l)).map((l) => {
    if (l.startsWith('rawcall ')) return [/name="([^"]+)"/.exec(l)[1], null];
    const words = l.slice(5).match(/"[^"]*"|\S+/g).map((w) => (w.startsWith('"') ? w.slice(1, -1) : w));
    return [words[0], words[0].lastIndexOf('.') === 3 ? null : words.slice(1)];
  });
}

// What a movie did through the bridge host, in the same form.
async function movieCalls(page) {
  const names = await page.evaluate(() => window.nativeHost.log.map((r) => r.name));
  const { calls } = await bridge.ask({ op: 'state' });
  let k = 0;
  return names.map((n) => [n, n.lastIndexOf('.') === 3 ? null : calls[k++].args]);
}

async function exampleHost(b) {
  for (const [command, reply] of [['kel.Application.settitle', ''], ['kel.Application.Library.extractToExecPath', ''],
    ['kel.Application.createForm', 'true'], ['kel.Application.Library.extractToVar', '"Hello from the payload"'],
    ['kel.Application.Timer.start', ''], ['kel.Application.Timer.stop', ''], ['kel.Application.exitWithCode', '']]) {
    await b.ask({ op: 'method', command, reply });
  }
}

// Runs an example until it ends the projector: timer 1 fires six times once started.
async function runExample(page, deliver) {
  const sent = (name) => page.evaluate((n) => window.nativeHost.log.some((r) => r.name === n), name);
  await page.waitForFunction(() => window.nativeHost.log.some((r) => r.name === 'kel.Application.Timer.start'), null, { timeout: 30000 });
  for (let count = 1; count <= 6; count++) await deliver(await bridge.ask({ op: 'event', event: 'timer', args: [1, count] }));
  assert.ok(await sent('kel.Application.Timer.stop'), 'the timer stops at its sixth tick');
  await page.waitForFunction(() => window.nativeHost.log.some((r) => r.name === 'kel.Application.exitWithCode'), null, { timeout: 15000 });
}

const examples = path.join(here, '..', '..', 'examples');

test('the demo\'s Haxe example does what its stand-in script says, in a real player', async () => {
  bridge?.stop();
  bridge = new BridgeHost();
  await exampleHost(bridge);
  const page = await h.open('/sdk/hello.swf', { native: true, parameters: { greeting: 'Hello', kelFormId: '000000' } });
  await runExample(page, (texts) => deliverCallback(page, texts.request));
  assert.deepEqual(await movieCalls(page), scriptCalls(path.join(examples, 'hello', 'hello-script.txt')));
  await page.close();
});

test('the ActionScript 2 example does what its stand-in script says, behind the glue movie', async () => {
  bridge?.stop();
  bridge = new BridgeHost();
  await exampleHost(bridge);
  h.files.set('/x/~swd1.swf', glueFor('000000'));
  h.files.set('/x/~swd1.dat', fs.readFileSync(path.join(sdkMovies, 'hello-as2-example.swf')));
  const page = await h.open('/x/~swd1.swf', { native: true });
  await runExample(page, async (texts) => {
    for (const value of texts.variables) await page.evaluate((v) => window.player.setVariable('kel.__callFunction', v), value);
  });
  // The stand-in plays the glue movie's start-up itself; the script holds the movie's calls.
  const glueStartUp = ['kel.hasEI', 'kel.initialise', 'kel.initforms', 'kel.initppsv'];
  const calls = (await movieCalls(page)).filter(([name]) => !glueStartUp.includes(name));
  assert.deepEqual(calls, scriptCalls(path.join(examples, 'hello-as2', 'hello-as2-script.txt')));
  await page.close();
});
