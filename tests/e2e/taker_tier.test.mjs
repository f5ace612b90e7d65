// The taker tier through the back end's web request against the simulator's
// auxiliary host. A scenario wallet at Silver signs in: My bets' Tiers tab
// shows Silver and what remains to Gold, and the first check only writes the
// celebration record. Seven reward rows are then added and the tier raised to
// Gold; after a restart and a new sign-in the celebration shows the rewards
// (the reference's total and count, five rows and "and 2 more") and "Taker
// tier: Silver to Gold", and its button lands on My bets' Tiers tab.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY. Skipped
// with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs, signInWithKey } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';
import { pageRow, rewardWindow } from '../reference/account-figures.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// The key that trades through its proxy wallet, which has a seeded history with rewards.
const key = board.wallets.find((w) => w.signature_type === 1).private_key;
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let env;
before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-tiers-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

// The proxy wallet of `owner` under the sim build's factory settings (src/shell/CMakeLists.txt),
// known before the first sign-in so its tier can be set before the first check reads it.
async function proxyWalletOf(owner) {
  const viem = await import(pathToFileURL(join(root, 'web/node_modules/viem/_esm/index.js')).href);
  return viem
    .getContractAddress({
      opcode: 'CREATE2',
      from: '0x00000000000000000000000000000000000000f1',
      salt: viem.keccak256(owner),
      bytecodeHash: '0xabababababababababababababababababababababababababababababababab',
    })
    .toLowerCase();
}

const recordKey = (wallet) => `zentavrill-celebration-${wallet}`;
const readRecord = (s, wallet) => s.run(`return localStorage.getItem(${JSON.stringify(recordKey(wallet))});`);

async function signIn(s) {
  await signInWithKey(s, key, `${q('navigator')} !== null`, 'the signed-in home page');
  const core = await s.run(`return JSON.parse(localStorage.getItem('core') ?? '{}');`);
  return String(core.walletAddress).toLowerCase();
}

// Seven reward payments of the four kinds, newest first, stamped just now.
const rewardRows = (nowS) =>
  [
    ['REWARD', 1.25],
    ['MAKER_REBATE', 0.5],
    ['TAKER_REBATE', 2.75],
    ['REFERRAL_REWARD', 0.1],
    ['REWARD', 3],
    ['TAKER_REBATE', 0.4],
    ['MAKER_REBATE', 1],
  ].map(([type, usdc], i) => ({
    type,
    usdc_size: usdc,
    size: usdc,
    timestamp: nowS - i * 60,
    transaction_hash: `0x${(0xabc000 + i).toString(16)}`,
  }));

test('the taker tier shows on the Tiers tab and a raise is celebrated after a restart', { skip: missing ?? false }, async () => {
  let wallet;
  const first = await env.session();
  try {
    await withScreenshotOnFailure(first, 'taker-tier-silver', async () => {
      await first.until(`${q('sign-in-page')} !== null`, 'the sign-in page', 30000);
      const owner = await first.run(
        `${invokeJs} return invoke('signer_preview_address', { privateKey: ${JSON.stringify(key)} });`,
      );
      const address = await proxyWalletOf(owner);
      await sim.control('POST', '/tiers', { address, tier: 2, wv_30d: 25000 });
      wallet = await signIn(first);
      assert.equal(wallet, address);

      // The first check writes the record with the tier it read, and shows nothing.
      const stored = await eventually(async () => readRecord(first, wallet), 'the celebration record', 30000);
      assert.equal(JSON.parse(stored).lastSeenTier, 2, stored);
      assert.equal(await first.run(`return ${q('celebration')} === null;`), true);
      const asked = (await sim.control('GET', '/received-http?service=aux')).requests.filter((r) => r.path === '/tiers');
      assert.ok(asked.length >= 1, 'the tier was read from the auxiliary host');
      const pairs = Array.isArray(asked[0].headers) ? asked[0].headers : Object.entries(asked[0].headers);
      const headers = Object.fromEntries(pairs.map(([k, v]) => [k.toLowerCase(), v]));
      assert.equal(headers['x-zv-app'], 'd/2.0.51');

      await first.run(`${q('header-my-predicts')}.click();`);
      await first.until(`${q('my-bets-page')} !== null`, 'the My bets page', 20000);
      await first.until(`${q('tier-tab')} !== null`, 'the Tiers tab button', 20000);
      await first.run(`${q('tier-tab')}.click();`);
      // The figures follow the display locale, which under Xvfb may have no digit grouping.
      await first.until(`/^\\$175,?000 more to unlock Gold\\.$/.test(${q('tier-sentence')}?.textContent ?? '')`, 'the Silver tier card', 20000);
      assert.match(await first.run(`return ${q('tier-card')}.textContent;`), /Silver/);
      await first.screenshot('taker-tier-silver');
    });
  } finally {
    await first.end();
  }

  const rows = rewardRows(Math.floor(Date.now() / 1000));
  await sim.control('POST', '/activity', { wallet, rows });
  await sim.control('POST', '/tiers', { address: wallet, tier: 3, wv_30d: 250000 });
  const want = rewardWindow(rows.map(pageRow), Math.floor(Date.now() / 1000));
  assert.equal(want.count, 7);
  const total = `$${(want.micro / 1e6).toFixed(2)}`;

  const second = await env.session();
  try {
    await withScreenshotOnFailure(second, 'taker-tier-celebration', async () => {
      await second.until(`${q('sign-in-page')} !== null || ${q('navigator')} !== null`, 'the first page', 30000);
      if (await second.run(`return ${q('sign-in-page')} !== null;`)) await signIn(second);
      await second.until(`${q('celebration')} !== null`, 'the celebration', 45000);
      await second.until(`${q('celebration-amount')}?.textContent === ${JSON.stringify(total)}`, `the total ${total}`, 10000);
      const text = await second.run(`return ${q('celebration')}.textContent;`);
      assert.ok(text.includes('Rewards paid to you'), text);
      assert.equal(await second.run(`return ${q('celebration-count')}.textContent;`), 'Total · 7 payments');
      assert.equal(await second.run(`return document.querySelectorAll('[data-testid=celebration-row]').length;`), 5);
      assert.equal(await second.run(`return ${q('celebration-more')}.textContent;`), 'and 2 more');
      assert.match(await second.run(`return ${q('celebration-tier')}.textContent;`), /Taker tier: Silver to Gold/);
      await second.screenshot('taker-tier-celebration');

      await second.run(`${q('celebration-cta')}.click();`);
      await second.until(`${q('my-bets-page')} !== null`, 'the My bets page', 20000);
      assert.equal(await second.run(`return location.hash;`), '#/my-bets');
      await second.until(`${q('tier-card')} !== null`, 'the Tiers tab', 20000);
      await second.until(`${q('tier-card')}.textContent.includes('Gold')`, 'the Gold tier card', 20000);
      const record = JSON.parse(await readRecord(second, wallet));
      assert.equal(record.lastSeenTier, 3);
      await second.screenshot('taker-tier-gold');
    });
  } finally {
    await second.end();
  }
});
