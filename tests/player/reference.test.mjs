// The project's player against a reference: every movie of the corpus (the tests' own and
// those of other writers), drawn by the stand-in under Wine (the pictures the reference scene wrote beside the movies) and by
// Ruffle in headless Chromium, compared with SSIM. Writes the table of scores to
// scores.md in the same folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Harness } from '../glue/harness.mjs';

// The comparison's packages are installed with the Ruffle tests' own.
const require = createRequire(new URL('../glue/package.json', import.meta.url));
const { PNG } = require('pngjs');
const { ssim } = require('ssim.js');

const folder = process.env.KELVORN_REFERENCE_DIR;
const threshold = 0.9;

function readPpm(file) {
  const bytes = fs.readFileSync(file);
  const header = bytes.subarray(0, 64).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(header, `${file} is not a binary PPM`);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const rgb = bytes.subarray(header[0].length);
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    data.set(rgb.subarray(i * 3, i * 3 + 3), i * 4);
    data[i * 4 + 3] = 255;
  }
  return { width, height, data };
}

// Ruffle's picture of a movie, its player element sized to the stage.
async function ruffleDraws(harness, name, width, height) {
  harness.files.set(`/${name}.swf`, fs.readFileSync(path.join(folder, `${name}.swf`)));
  const page = await harness.open(`/${name}.swf`);
  await page.evaluate(({ width, height }) => {
    document.body.style.margin = '0';
    window.player.style.width = `${width}px`;
    window.player.style.height = `${height}px`;
  }, { width, height });
  await page.waitForTimeout(700);  // a few frames at the movie's rate after the resize
  const shot = await page.locator('#player').screenshot();
  fs.writeFileSync(path.join(folder, `${name}.ruffle.png`), shot);  // kept beside ours for a look
  const png = PNG.sync.read(shot);
  await page.close();
  return { width: png.width, height: png.height, data: new Uint8ClampedArray(png.data) };
}

const harness = new Harness();
const scores = [];
before(async () => harness.start());
after(async () => {
  await harness.stop();
  const table = ['| movie | SSIM |', '|---|---|', ...scores.map(([name, score]) => `| ${name} | ${score.toFixed(3)} |`)];
  if (folder) fs.writeFileSync(path.join(folder, 'scores.md'), table.join('\n') + '\n');
  console.log(table.join('\n'));
});

const names = folder && fs.existsSync(folder)
  ? fs.readdirSync(folder).filter((f) => f.endsWith('.ppm')).map((f) => f.slice(0, -4)).sort()
  : [];

// Movies of other writers, placed in the folder before the scene ran: Java 2D drawings the
// FreeHEP SWF driver wrote, and movies npm packages carry.
const thirdParty = [
  'java2d-clip', 'java2d-gradients', 'java2d-image', 'java2d-shapes', 'java2d-strokes', 'java2d-text',
  'npm-swfobject-express-install', 'npm-swfobject-test',
];

test('the reference scene drew the corpus', () => {
  assert.ok(folder, 'KELVORN_REFERENCE_DIR is not set');
  assert.ok(names.length >= 9 + thirdParty.length, `pictures found: ${names.join(', ')}`);
  for (const name of thirdParty) assert.ok(names.includes(name), `${name} was not drawn`);
});

for (const name of names) {
  test(`${name}: the player draws it as Ruffle does`, async () => {
    const ours = readPpm(path.join(folder, `${name}.ppm`));
    const theirs = await ruffleDraws(harness, name, ours.width, ours.height);
    assert.equal(theirs.width, ours.width);
    assert.equal(theirs.height, ours.height);
    const { mssim } = ssim(ours, theirs);
    scores.push([name, mssim]);
    assert.ok(mssim >= threshold, `${name}: SSIM ${mssim.toFixed(3)} below ${threshold}`);
  });
}
