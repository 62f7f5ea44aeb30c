// Runs AVM1 movies in a real player: Ruffle inside Debian's Chromium, driven by
// playwright-core. One http server and one browser serve every page of a test file.
import fs from 'node:fs';
import http from 'node:http';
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

// The glue movie exactly as resource "BIN" 137 carries it.
export function shippedGlue() {
  return fs.readFileSync(process.env.KELVORN_GLUE_MOVIE || path.join(movieDir, '..', '..', 'resources', 'glue', 'glue.swf'));
}

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.swf': 'application/x-shockwave-flash', '.dat': 'application/x-shockwave-flash',
};

// Movies come from a made-up host with no port, so that a movie's own URL turned into a
// "file://" path (as the glue movie does on Windows) still parses; the test answers every
// request to it. The page and the player's files (a 14 MB wasm, which the browser caches)
// come from a plain local server.
export const origin = 'http://kel.test';

export class Harness {
  // `scripts`: more page scripts (name -> file), loaded after fakehost.js; `post`: an
  // async function answering the page's POST requests (body text -> answer text).
  constructor({ scripts = {}, post = null } = {}) {
    this.files = new Map();  // movie url path -> Buffer
    this.requests = [];
    this.scripts = scripts;
    this.post = post;
  }

  async start() {
    this.server = http.createServer(async (req, res) => {
      const name = new URL(req.url, 'http://x').pathname;
      if (req.method === 'POST' && this.post) {
        const chunks = [];
        for await (const chunk of req) chunks.push(chunk);
        const answer = await this.post(Buffer.concat(chunks).toString('utf8'));
        res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
        res.end(answer);
        return;
      }
      let body;
      if (name === '/') body = Buffer.from(pageText(Object.keys(this.scripts)));
      else if (name === '/fakehost.js') body = fs.readFileSync(path.join(here, 'fakehost.js'));
      else if (this.scripts[name.substring(1)]) body = fs.readFileSync(this.scripts[name.substring(1)]);
      else {
        const file = path.join(ruffleDir, path.basename(name));
        if (fs.existsSync(file)) body = fs.readFileSync(file);
      }
      if (!body) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'text/html', 'Cache-Control': 'max-age=3600' });
      res.end(body);
    });
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.pageUrl = `http://127.0.0.1:${this.server.address().port}/`;
    this.browser = await chromium.launch({
      executablePath: process.env.KELVORN_CHROMIUM || '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      headless: true,
    });
    this.context = await this.browser.newContext();
    await this.context.route(origin + '/**', (route) => {
      const name = decodeURIComponent(new URL(route.request().url()).pathname);
      this.requests.push(name);
      const body = this.files.get(name);
      if (!body) return route.fulfill({ status: 404, body: '', headers: { 'Access-Control-Allow-Origin': '*' } });
      return route.fulfill({ status: 200, body,
        headers: { 'Content-Type': 'application/x-shockwave-flash', 'Access-Control-Allow-Origin': '*' } });
    });
  }

  async stop() {
    await this.browser?.close();
    await new Promise((resolve) => (this.server ? this.server.close(resolve) : resolve()));
  }

  // Opens a page whose player plays the movie at `swfPath` of the movie host; `config`
  // sets up the fake host.
  async open(swfPath, config = {}) {
    const page = await this.context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(this.pageUrl);
    await page.evaluate(({ swf, config }) => window.startPlayer(swf, config), { swf: origin + swfPath, config });
    return page;
  }
}

const pageText = (scripts) => `<!doctype html>
<html><head><meta charset="utf-8"><title>glue</title>
<script src="/fakehost.js"></script>
${scripts.map((s) => `<script src="/${s}"></script>\n`).join('')}<script src="/ruffle.js"></script>
</head><body><div id="stage"></div></body></html>`;
