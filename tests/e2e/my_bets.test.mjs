// My bets against the simulator, signed in with the proxy wallet of the demo
// board: two orders rested from two market windows' ladders, then "My
// Predicts" opens the page on History; Positions lists the wallet's holding;
// Open Orders shows both orders, and "Cancel all" cancels them at the
// simulator and empties the tab.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { byTestId as q, invokeJs, ladderCellJs, press, signedInHome, signInWithKey } from './page.mjs';
import { matchOdds, navigatorMarket, onBoard, openMarketFromNavigator } from './open-market.mjs';
import { clobGet, eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
// Two markets with windows of their own: the match's winner and its sibling event's first market.
const markets = [board.events[0].markets[0], board.events[1].markets[0]];
const proxyWallet = board.wallets.find((w) => w.signature_type === 1);
// The books stand still, so the orders rest where they were put.
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-my-bets-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const liveOrders = async (market) => (await sim.control('GET', `/orders?market=${market.conditionId}`)).orders;

// Where each is opened: the match's dialog on the board, which lists its sibling event's markets with its own.
const rowOf = new Map([
  [markets[0], matchOdds(board.events[0])],
  [markets[1], navigatorMarket(board.events[0], 'Both Teams to Score', markets[1].groupItemTitle)],
]);

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);

/** Opens the market's window from the navigator and rests a back order three ticks under the best back. */
async function restOrder(s, main, market) {
  await s.cmd('POST', '/window', { handle: main });
  await s.until(onBoard(rowOf.get(market)), 'the match on the board', 30000);
  const known = await s.cmd('GET', '/window/handles');
  await openMarketFromNavigator(s, rowOf.get(market));
  const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => !known.includes(h)), 'the market window', 20000);
  await s.cmd('POST', '/window', { handle });
  await s.until(`document.querySelectorAll('[data-testid=market-ladder] [data-ladder-body]').length > 0`, 'the ladders', 30000);
  // A click before the trading part has loaded only says so and sends nothing.
  await s.until(`document.querySelector('[data-testid=market-view]')?.dataset.tradingReady === 'true'`, 'trading to be ready', 30000);
  const selection = await s.run(`return document.querySelector('[data-testid=market-ladder]').dataset.selectionId;`);
  const token = market.tokens.includes(selection) ? selection : market.tokens[0];
  const book = await clobGet(sim, `/book?token_id=${token}`);
  const tick = Number(market.tickSize ?? 0.01);
  const price = Math.round((Math.max(...book.bids.map((b) => Number(b.price))) - 3 * tick) * 1000) / 1000;
  const cellNow = () => s.run(`${ladderCellJs} return cell(0, 'back', ${price});`);
  // The ladder centres itself once its prices are in; should the row still
  // sit out of sight, the case scrolls it into view as a trader would.
  await eventually(async () => {
    const at = await cellNow();
    if (at.row >= 0 && !at.visible)
      await s.run(`const body = document.querySelectorAll('[data-testid=market-ladder] [data-ladder-body]')[0];
        body.scrollTop = Math.max(0, ${at.row} * Number(body.dataset.rowHeight) - body.clientHeight / 2);`);
    return at.row >= 0 && at.visible;
  }, `the back cell at ${price}`, 20000);
  // A click just after the rows moved (the first centring, a grid change) is
  // refused, so the click waits for the row to stand still.
  const back = await eventually(async () => {
    const first = await cellNow();
    await new Promise((resolve) => setTimeout(resolve, 400));
    const second = await cellNow();
    return first.visible && second.visible && first.row === second.row && first.y === second.y ? second : null;
  }, `the back cell at ${price} to stand still`, 20000);
  await press(s, back);
  return eventually(async () => (await liveOrders(market)).find((o) => Number(o.price) === price), `an order at ${price}`, 20000);
}

test('My bets lists the positions and open orders, and cancels the orders', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'my-bets', async () => {
      await signInWithKey(s, proxyWallet.private_key, signedInHome, 'the signed-in home page');
      const main = await s.cmd('GET', '/window');
      const placed = [];
      for (const market of markets) placed.push(await restOrder(s, main, market));
      assert.equal(new Set(placed.map((o) => o.id)).size, 2);
      for (const market of markets) assert.equal((await liveOrders(market)).length, 1);
      // The market windows step aside so that the pictures show the page.
      const windows = (await labels(s)).filter((l) => l.endsWith(':::marketView'));
      assert.equal(windows.length, 2, JSON.stringify(windows));
      for (const label of windows) await s.run(`${invokeJs} await invoke('plugin:window|hide', { label: ${JSON.stringify(label)} });`);

      // "My Predicts" opens the page on History.
      await s.cmd('POST', '/window', { handle: main });
      await s.run(`${q('header-my-predicts')}.click();`);
      await s.until(`${q('my-bets-page')} !== null`, 'the My bets page', 20000);
      assert.equal(await s.run(`return location.hash;`), '#/my-bets');
      assert.match(await s.run(`return document.querySelector('[role=tab][aria-selected=true]').textContent;`), /History/);
      assert.notEqual(await s.run(`return ${q('history-tab')} !== null;`), false);
      await s.screenshot('my-bets-history');

      // Positions: the wallet's holding, counted on its badge.
      await s.run(`${q('tab-positions')}.click();`);
      await s.until(`document.querySelectorAll('[data-testid=position-card]').length > 0`, 'a position card', 30000);
      const shown = await s.run(`return document.querySelectorAll('[data-testid=position-card]').length;`);
      assert.equal(await s.run(`return ${q('tab-positions-badge')}?.textContent;`), String(shown));
      await s.screenshot('my-bets-positions');

      // Open Orders: both resting orders, then "Cancel all" cancels them at the simulator.
      await s.run(`${q('tab-orders')}.click();`);
      const ids = JSON.stringify(placed.map((o) => o.id).sort());
      const cardIds = `[...document.querySelectorAll('[data-testid=open-order-card]')].map((c) => c.dataset.orderId).sort()`;
      await s.until(`JSON.stringify(${cardIds}) === ${JSON.stringify(ids)}`, 'the two open orders', 90000);
      assert.equal(await s.run(`return ${q('tab-orders-badge')}?.textContent;`), '2');
      await s.screenshot('my-bets-open-orders');

      await s.until(`!${q('cancel-all')}.disabled`, 'Cancel all to be enabled', 20000);
      await s.run(`${q('cancel-all')}.click();`);
      await s.until(`document.querySelector('[role=alertdialog]') !== null`, 'the cancel-all question');
      const question = await s.run(`return document.querySelector('[role=alertdialog]').textContent;`);
      assert.ok(question.includes('2 orders in 2 markets will be cancelled.'), question);
      await s.screenshot('my-bets-cancel-all');
      await s.run(`[...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent === 'Cancel 2 orders').click();`);
      for (const market of markets) await eventually(async () => (await liveOrders(market)).length === 0, 'the orders to be cancelled', 20000);
      await s.until(`${q('empty-state')}?.textContent.includes('No open orders')`, 'the empty Open Orders tab', 30000);
      await s.screenshot('my-bets-orders-cancelled');
    });
  } finally {
    await s.end();
  }
});
