// An order the window's stream never tells of still shows in the market
// window: the user channel is silent and the placement's answer goes astray,
// so only the exchange knows the order rests. The windows' REST reads of the
// open orders find it, and the market window's ladder shows its pill.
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
import { invokeJs, ladderCellJs, press, signedInHome, signInWithKey } from './page.mjs';
import { matchOdds, onBoard, openMarketFromNavigator } from './open-market.mjs';
import { clobGet, eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const event = board.events[0];
const market = event.markets[0];
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
// The book stands still until the test steps it.
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-open-bets-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

// The match's three-way winner book, opened from its row in the match's dialog on the board.
const matchOddsRow = matchOdds(event);
const liveOrders = async () => (await sim.control('GET', `/orders?market=${market.conditionId}`)).orders;
const cellAt = (s, index, key, price) => s.run(`${ladderCellJs} return cell(${index}, '${key}', ${price});`);
const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
const ordersHalf = `document.querySelector('[data-testid=market-ladder] [data-testid=runner-orders-half]')`;
const pillCount = `(${ordersHalf}?.querySelectorAll('[data-testid=order-pill]').length ?? 0)`;

test('an order resting only at the exchange shows in the market window from the REST reads', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'open-bets', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      await s.until(onBoard(matchOddsRow), 'the match on the board', 30000);
      const main = await s.cmd('GET', '/window');
      await openMarketFromNavigator(s, matchOddsRow);
      const label = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
      const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window handle');
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page');
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      await s.until(`${ordersHalf} != null && ${pillCount} === 0`, 'an empty orders half', 20000);

      // From here on the window hears nothing of its orders: the user channel
      // sends no frames and the next placement's answer is lost.
      await sim.control('POST', '/knobs', { path: '/ws/user', action: 'silence' });
      await sim.control('DELETE', '/requests');
      await sim.control('POST', '/knobs', { service: 'clob', path: '/order', action: 'lose_answer', status: 502, nth: 1 });

      const selection = await s.run(`return document.querySelector('[data-testid=market-ladder]').dataset.selectionId;`);
      const backToken = market.tokens.includes(selection) ? selection : market.tokens[0];
      const book = await clobGet(sim, `/book?token_id=${backToken}`);
      const bestBack = Math.max(...book.bids.map((b) => Number(b.price)));
      const tick = Number(market.tickSize ?? 0.01);
      const price = Math.round((bestBack - 3 * tick) * 1000) / 1000;
      // The first ladder centres on its book only once the book has landed:
      // until then its best back cell is out of sight or drawn empty, like a
      // back cell above the book.
      const bestLay = Math.min(...book.asks.map((a) => Number(a.price)));
      const empty = Math.round((bestLay + 3 * tick) * 1000) / 1000;
      // A click just after the rows moved is refused as a misclick (250 ms),
      // so the rows must also have stayed put between two reads.
      const shown = `(() => { ${ladderCellJs}
          const best = cell(0, 'back', ${bestBack}), above = cell(0, 'back', ${empty});
          return best.visible && above.visible && best.hash !== above.hash ? best.y : null; })()`;
      await eventually(
        async () => {
          const before = await s.run(`return ${shown};`);
          await new Promise((resolve) => setTimeout(resolve, 500));
          return before !== null && (await s.run(`return ${shown};`)) === before;
        },
        'the first ladder showing its best back price, its rows at rest',
        30000,
      );
      assert.deepEqual(await liveOrders(), []);
      const clear = await cellAt(s, 0, 'center', price);
      assert.ok(clear.row >= 0 && clear.visible, `the row of ${price}: ${JSON.stringify(clear)}`);
      await press(s, await cellAt(s, 0, 'back', price));
      const resting = await eventually(async () => (await liveOrders()).find((o) => Number(o.price) === price), `an order at ${price}`, 20000);
      assert.equal(resting.side, 'BUY');
      await s.screenshot('open-bets-answer-lost');

      // The open-orders reads (a market window polls them every minute) bring it in.
      await s.until(`${pillCount} === 1`, 'the pill of the order only the exchange knows', 100000);
      await eventually(async () => (await cellAt(s, 0, 'center', price)).hash !== clear.hash, 'the pill in the price column', 20000);
      await s.screenshot('open-bets-rest-pill');
      assert.equal((await liveOrders()).length, 1);

      await sim.control('DELETE', '/knobs');
    });
  } finally {
    await s.end();
  }
});
