// Updates as a trader meets them, against the simulator's release feed: a
// copy of the sim app runs from a temporary folder, so an install replaces
// the copy. No update is offered by default; an offered, signed 2.0.52 shows
// on the sign-in screen, installs over the copy and relaunches; a package
// signed with another key fails naming the signature and leaves the copy
// alone; a blocked-versions list naming 2.0.* for linux covers every window.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY.

import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let folder;
const environments = [];

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-updater-' });
  folder = mkdtempSync(join(tmpdir(), 'zr-e2e-updater-app-'));
});
after(async () => {
  for (const env of environments) await env.stop();
  sim?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** A fresh copy of the sim app in the temporary folder, and a profile that runs it. */
async function copiedApp(name) {
  const copy = join(folder, name, 'zentavrill-ridivedaza');
  mkdirSync(dirname(copy), { recursive: true });
  copyFileSync(simApp, copy);
  chmodSync(copy, 0o755);
  const env = await Environment.start({ binary: copy, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
  environments.push(env);
  return { env, copy };
}

const overlay = `${q('update-overlay')}`;
const heading = `${overlay}?.querySelector('h2')?.textContent`;

test('no update is offered by default', { skip: missing ?? false }, async () => {
  await sim.control('DELETE', '/releases');
  const before = (await sim.control('GET', '/releases')).feed_requests;
  const { env } = await copiedApp('none');
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'updater-none', async () => {
      await s.until(`${q('sign-in-page')} !== null`, 'the sign-in page', 30000);
      await eventually(async () => (await sim.control('GET', '/releases')).feed_requests > before, 'the feed to be asked', 20000);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(await s.run(`return ${overlay} === null;`), true);
    });
  } finally {
    await s.end();
  }
});

test('an offered signed update shows on the sign-in screen, installs over the copy and relaunches it', { skip: missing ?? false }, async () => {
  const { env, copy } = await copiedApp('signed');
  // The package is a working app that differs from the copy.
  const pkg = join(folder, 'package-2.0.52');
  writeFileSync(pkg, Buffer.concat([readFileSync(simApp), Buffer.from('\nzr-update-2.0.52\n')]));
  await sim.control('POST', '/releases', { version: '2.0.52', package_path: pkg, chunk_ms: 150 });
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'updater-install', async () => {
      await s.until(`${heading} === 'Update available: 2.0.52'`, 'the update overlay', 30000);
      assert.match(await s.run(`return ${overlay}.textContent;`), /from 2\.0\.51/);
      await s.screenshot('updater-offered');
      await s.run(`[...${overlay}.querySelectorAll('button')].find((b) => b.textContent === 'Install Now').click();`);
      await s.until(`${heading} === 'Installing 2.0.52...'`, 'the download to start', 10000);
      assert.match(await s.run(`return ${overlay}.textContent;`), /% — please don't close the app\./);
      await eventually(
        () => readFileSync(copy).equals(readFileSync(pkg)),
        'the copy to be replaced by the package',
        60000,
      );
      await eventually(
        () => env.journalRecords().some((r) => r.k === 'intent' && r.reason === 'updater-relaunch'),
        'the relaunch intent',
        20000,
      );
      const intents = env.journalRecords().filter((r) => r.k === 'intent').map((r) => r.reason);
      assert.ok(intents.indexOf('updater-install') !== -1, JSON.stringify(intents));
      assert.ok(intents.indexOf('updater-install') < intents.lastIndexOf('updater-relaunch'), JSON.stringify(intents));
    });
  } finally {
    await s.end();
  }
});

test('a package signed with another key fails naming the signature and leaves the copy alone', { skip: missing ?? false }, async () => {
  const { env, copy } = await copiedApp('other-key');
  const original = readFileSync(copy);
  await sim.control('POST', '/releases', {
    version: '2.0.52',
    package_base64: Buffer.from('not the app').toString('base64'),
    other_key: true,
  });
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'updater-other-key', async () => {
      await s.until(`${heading} === 'Update available: 2.0.52'`, 'the update overlay', 30000);
      await s.run(`[...${overlay}.querySelectorAll('button')].find((b) => b.textContent === 'Install Now').click();`);
      await s.until(`${heading} === 'Update failed'`, 'the failure', 30000);
      assert.match(await s.run(`return ${q('update-error')}.textContent;`), /signature verification failed: the package was signed with another key/);
      assert.equal(await s.run(`return [...${overlay}.querySelectorAll('button')].some((b) => b.textContent === 'Retry');`), true);
      await s.screenshot('updater-bad-signature');
      assert.ok(readFileSync(copy).equals(original));
    });
  } finally {
    await s.end();
    await sim.control('DELETE', '/releases');
  }
});

test('a list blocking 2.0.* for linux covers the main window and a second window', { skip: missing ?? false }, async () => {
  await sim.control('DELETE', '/releases');
  await sim.control('POST', '/releases/blocked', { platforms: { linux: ['2.0.*'] } });
  const { env } = await copiedApp('blocked');
  const s = await env.session({ terms: false });
  try {
    await withScreenshotOnFailure(s, 'updater-blocked', async () => {
      const gate = `${q('version-gate')}`;
      await s.until(`${gate} !== null`, 'the version gate', 30000);
      const main = await s.cmd('GET', '/window');
      const cover = await s.run(`const r = ${gate}.getBoundingClientRect();
        return { top: r.top, height: r.height, inner: innerHeight, text: ${gate}.textContent };`);
      assert.equal(cover.top, 0);
      assert.equal(cover.height, cover.inner);
      assert.match(cover.text, /⚠️ Version not allowed! ⚠️/);
      assert.match(cover.text, /your current version is 2\.0\.51/);
      await s.screenshot('updater-version-gate');
      const label = '0x77__dot__2:::marketView';
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketView', width: 700, height: 500 });`);
      const second = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the second window', 20000);
      await s.cmd('POST', '/window', { handle: second });
      await s.until(`${gate} !== null`, 'the version gate in the second window', 30000);
      await s.cmd('POST', '/window', { handle: main });
    });
  } finally {
    await s.end();
    await sim.control('DELETE', '/releases');
  }
});
