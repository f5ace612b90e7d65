// The image cache in the real app against the exchange simulator's image
// storage: a picture loaded through `zvimg` in the main window comes back
// shrunk to its bucket and kept in one cache file; a second run with the web
// view's own cache emptied is answered from that file without asking the
// storage again; a stats window, another host and a bad size are refused
// before anything is fetched (the scheme's statuses and headers are the
// small_images ctest cases: its answers carry no CORS header for a fetch); a market view closed while its picture is still
// downloading leaves the app running and the file written.
//
// Needs the `sim` build of the app (its image host is the simulator's):
// build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when there is
// none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const scenario = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The cache is counted file by file here: the home page's team logos would add theirs.
for (const event of scenario.events) for (const team of event.teams ?? []) delete team.logo;
const STORAGE = 'https://images.zentavrill.test';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const zvimg = (size, url) => `zvimg://localhost/${size}/${encodeURIComponent(url)}`;

// Shows the thumbnail of `url` at `size` on the page; its drawn size, or "error".
const showJs = (size, url) => `
  const img = document.createElement('img');
  img.style.cssText = 'position:fixed;left:24px;top:80px;z-index:99999;border:2px solid #f0f';
  return await new Promise((resolve) => {
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => resolve('error');
    img.src = ${JSON.stringify(zvimg(size, url))};
    document.body.appendChild(img);
  });`;

const storageCounts = async () => (await sim.control('GET', '/requests')).requests.images ?? {};
const cacheFiles = () =>
  readdirSync(join(env.dataHome, 'com.zentavrill.ridivedaza', 'image-cache')).filter((f) => /^[0-9a-f]{64}\.img$/.test(f));

async function firstPage(s) {
  await s.until(`document.querySelector('[data-testid=sign-in-page], [data-testid=main-header]') !== null`, 'the first page', 30000);
}

async function otherWindow(s, label, url) {
  const main = await s.cmd('GET', '/window');
  await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: '${url}' });`);
  const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), label);
  return { main, handle };
}

test('thumbnails through zvimg, refusals, and a second run from the cache file', { skip: missing ?? false }, async () => {
  const wide = `${STORAGE}/wide.png`;
  let s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'image-cache', async () => {
      await firstPage(s);
      // The 1000 × 500 picture in the 64 bucket, opaque: a JPEG.
      assert.deepEqual(await s.run(showJs(64, wide)), { width: 64, height: 32 });
      assert.equal((await storageCounts())['/wide.png'], 1);
      assert.equal(cacheFiles().length, 1);
      await s.screenshot('image-cache-thumbnail');
      // Refused before anything is fetched: another host, a size out of range. (The answers carry
      // no CORS header, so the page sees only that the picture did not load.)
      for (const address of ['https://elsewhere.zentavrill.test/opaque.png', `${STORAGE}/opaque.png`]) {
        const size = address.startsWith(STORAGE) ? 0 : 64;
        assert.equal(await s.run(showJs(size, address)), 'error', address);
      }
      assert.equal((await storageCounts())['/opaque.png'], undefined);

      // A stats window is refused by its label.
      const { main, handle } = await otherWindow(s, 'radar-2', 'index.html');
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__?.label === 'radar-2'`, 'the stats window page');
      assert.equal(await s.run(showJs(64, `${STORAGE}/opaque.png`)), 'error');
      await s.cmd('POST', '/window', { handle: main });
      assert.equal((await storageCounts())['/opaque.png'], undefined);
    });
  } finally {
    await s.end();
  }

  // A new run without the web view's cache: the thumbnail comes from the file.
  rmSync(join(env.dataHome, 'com.zentavrill.ridivedaza', 'webview-cache'), { recursive: true, force: true });
  s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'image-cache-second-run', async () => {
      await firstPage(s);
      assert.deepEqual(await s.run(showJs(64, wide)), { width: 64, height: 32 });
      assert.equal((await storageCounts())['/wide.png'], 1);
      await s.screenshot('image-cache-second-run');
    });
  } finally {
    await s.end();
  }
});

test('a market view closed while its picture downloads: the app goes on, the file is written', { skip: missing ?? false }, async () => {
  const slow = `${STORAGE}/photo.jpg`;
  const { id } = await sim.control('POST', '/knobs', { service: 'images', path: '/photo.jpg', action: 'lag', lag_ms: 3000 });
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'image-cache-closed-view', async () => {
      await firstPage(s);
      const filesBefore = cacheFiles().length;
      const { main, handle } = await otherWindow(s, 'images-e2e:::marketView', 'index.html#/marketView');
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__?.label === 'images-e2e:::marketView'`, 'the market view page');
      // Asked for, not awaited: the window goes before the answer.
      await s.run(`const img = new Image(); img.src = ${JSON.stringify(zvimg(64, slow))}; document.body.append(img);`);
      await eventually(async () => (await storageCounts())['/photo.jpg'] === 1, 'the download to start');
      await s.cmd('POST', '/window', { handle: main });
      await s.run(`${invokeJs} await invoke('plugin:window|close', { label: 'images-e2e:::marketView' });`);
      await eventually(async () => (await s.cmd('GET', '/window/handles')).length === 1, 'the market view to close');

      // The late answer is dropped; the download still fills the cache, and main is served from it.
      await sleep(3500);
      await eventually(() => cacheFiles().length === filesBefore + 1, 'the cache file of the closed view', 10000);
      assert.equal((await s.run(showJs(64, slow))).width, 64);
      assert.equal((await storageCounts())['/photo.jpg'], 1);
      await s.screenshot('image-cache-after-closed-view');
    });
  } finally {
    await s.end();
    await sim.control('DELETE', `/knobs/${id}`);
  }
});
