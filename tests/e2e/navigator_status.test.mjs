// The exchange's status as the main window reads it from the simulator's
// status page: a maintenance planned 9 minutes ahead reaches the shared
// "pmStatus" within 10 s of the page showing, read from the status page, and
// leads the header's banner and a market view's strip; with the status page
// down the next run reads the gateway's copy; with both down the status is
// unavailable and no banner shows.
//
// Needs the `sim` build of the app (its status page and gateway are the
// simulator's fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the
// reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs, signInWithKey } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();
const scenario = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The demo board's test key that trades through its proxy wallet.
const proxyKey = scenario.wallets.find((w) => w.signature_type === 1).private_key;

const iso = (minutes) => new Date(Date.now() + minutes * 60_000).toISOString();
const planned = {
  page: 'UP',
  maintenances: [{ id: 'db', name: 'Database upgrade', status: 'SCHEDULED', start: iso(9), durationMinutes: 30 }],
};

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed' });
  await sim.control('POST', '/status', planned);
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

/** Signs in with the demo key unless this profile is still signed in from the last run. */
async function signIn(s) {
  await s.until(`${q('sign-in-page')} !== null || ${q('main-header')} !== null`, 'the first page', 30000);
  if (await s.run(`return ${q('main-header')} !== null;`)) return;
  await signInWithKey(s, proxyKey, `${q('main-header')} !== null`, 'the header bar');
}

const shared = (s) => s.run(`return JSON.parse(localStorage.getItem('pmStatus') ?? 'null');`);

test('a maintenance 9 min ahead, read from the status page, leads the banner and the strip', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'navigator-status-page', async () => {
      await s.until(
        `JSON.parse(localStorage.getItem('pmStatus') ?? 'null')?.maintenances?.some((m) => m.id === 'db')`,
        "the planned maintenance in main's shared status",
        10000,
      );
      const status = await shared(s);
      assert.equal(status.available, true);
      assert.equal(status.source, 'page');
      assert.deepEqual(status.maintenances.map((m) => [m.id, m.name, m.status]), [['db', 'Database upgrade', 'SCHEDULED']]);

      await signIn(s);
      await s.until(`/maintenance soon/i.test(${q('status-label')}?.textContent ?? '')`, 'the maintenance-soon banner', 20000);
      // Planned work can be dismissed (unlike running work); the status page is one click away.
      assert.equal(await s.run(`return ${q('status-dismiss')}.textContent.trim();`), 'Dismiss');
      assert.notEqual(await s.run(`return document.querySelector('[aria-label="Status page"]');`), null);
      await s.run(`${q('status-details')}.click();`);
      await s.until(`document.querySelectorAll('[data-testid=status-card]').length === 1`, 'the card');
      assert.equal(
        await s.run(`return document.querySelector('[data-testid=status-card] .zv-status-card__source').textContent;`),
        "Ridivedaza's status page",
      );
      await s.screenshot('navigator-status-banner');

      // A market view shows the same item in its thin strip.
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: 'status-nav:::marketView', url: 'index.html#/marketView' });`);
      const main = await s.cmd('GET', '/window');
      const other = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market view');
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`${q('status-short')}?.textContent === 'New orders pause soon'`, 'the strip', 20000);
      await s.screenshot('navigator-status-strip');
      await s.cmd('POST', '/window', { handle: main });
    });
  } finally {
    await s.end();
  }
});

test("the status page down: the next run reads the gateway's copy; both down: unavailable", { skip: missing ?? false }, async () => {
  await sim.control('POST', '/status', { ...planned, page_down: true });
  let s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'navigator-status-gateway', async () => {
      await s.until(`JSON.parse(localStorage.getItem('pmStatus') ?? 'null')?.source === 'gateway'`, 'the gateway copy', 10000);
      assert.deepEqual((await shared(s)).maintenances.map((m) => m.id), ['db']);
      await signIn(s);
      await s.until(`/maintenance soon/i.test(${q('status-label')}?.textContent ?? '')`, 'the banner from the copy', 20000);
      await s.screenshot('navigator-status-gateway');
    });
  } finally {
    await s.end();
  }

  await sim.control('POST', '/status', { ...planned, page_down: true, down: true });
  s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'navigator-status-unavailable', async () => {
      await s.until(`JSON.parse(localStorage.getItem('pmStatus') ?? 'null')?.available === false`, 'an unavailable status', 20000);
      await signIn(s);
      // Give the header a moment: nothing of the planned work may show.
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(await s.run(`return ${q('status-banner')};`), null);
      assert.equal(await s.run(`return ${q('status-chip')};`), null);
    });
  } finally {
    await s.end();
  }
});
