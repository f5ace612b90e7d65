// The image cache in the real app against the exchange simulator's image
// storage: a picture loaded through `zvimg` in the main window comes back
// shrunk to its bucket, a second run with the web view's own cache emptied
// is answered from the cache file without asking the storage again, and a
// stats window and a host other than the storage's are refused.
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
const STORAGE = 'https://images.zentavrill.test';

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

// Loads the thumbnail of `url` at `size` in an image kept on the page; its
// drawn size, or "error" when it does not load.
const loadJs = (size, url) => `
  const img = document.createElement('img');
  img.dataset.e2eImage = ${JSON.stringify(url)};
  img.style.cssText = 'position:fixed;left:24px;top:80px;z-index:99999;border:2px solid #f0f';
  const loaded = await new Promise((resolve) => {
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => resolve('error');
    img.src = 'zvimg://localhost/${size}/' + encodeURIComponent(${JSON.stringify(url)});
    document.body.appendChild(img);
  });
  return loaded;`;

const storageCounts = async () => (await sim.control('GET', '/requests')).requests.images ?? {};

async function firstPage(s) {
  await s.until(`document.querySelector('[data-testid=sign-in-page], [data-testid=main-header]') !== null`, 'the first page', 30000);
}

test('thumbnails through zvimg, a second run from the cache file, refusals', { skip: missing ?? false }, async () => {
  const wide = `${STORAGE}/wide.png`;
  let s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'image-cache', async () => {
      await firstPage(s);
      assert.deepEqual(await s.run(loadJs(64, wide)), { width: 64, height: 32 });
      assert.equal((await storageCounts())['/wide.png'], 1);
      const files = readdirSync(join(env.dataHome, 'com.zentavrill.ridivedaza', 'image-cache'));
      assert.equal(files.filter((f) => /^[0-9a-f]{64}\.img$/.test(f)).length, 1);
      await s.screenshot('image-cache-thumbnail');

      // Not the storage's host: refused before anything is fetched.
      assert.equal(await s.run(loadJs(64, 'https://elsewhere.zentavrill.test/opaque.png')), 'error');

      // A stats window on the same page is refused by label.
      const main = await s.cmd('GET', '/window');
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: 'radar-2', url: 'index.html' });`);
      const other = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main),
        'the stats window',
      );
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === 'radar-2'`, 'the stats window page');
      assert.equal(await s.run(loadJs(64, `${STORAGE}/opaque.png`)), 'error');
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
      assert.deepEqual(await s.run(loadJs(64, wide)), { width: 64, height: 32 });
      assert.equal((await storageCounts())['/wide.png'], 1);
    });
  } finally {
    await s.end();
  }
});
