// The inventory watchdog runs in the windows that hold markets: the signed-in
// main window and a market window each start it with its consistency check
// at rate 100 (seen through the page's console hooks of a non-release build).
// A back that crosses the book fills against the simulator; the market
// window's watchdog checks its runners against the window's own trade ledger,
// and the runner holds the filled shares once, through later checks and the
// REST reads that list the same fill again.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs, ladderCellJs, press, signedInHome, signInWithKey } from './page.mjs';
import { matchOdds, onBoard, openMarketFromNavigator } from './open-market.mjs';
import { clobGet, eventually, simApp, simGet, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const market = board.events[0].markets[0];
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
// The book stands still until the test steps it, and the market's only
// trades are the case's own: the board's seeded day of trades is left out.
const scenario = {
  ...board,
  events: board.events.map(({ seeded_trades: _seeded, ...e }) => e),
  clock_start_ms: Date.now(),
  walk_interval_ms: 0,
  knobs: [],
};

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-watchdog-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

// The match's three-way winner book, opened from its row in the match's dialog on the board.
const matchOddsRow = matchOdds(board.events[0]);
const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
const cellAt = (s, index, key, price) => s.run(`${ladderCellJs} return cell(${index}, '${key}', ${price});`);
const shadowSummary = `return window.__pmInvShadow?.summary() ?? null;`;
const keyedSummary = `return window.__pmTokenKeyed?.summary() ?? null;`;

test('the main window and a market window run the watchdog, and it checks a fresh fill against the ledger', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'inventory-watchdog', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      await s.until(onBoard(matchOddsRow), 'the match on the board', 30000);
      const main = await s.cmd('GET', '/window');
      assert.deepEqual(
        await s.run(`return (({ enabled, sampleRate }) => ({ enabled, sampleRate }))(window.__pmInvShadow.summary());`),
        { enabled: true, sampleRate: 100 },
        "the main window's consistency check",
      );

      await openMarketFromNavigator(s, matchOddsRow);
      const label = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
      const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window handle');
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page');
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      assert.deepEqual(await s.run(`return window.__pmInvShadow?.summary().sampleRate ?? null;`), 100);
      // Every watchdog check samples from here on, for each runner the window's ledger knows.
      await s.run(`window.__pmTokenKeyed.setFlag('shadow', true); window.__pmTokenKeyed.setFlag('divergenceSampleRate', 1);
        window.__pmInvShadow.enable(1);`);

      const selection = await s.run(`return document.querySelector('[data-testid=market-ladder]').dataset.selectionId;`);
      const backToken = market.tokens.includes(selection) ? selection : market.tokens[0];
      const book = await clobGet(sim, `/book?token_id=${backToken}`);
      const bestLay = Math.min(...book.asks.map((a) => Number(a.price)));
      // The rows must have stayed put between two reads: a click just after they moved is refused.
      const shown = `(() => { ${ladderCellJs} const c = cell(0, 'back', ${bestLay}); return c.visible ? c.y : null; })()`;
      await eventually(
        async () => {
          const first = await s.run(`return ${shown};`);
          await new Promise((resolve) => setTimeout(resolve, 500));
          return first !== null && (await s.run(`return ${shown};`)) === first;
        },
        `the back cell at ${bestLay}, its rows at rest`,
        30000,
      );
      // The runner's P&L if it wins less its P&L if it loses is the number of shares it holds.
      const heldJs = `const strip = document.querySelector('[data-testid=market-ladder] [data-testid=runner-pnl]');
        const money = (el) => (el ? Number(el.textContent.replace(/[$,]/g, '')) : 0);
        return strip ? money(strip.querySelector('span')) - money(strip.querySelector('[data-testid=runner-if-loses]')) : null;`;
      await press(s, await cellAt(s, 0, 'back', bestLay));
      // The consistency check runs only inside the watchdog, for runners with ledger entries.
      await eventually(async () => (await s.run(shadowSummary)).runs > 0, 'the watchdog checking the filled runner against the ledger', 20000);
      assert.deepEqual((await sim.control('GET', `/orders?market=${market.conditionId}`)).orders, [], 'the back filled at once');
      assert.ok((await s.run(keyedSummary)).runs > 0, 'the token-keyed check sampled the runner');
      // The book stands still, so the market's only trades are this back's fills.
      const trades = (await simGet(sim, 'data', `/v2/trades?condition=${market.conditionId}`)).data;
      const shares = trades.filter((t) => t.token_id === backToken).reduce((sum, t) => sum + Number(t.size), 0);
      assert.ok(shares > 0, JSON.stringify(trades));
      const near = (held) => held !== null && Math.abs(held - shares) < 0.015;
      await eventually(async () => near(await s.run(heldJs)), `the runner holding the ${shares} shares filled`, 20000);
      // Later checks, and the REST reads that list the same fill again, leave it held once.
      const runs = (await s.run(shadowSummary)).runs;
      await eventually(async () => (await s.run(shadowSummary)).runs > runs + 1, 'two more watchdog checks', 20000);
      assert.ok(near(await s.run(heldJs)), `held ${await s.run(heldJs)} of ${shares}`);
      await s.screenshot('inventory-watchdog-filled');
    });
  } finally {
    await s.end();
  }
});
