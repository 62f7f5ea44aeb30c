// Runs AVM1 movies in a real player: Ruffle inside Debian's Chromium, driven by
// playwright-core. One http server and one browser serve every page of a test file.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const ruffleDir = path.join(here, 'node_modules', '@ruffle-rs', 'ruffle');

// Folder of the movies built by kelvorn-asc (the build tree, set by ctest).
export const movieDir = process.env.KELVORN_GLUE_MOVIES || path.join(here, '..', '..', 'build', 'h4-native', 'tests', 'glue');

export function movie(name) {
  return fs.readFileSync(path.join(movieDir, name));
}

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.swf': 'application/x-shockwave-flash', '.dat': 'application/x-shockwave-flash',
};

// Pages and movies come from a made-up host with no port, so that a movie's own URL
// turned into a "file://" path (as the glue movie does on Windows) still parses; every
// request is answered here, none reaches the network.
export const origin = 'http://kel.test';

export class Harness {
  constructor() {
    this.files = new Map();  // url path -> Buffer
    this.requests = [];
  }

  async start() {
    this.browser = await chromium.launch({
      executablePath: process.env.KELVORN_CHROMIUM || '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      headless: true,
    });
    this.origin = origin;
  }

  async stop() {
    await this.browser?.close();
  }

  body(url) {
    let body = this.files.get(url);
    if (!body && url.startsWith('/ruffle/')) {
      const file = path.join(ruffleDir, path.basename(url));
      if (fs.existsSync(file)) body = fs.readFileSync(file);
    }
    if (!body && url === '/') body = Buffer.from(page);
    if (!body && url === '/fakehost.js') body = fs.readFileSync(path.join(here, 'fakehost.js'));
    return body;
  }

  // Opens a page whose player plays `swfPath`; `config` sets up the fake host.
  async open(swfPath, config = {}) {
    const page = await this.browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== origin) return route.abort();
      const name = decodeURIComponent(url.pathname);
      this.requests.push(name);
      const body = this.body(name);
      if (!body) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ status: 200, body, headers: { 'Content-Type': types[path.extname(name)] || 'text/html' } });
    });
    await page.goto(origin + '/');
    await page.evaluate(({ swf, config }) => window.startPlayer(swf, config), { swf: swfPath, config });
    return page;
  }
}

const page = `<!doctype html>
<html><head><meta charset="utf-8"><title>glue</title>
<script src="/fakehost.js"></script>
<script src="/ruffle/ruffle.js"></script>
</head><body><div id="stage"></div></body></html>`;
