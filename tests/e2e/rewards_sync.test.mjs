// A trader signs in against the exchange simulator and the main window keeps
// the wallet's rewards ledger: within 15 s the ledger file holds exactly the
// reference's 30-day list of the simulator's reward rows, read from 30 days
// back; after the app restarts and the trader signs in again, the first
// reward read asks from an hour before the newest stored entry.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY. Skipped
// with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { signInWithKey } from './page.mjs';
import { eventually, simActivity, simApp, simMissing, startSimulator } from './sim-run.mjs';
import { pageRow, rewardWindow } from '../reference/account-figures.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The key that trades through its proxy wallet, which has a seeded history with rewards.
const key = board.wallets.find((w) => w.signature_type === 1).private_key;
// The seeded history lies before the scenario clock, which starts with the run.
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };
const DAY = 86400;

let sim;
let env;
before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-rewards-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;

/** The `start` of every reward-activity read the simulator received, oldest first. */
async function rewardStarts(wallet) {
  const { requests } = await sim.control('GET', '/received-http?service=data');
  return requests
    .filter((r) => r.path === '/v2/activity')
    .map((r) => Object.fromEntries(r.query))
    .filter((query) => query.type && query.user?.toLowerCase() === wallet)
    .map((query) => Number(query.start));
}

async function signIn(s) {
  await signInWithKey(s, key, `${q('navigator')} !== null`, 'the signed-in home page');
  const core = await s.run(`return JSON.parse(localStorage.getItem('core') ?? '{}');`);
  return String(core.walletAddress).toLowerCase();
}

test('the ledger file follows the reward activity and a restart reads on from it', { skip: missing ?? false }, async () => {
  let wallet;
  let file;
  let stored;
  const first = await env.session();
  try {
    await withScreenshotOnFailure(first, 'rewards-sync', async () => {
      const signedInS = Math.floor(Date.now() / 1000);
      wallet = await signIn(first);
      file = join(env.dataHome, 'com.zentavrill.ridivedaza', 'rewards', `${wallet}.json`);
      const want = () =>
        simActivity(sim, wallet).then((rows) => rewardWindow(rows.map(pageRow), Math.floor(Date.now() / 1000)));
      const expected = await want();
      assert.ok(expected.count > 0, 'the wallet has seeded rewards');
      stored = await eventually(
        () => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null),
        'the ledger file',
        15000,
      );
      assert.deepEqual(stored, { version: 1, entries: expected.entries });
      const starts = await rewardStarts(wallet);
      assert.ok(starts.length >= 1, 'a reward read');
      assert.ok(starts[0] >= signedInS - 30 * DAY && starts[0] <= Math.floor(Date.now() / 1000) - 30 * DAY, String(starts[0]));
      await first.screenshot('rewards-sync-signed-in');
    });
  } finally {
    await first.end();
  }

  const before = (await rewardStarts(wallet)).length;
  const second = await env.session();
  try {
    await withScreenshotOnFailure(second, 'rewards-sync-restart', async () => {
      await second.until(`${q('sign-in-page')} !== null || ${q('navigator')} !== null`, 'the first page');
      if (await second.run(`return ${q('sign-in-page')} !== null;`)) await signIn(second);
      const starts = await eventually(async () => {
        const now = await rewardStarts(wallet);
        return now.length > before ? now : null;
      }, 'the reward read after the restart', 30000);
      const newest = Math.max(...stored.entries.map((e) => e.timestamp));
      assert.equal(starts[before], newest - 3600);
      await second.screenshot('rewards-sync-restarted');
    });
  } finally {
    await second.end();
  }
});
