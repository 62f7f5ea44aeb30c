// kelvorn-asc's bytecode in a real AVM1 player: each check of semantics.as compares a
// result computed by the compiled code with what the source means.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { Harness, movie } from './harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());

test('compiled programs compute what their source says', async () => {
  h.files.set('/s/semantics.swf', movie('semantics.swf'));
  const page = await h.open('/s/semantics.swf', { files: false });
  await page.waitForFunction(() => window.fakeHost.traces.length > 0, null, { timeout: 30000 });
  const lines = (await page.evaluate(() => window.fakeHost.traces[0])).split('\n');
  const source = fs.readFileSync(new URL('./movies/semantics.as', import.meta.url), 'utf8');
  assert.equal(lines.length, source.match(/^\s*check\(/gm).length, 'every check ran');
  assert.deepEqual(lines.filter((l) => !l.startsWith('ok ')), []);
});
