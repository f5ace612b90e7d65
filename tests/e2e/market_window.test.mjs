// A new trader signs in, opens the demo board's match market from its row on
// the home page, and gets the market's own window: labelled after the market,
// titled "event - market", as wide as its ladders, showing a ladder per
// runner that follows the simulator's book. A second "Open" only focuses it.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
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

// Default settings: row width 3 (48 px cells), five columns, three ladders.
const ladderWidth = 48 * 5 + 8 + 2;
const windowWidth = (n) => Math.max(240, ladderWidth * n + 4 * (n - 1) + 12);

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-market-open-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;

const signIn = (s) => signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');

// The match's three-way winner book, opened from its row in the match's dialog on the board.
const matchOddsRow = matchOdds(event);

const liveOrders = async () => (await sim.control('GET', `/orders?market=${market.conditionId}`)).orders;

const cellAt = (s, index, key, price) => s.run(`${ladderCellJs} return cell(${index}, '${key}', ${price});`);

/** The trader's own pointer on the X display, from outside the app. */
const xdotool = (...args) => {
  const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: env.display }, encoding: 'utf8' });
  assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
};

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);

/** Signs in, opens the match market from its row on main and moves to its window once ladders show. */
async function openMarketWindow(s) {
  await signIn(s);
  await s.until(onBoard(matchOddsRow), 'the match on the board', 30000);
  const main = await s.cmd('GET', '/window');
  await openMarketFromNavigator(s, matchOddsRow);
  const label = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
  const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window handle');
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page');
  await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
  return { main, label, handle };
}

test('the main window opens a market window from its row; the window shows live ladders; a second Open only focuses', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'market-window', async () => {
      await signIn(s);
      await s.until(onBoard(matchOddsRow), 'the match on the board', 30000);
      await s.screenshot('market-window-home');
      const main = await s.cmd('GET', '/window');

      await openMarketFromNavigator(s, matchOddsRow);
      const label = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
      assert.ok(!label.includes('::::'), label);
      const title = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${label}' });`);
      assert.match(title, /^.+ - .+$/, title);
      assert.ok(title.includes('Harrowgate'), title);

      const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window handle');
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page');
      assert.equal(await s.run(`return location.hash;`), '#/marketView');
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      const count = await s.run(`return document.querySelectorAll('[data-testid=market-ladder]').length;`);
      assert.ok(count >= 1 && count <= 3, `ladders: ${count}`);
      assert.equal(await s.run(`return ${q('market-view-title')}.textContent;`), title);

      const size = await s.run(`${invokeJs}
        const inner = await invoke('plugin:window|inner_size', { label: '${label}' });
        const scale = await invoke('plugin:window|scale_factor', { label: '${label}' });
        return inner.width / scale;`);
      assert.equal(size, windowWidth(count));

      // The book moves: every ladder paints something new.
      const bodies = `[...document.querySelectorAll('[data-testid=market-ladder]')].map((l) => {
          const canvases = [...l.querySelectorAll('canvas')];
          return canvases.map((c) => c.toDataURL()).join('|');
        })`;
      await s.until(`${bodies}.every((d) => d.length > 0)`, 'painted ladders');
      await new Promise((r) => setTimeout(r, 1500));
      const before = await s.run(`return ${bodies};`);
      await s.screenshot('market-window-ladders');
      await sim.control('POST', '/step?n=3');
      await s.until(`(() => { const now = ${bodies}; const was = ${JSON.stringify(before)}; return now.every((d, i) => d !== was[i]); })()`,
        'every ladder to repaint after the book moved', 20000);
      await s.screenshot('market-window-stepped');

      // A click three ticks under the best back rests an order there: its pill
      // shows in the price column and the simulator holds it; dragged, the pill
      // moves it; a click on the pill cancels it.
      const selection = await s.run(`return document.querySelector('[data-testid=market-ladder]').dataset.selectionId;`);
      const backToken = market.tokens.includes(selection) ? selection : market.tokens[0];
      const book = await clobGet(sim, `/book?token_id=${backToken}`);
      const bestBack = Math.max(...book.bids.map((b) => Number(b.price)));
      const tick = Number(market.tickSize ?? 0.01);
      const price = Math.round((bestBack - 3 * tick) * 1000) / 1000;
      assert.deepEqual(await liveOrders(), []);
      const clear = await cellAt(s, 0, 'center', price);
      assert.ok(clear.row >= 0 && clear.visible, `the row of ${price}: ${JSON.stringify(clear)}`);
      const backCell = await cellAt(s, 0, 'back', price);
      await press(s, backCell);
      const placed = await eventually(async () => (await liveOrders()).find((o) => Number(o.price) === price), `an order at ${price}`, 20000);
      assert.equal(placed.side, 'BUY');
      assert.ok(Number(placed.size) >= 5, JSON.stringify(placed));
      await eventually(async () => (await cellAt(s, 0, 'center', price)).hash !== clear.hash, 'the pill of the order', 20000);
      await s.screenshot('market-window-order-pill');

      // Dragged two rows further from the book, the pill moves its order there.
      const moved = Math.round((price - 2 * tick) * 1000) / 1000;
      const destination = await cellAt(s, 0, 'center', moved);
      assert.ok(destination.visible, JSON.stringify(destination));
      await press(s, await cellAt(s, 0, 'center', price), destination);
      await eventually(async () => {
        const orders = await liveOrders();
        return orders.length === 1 && Number(orders[0].price) === moved;
      }, `the order to rest at ${moved}`, 20000);
      await eventually(async () => (await cellAt(s, 0, 'center', price)).hash === clear.hash, 'the old pill to go', 20000);
      await eventually(async () => (await cellAt(s, 0, 'center', moved)).hash !== destination.hash, 'the pill at its new row', 20000);
      await s.screenshot('market-window-order-moved');

      // The click waits out the quiet time after a drag.
      await new Promise((r) => setTimeout(r, 400));
      await press(s, await cellAt(s, 0, 'center', moved));
      await eventually(async () => (await liveOrders()).length === 0, 'the order to be cancelled', 20000);
      await eventually(async () => (await cellAt(s, 0, 'center', moved)).hash === destination.hash, 'the pill to go', 20000);
      await s.screenshot('market-window-order-cancelled');

      // The orders half under the ladder lists a new order as a pill; its
      // cancel button cancels it.
      // The half shows one list ("Predictions n") or, split, "Matched n" and "Unmatched n".
      const ordersHalf = `document.querySelector('[data-testid=market-ladder] [data-testid=runner-orders-half]')`;
      const oneRestingPill = (half) =>
        `(${half}?.querySelectorAll('[data-testid=order-pill]').length === 1 && /(Predictions|Unmatched) 1/.test(${half}.textContent))`;
      await press(s, await cellAt(s, 0, 'back', price));
      await eventually(async () => (await liveOrders()).some((o) => Number(o.price) === price), `an order at ${price} again`, 20000);
      await s.until(oneRestingPill(ordersHalf), 'the pill in the orders half', 20000);
      await s.screenshot('market-window-orders-half');
      await s.run(`document.querySelector('[data-testid=market-ladder] [data-testid=order-pill-cancel]').click();`);
      await eventually(async () => (await liveOrders()).length === 0, 'the order cancelled from its pill', 20000);
      await s.until(`${ordersHalf}.querySelectorAll('[data-testid=order-pill]').length === 0`, 'the orders half to empty', 20000);

      // "Undock Runner" opens the runner's own window, titled after event,
      // market and runner; its ladder follows the book, a click rests an order
      // and the cancel key cancels it.
      const runnerName = await s.run(`return document.querySelector('[data-testid=market-ladder] [data-testid=runner-name]').textContent;`);
      await s.run(`document.querySelector('[data-testid=market-ladder] [data-testid=runner-undock]').click();`);
      const singleLabel = `${label.slice(0, -':::marketView'.length)}::::${selection}`;
      await eventually(async () => (await labels(s)).includes(singleLabel), `the window ${singleLabel}`, 20000);
      const singleTitle = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${singleLabel}' });`);
      assert.equal(singleTitle, `${title} - ${runnerName}`);
      const known = new Set([main, handle]);
      const singleHandle = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => !known.has(h)),
        'the single-ladder window handle',
      );
      await s.cmd('POST', '/window', { handle: singleHandle });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${singleLabel}'`, 'the single-ladder page');
      assert.equal(await s.run(`return location.hash;`), '#/singleLadder');
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'the single ladder', 30000);
      const single = `[...document.querySelectorAll('[data-testid=market-ladder] canvas')].map((c) => c.toDataURL()).join('|')`;
      await new Promise((r) => setTimeout(r, 1500));
      const singleBefore = await s.run(`return ${single};`);
      await sim.control('POST', '/step?n=3');
      await s.until(`${single} !== ${JSON.stringify(singleBefore)}`, 'the single ladder to repaint after the book moved', 20000);
      await s.screenshot('single-ladder-window');

      const singleBook = await clobGet(sim, `/book?token_id=${backToken}`);
      const singleBack = Math.max(...singleBook.bids.map((b) => Number(b.price)));
      const singlePrice = Math.round((singleBack - 3 * tick) * 1000) / 1000;
      const singleCell = await cellAt(s, 0, 'back', singlePrice);
      assert.ok(singleCell.visible, JSON.stringify(singleCell));
      await press(s, singleCell);
      await eventually(async () => (await liveOrders()).some((o) => Number(o.price) === singlePrice), `an order at ${singlePrice} from the single ladder`, 20000);
      await s.until(oneRestingPill(`document.querySelector('[data-testid=runner-orders-half]')`), 'the single ladder’s pill', 20000);
      await s.screenshot('single-ladder-order');
      await s.cmd('POST', '/actions', {
        actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: 'b' }, { type: 'keyUp', value: 'b' }] }],
      });
      await s.cmd('DELETE', '/actions');
      await eventually(async () => (await liveOrders()).length === 0, 'the cancel key to cancel the order', 20000);
      await s.screenshot('single-ladder-cancelled');

      // Back in the market window, for the drag across several cells.
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page again');

      // With drag-to-place on, a drag across six back cells, the top two at or
      // over the best lay, places the four that would rest and says so.
      await s.run(`${invokeJs}
        const stored = JSON.parse(localStorage.getItem('settings') || '{}');
        const next = { ...stored, marketGlobal: { ...(stored.marketGlobal || {}), dragToPlaceOnSeveralCells: true } };
        localStorage.setItem('settings', JSON.stringify(next));
        await invoke('plugin:event|emit', { event: 'local-storage-update', payload: { key: 'settings', value: next, origin: 'e2e' } });
        return true;`);
      const bestLay = Math.min(...(await clobGet(sim, `/book?token_id=${backToken}`)).asks.map((a) => Number(a.price)));
      const dragPrices = [-4, -3, -2, -1, 0, 1].map((k) => Math.round((bestLay + k * tick) * 1000) / 1000);
      const low = await cellAt(s, 0, 'back', dragPrices[0]);
      const high = await cellAt(s, 0, 'back', dragPrices[5]);
      assert.ok(low.visible && high.visible, JSON.stringify({ low, high }));
      await new Promise((r) => setTimeout(r, 400));
      await press(s, low, high);
      const resting = dragPrices.slice(0, 4).sort().join();
      await eventually(async () => {
        const orders = await liveOrders();
        return orders.length === 4 && orders.map((o) => Number(o.price)).sort().join() === resting;
      }, `orders at ${resting}`, 20000);
      await s.until(
        `[...document.querySelectorAll('.Toastify__toast')].some((t) => t.textContent.includes('Placed 4 of 6 — 2 would fill'))`,
        'the drag placement summary',
        20000,
      );
      await s.screenshot('market-window-drag-placed');

      // Each pill clicked cancels its order, so the next case starts with none.
      for (const p of dragPrices.slice(0, 4)) {
        await new Promise((r) => setTimeout(r, 400));
        await press(s, await cellAt(s, 0, 'center', p));
        await eventually(async () => !(await liveOrders()).some((o) => Number(o.price) === p), `the order at ${p} cancelled`, 20000);
      }

      // Opening it again focuses the one window.
      await s.cmd('POST', '/window', { handle: main });
      await openMarketFromNavigator(s, matchOddsRow);
      await eventually(
        () => s.run(`${invokeJs} return invoke('plugin:window|is_focused', { label: '${label}' });`),
        'the market window to be focused',
      );
      const after = await labels(s);
      assert.equal(after.filter((l) => l.endsWith(':::marketView')).length, 1, JSON.stringify(after));
    });
  } finally {
    await s.end();
  }
});

// The info bar over the market window's ladders: the market's menu of the
// event's other markets, the live football score as the game moves, the stream's ping, a slow
// order's latency, and the Trade button that flattens a filled position.
test('the market window shows its info bar: menu, score, ping, order latency and Trade', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'market-info-bar', async () => {
      const { label } = await openMarketWindow(s);
      await s.until(`${q('market-info-bar')} != null`, 'the info bar', 30000);

      // The home team's ladder shows its badge, fetched through the aux host's badge proxy.
      const home = event.teams.find((t) => t.ordering === 'home').name;
      const homePanel = `[...document.querySelectorAll('[data-testid=market-ladder]')].find((p) => p.querySelector('[data-testid=runner-name]')?.textContent.includes('${home}'))`;
      await s.until(`(() => { const img = ${homePanel}?.querySelector('[data-testid=runner-badge]'); return img != null && img.complete && img.naturalWidth > 0; })()`,
        'the home team badge', 30000);
      assert.match(await s.run(`return ${homePanel}.querySelector('[data-testid=runner-badge]').src;`), /^data:image\/png;base64,/);
      await s.screenshot('market-window-home-badge');

      // The bar names the market (the window's title ends with it) and shows the live score.
      const name = await s.run(`return ${q('market-menu-button')}.title;`);
      const title = await s.run(`return ${q('market-view-title')}.textContent;`);
      assert.ok(name !== '' && title.endsWith(name), `${name} / ${title}`);
      await s.until(`${q('football-score')}?.querySelector('[data-part=goals]')?.textContent === '1 – 0'`, 'the football score 1 – 0', 20000);
      // The score follows the game: a goal on the simulator reaches the bar at the next read of the event.
      await sim.control('POST', '/football-score', { eventId: event.id, score: '2-1', period: '2H', elapsed: '67:12', live: true, ended: false });
      await s.until(`${q('football-score')}?.querySelector('[data-part=goals]')?.textContent === '2 – 1'`, 'the football score 2 – 1', 30000);
      assert.match(await s.run(`return ${q('football-score')}.textContent;`), /67'/);
      await s.screenshot('market-info-bar-score');

      // The stream's heartbeat reaches the bar as a ping in milliseconds.
      await s.until(`/^\\d+ms$/.test(${q('ping-indicator')}?.textContent ?? '')`, 'a ping in ms', 30000);
      assert.equal(await s.run(`return ${q('ping-indicator')}.dataset.mode;`), 'rest');

      // The menu lists the event's markets by group, match odds open.
      await s.run(`${q('market-menu-button')}.click();`);
      await s.until(`document.querySelector('[data-group="Moneyline / Match Odds"]')?.dataset.expanded === 'true'`, 'the match-odds group open', 20000);
      const moneyline = await s.run(`return [...document.querySelectorAll('[data-group="Moneyline / Match Odds"] [data-testid=market-menu-row]')].map((r) => [r.textContent, r.dataset.current]);`);
      assert.deepEqual(moneyline, [[name, 'true']]);
      await s.screenshot('market-info-bar-menu');
      await s.run(`${q('market-menu-button')}.click();`);

      // A click at the best ask fills at once: the position makes Trade live
      // with an amount, and pressing it sells the position back.
      const selection = await s.run(`return document.querySelector('[data-testid=market-ladder]').dataset.selectionId;`);
      const backToken = market.tokens.includes(selection) ? selection : market.tokens[0];
      const tick = Number(market.tickSize ?? 0.01);
      const book = await clobGet(sim, `/book?token_id=${backToken}`);
      const bestAsk = Math.min(...book.asks.map((a) => Number(a.price)));
      const bestBack = Math.max(...book.bids.map((b) => Number(b.price)));
      const crossing = await cellAt(s, 0, 'back', bestAsk);
      assert.ok(crossing.row >= 0 && crossing.visible, `the row of ${bestAsk}: ${JSON.stringify(crossing)}`);
      await press(s, crossing);
      await s.until(`${q('trade-button')}?.disabled === false`, 'Trade to be enabled by the filled position', 30000);
      assert.match(await s.run(`return ${q('if-it-fills')}.textContent;`), /\d/);
      await s.screenshot('market-info-bar-position');
      await s.run(`${q('trade-button')}.click();`);
      await s.until(`${q('trade-button')}?.disabled === true`, 'Trade to be busy or done', 20000);
      await eventually(async () => (await liveOrders()).length === 0, 'no order left resting after the trade-out', 30000);
      await s.until(`${q('trade-button')}?.disabled === true && /^-?0\\.00$/.test(${q('if-it-fills')}.textContent.replace(/[^0-9.-]/g, ''))`,
        'the position flattened', 30000);
      await s.screenshot('market-info-bar-flattened');

      // A slow order answer shows its latency in seconds, then the ping again 3 s later.
      const knob = await sim.control('POST', '/knobs', { action: 'lag', path: '/order', lag_ms: 1300 });
      try {
        const price = Math.round((bestBack - 3 * tick) * 1000) / 1000;
        await press(s, await cellAt(s, 0, 'back', price));
        await s.until(`/^⇄ 1\\.\\ds$/.test(${q('ping-indicator')}?.textContent ?? '')`, 'the slow order reading', 30000);
        const reading = await s.run(`return ${q('ping-indicator')}.textContent;`);
        assert.ok(Number(reading.slice(2, -1)) >= 1.3, reading);
        await s.screenshot('market-info-bar-order-latency');
        await s.until(`${q('ping-indicator')}?.dataset.mode === 'rest'`, 'the ping again after the order reading', 15000);
      } finally {
        await sim.control('DELETE', `/knobs/${knob.id}`);
      }
      const resting = await eventually(async () => (await liveOrders())[0], 'the slow order to rest', 20000);
      await new Promise((r) => setTimeout(r, 400));
      await press(s, await cellAt(s, 0, 'center', Number(resting.price)));
      await eventually(async () => (await liveOrders()).length === 0, 'the resting order to be cancelled', 20000);

      // Choosing another market of the event focuses main, which opens its window.
      await s.run(`${q('market-menu-button')}.click();`);
      await s.until(`document.querySelector('[data-group="Totals / Over-Under"]') != null`, 'the totals group', 20000);
      await s.run(`(() => {
        const group = document.querySelector('[data-group="Totals / Over-Under"]');
        if (group.dataset.expanded !== 'true') group.querySelector('[data-testid=market-menu-group]').click();
      })();`);
      await s.until(`[...document.querySelectorAll('[data-testid=market-menu-row]')].some((r) => r.textContent === 'Over/Under 2.5')`, 'the O/U 2.5 row');
      await s.run(`[...document.querySelectorAll('[data-testid=market-menu-row]')].find((r) => r.textContent === 'Over/Under 2.5').click();`);
      const second = await eventually(
        async () => (await labels(s)).find((l) => l.endsWith(':::marketView') && l !== label),
        'the O/U 2.5 market window',
        30000,
      );
      const ouTitle = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${second}' });`);
      assert.ok(ouTitle.includes('2.5'), ouTitle);
      await s.screenshot('market-info-bar-second-window');

      // The O/U 2.5 ladders step to the next line of the family, O/U 3.5 of the
      // event's " - More Markets" sibling, from their header's up arrow.
      const handles = await s.cmd('GET', '/window/handles');
      let found = false;
      for (const h of handles) {
        await s.cmd('POST', '/window', { handle: h });
        if ((await s.run('return window.__ZR_WINDOW__?.label;')) === second) {
          found = true;
          break;
        }
      }
      assert.ok(found, 'the O/U 2.5 window handle');
      await s.until(`${q('runner-line-up')}?.title === 'Over/Under 3.5'`, 'the up arrow to O/U 3.5', 30000);
      assert.equal(await s.run(`return ${q('runner-line-down')};`), null);
      await s.screenshot('market-window-line-steps');
      await s.run(`${q('runner-line-up')}.click();`);
      await s.until(`/3\\.5/.test(${q('market-menu-button')}?.title ?? '')`, 'the window switched to O/U 3.5', 30000);
      // The window's own title follows the market it switched to.
      const steppedTitle = () => s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${second}' });`);
      await eventually(async () => /3\.5/.test(await steppedTitle()), 'the window title naming O/U 3.5', 10000)
        .catch(async (e) => assert.fail(`${e.message}: "${await steppedTitle()}"`));
      assert.ok(!(await steppedTitle()).includes('2.5'), await steppedTitle());
      assert.match(await s.run(`return ${q('market-view-title')}.textContent;`), /3\.5/);
      await s.until(`${q('runner-line-down')}?.title === 'Over/Under 2.5'`, 'the down arrow back to O/U 2.5', 30000);
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0 && ${q('loading-overlay')} == null`,
        'the O/U 3.5 ladders, loaded', 30000);
      await s.screenshot('market-window-stepped-to-3-5');
    });
  } finally {
    await s.end();
  }
});

// The bets panel beside the ladders: switched on in the settings, its toggle in
// the info bar widens the window by the panel and lists a resting order, whose
// line cancels it. Collapsing leaves the title bar; expanding brings the
// ladders back filled. Closing with the order resting asks first.
test('the bets panel lists a resting order and cancels it; the window collapses to its title bar and back; closing asks while an order rests; the grid layout lists the runners over the ladders', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'market-bets-panel', async () => {
      const { main, label } = await openMarketWindow(s);
      assert.equal(await s.run(`return ${q('bets-panel-toggle')};`), null);
      // The ladders end at the window's bottom (above the page's 6 px padding), not under it.
      const laddersOverhang = `Math.max(...[...document.querySelectorAll('[data-testid=market-ladder]')].map((l) => l.getBoundingClientRect().bottom)) - innerHeight`;
      const endsAtBottom = async (what) => {
        let overhang;
        await eventually(async () => {
          overhang = await s.run(`return ${laddersOverhang};`);
          return overhang <= -5 && overhang >= -7;
        }, `${what} to end at the window's bottom`, 10000).catch((e) => {
          throw new Error(`${e.message} (they end ${overhang} px from it)`);
        });
      };
      await endsAtBottom('the ladders');

      await s.run(`${invokeJs}
        const stored = JSON.parse(localStorage.getItem('settings') || '{}');
        const next = { ...stored, global: { ...(stored.global || {}), betsPanel: true } };
        localStorage.setItem('settings', JSON.stringify(next));
        await invoke('plugin:event|emit', { event: 'local-storage-update', payload: { key: 'settings', value: next, origin: 'e2e' } });
        return true;`);
      await s.until(`${q('bets-panel-toggle')} != null`, 'the bets panel toggle in the info bar', 20000);
      const logical = (what) => `${invokeJs}
        const size = await invoke('plugin:window|${what}', { label: '${label}' });
        const scale = await invoke('plugin:window|scale_factor', { label: '${label}' });
        return { width: size.width / scale, height: size.height / scale };`;
      const before = await s.run(logical('inner_size'));
      await s.run(`${q('bets-panel-toggle')}.click();`);
      await s.until(`${q('bets-side-panel')} != null`, 'the bets panel', 20000);
      await eventually(async () => (await s.run(logical('inner_size'))).width === before.width + 304, 'the window 304 px wider', 20000);
      assert.match(await s.run(`return ${q('bets-section-unmatched')}.textContent;`), /No unmatched bets/);

      // A click under the book rests an order; the panel lists it and its line cancels it.
      const selection = await s.run(`return document.querySelector('[data-testid=market-ladder]').dataset.selectionId;`);
      const backToken = market.tokens.includes(selection) ? selection : market.tokens[0];
      const book = await clobGet(sim, `/book?token_id=${backToken}`);
      const bestBack = Math.max(...book.bids.map((b) => Number(b.price)));
      const tick = Number(market.tickSize ?? 0.01);
      const price = Math.round((bestBack - 3 * tick) * 1000) / 1000;
      assert.deepEqual(await liveOrders(), []);
      // The ladders settle into the narrower strip before the click.
      await new Promise((r) => setTimeout(r, 1500));
      const backCell = await cellAt(s, 0, 'back', price);
      assert.ok(backCell.visible, JSON.stringify(backCell));
      await press(s, backCell);
      const placed = await eventually(async () => (await liveOrders()).find((o) => Number(o.price) === price), `an order at ${price}`, 20000);
      const panelRows = `${q('bets-section-unmatched')}.querySelectorAll('[data-testid=unmatched-bet-row]')`;
      await s.until(`${panelRows}.length === 1`, 'the resting order in the bets panel', 20000);
      const rowId = await s.run(`return ${panelRows}[0].dataset.betId;`);
      assert.equal(rowId, placed.id, JSON.stringify(placed));
      await s.screenshot('market-bets-panel-order');
      await s.run(`${panelRows}[0].querySelector('[data-testid=unmatched-bet-cancel]').click();`);
      await eventually(async () => (await liveOrders()).length === 0, 'the order cancelled from the bets panel', 20000);
      await s.until(`${panelRows}.length === 0 && /No unmatched bets/.test(${q('bets-section-unmatched')}.textContent)`, 'the panel to empty', 20000);
      await s.screenshot('market-bets-panel-cancelled');

      // With a fixed width the window follows the ladder count: a ladder
      // removed narrows it by one ladder, the runner added back widens it
      // again, and the count is kept for the next market.
      const dynamicWidth = (on) => s.run(`${invokeJs}
        const stored = JSON.parse(localStorage.getItem('settings') || '{}');
        const next = { ...stored, marketGlobal: { ...(stored.marketGlobal || {}), dynamicLadderWidth: ${on} } };
        localStorage.setItem('settings', JSON.stringify(next));
        await invoke('plugin:event|emit', { event: 'local-storage-update', payload: { key: 'settings', value: next, origin: 'e2e' } });
        return true;`);
      const shown = await s.run(`return document.querySelectorAll('[data-testid=market-ladder]').length;`);
      if (shown >= 2) {
        await dynamicWidth(false);
        // The page takes the setting from the storage event; no element shows it.
        await new Promise((r) => setTimeout(r, 1000));
        await s.run(`document.querySelectorAll('[data-testid=market-ladder]')[${shown - 1}].querySelector('[data-testid=runner-remove]').click();`);
        await eventually(async () => (await s.run(logical('inner_size'))).width === windowWidth(shown - 1) + 304,
          `the window as wide as ${shown - 1} ladders and the panel`, 20000);
        await s.screenshot('market-window-ladder-removed');
        await s.run(`const add = ${q('runner-add')};
          const option = [...add.options].find((o) => o.value !== '');
          Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(add, option.value);
          add.dispatchEvent(new Event('change', { bubbles: true }));`);
        await eventually(async () => (await s.run(logical('inner_size'))).width === windowWidth(shown) + 304,
          `the window as wide as ${shown} ladders and the panel again`, 20000);
        const kept = await s.run(`return JSON.parse(localStorage.getItem('settings') || '{}').marketGlobal?.maxLaddersOpen;`);
        assert.equal(kept, shown);
        await dynamicWidth(true);
      }

      // Hovering a back cell shows what the click would make the runner's P&L.
      await new Promise((r) => setTimeout(r, 1000));
      const hover = await cellAt(s, 0, 'back', price);
      await s.cmd('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', origin: 'viewport', x: hover.x, y: hover.y, duration: 0 }] }],
      });
      await s.cmd('DELETE', '/actions');
      await s.until(`document.querySelector('[data-testid=market-ladder] [data-testid=runner-what-if]')?.textContent.startsWith('→')`,
        'the what-if P&L of the hovered cell', 10000);
      await s.screenshot('market-window-what-if');

      // "h" centres every ladder on its book, wherever it was scrolled.
      const middles = `[...document.querySelectorAll('[data-testid=market-ladder] [data-ladder-body]')].map((body) => {
          const prices = body.dataset.prices.split(',').map(Number);
          const rh = Number(body.dataset.rowHeight);
          return prices[Math.floor((body.scrollTop + body.clientHeight / 2) / rh)];
        })`;
      await s.run(`document.activeElement?.blur?.();
        for (const body of document.querySelectorAll('[data-testid=market-ladder] [data-ladder-body]')) body.scrollTop = 0;`);
      await new Promise((r) => setTimeout(r, 300));
      const scrolled = await s.run(`return ${middles};`);
      await s.cmd('POST', '/actions', {
        actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: 'h' }, { type: 'keyUp', value: 'h' }] }],
      });
      await s.cmd('DELETE', '/actions');
      const runnerIds = await s.run(`return [...document.querySelectorAll('[data-testid=market-ladder]')].map((l) => l.dataset.selectionId);`);
      const mids = [];
      for (const id of runnerIds) {
        const token = market.tokens.includes(id) ? id : (board.events[0].markets.find((m) => m.tokens.includes(id))?.tokens[0] ?? id);
        const b = await clobGet(sim, `/book?token_id=${token}`);
        mids.push((Math.max(...b.bids.map((x) => Number(x.price))) + Math.min(...b.asks.map((x) => Number(x.price)))) / 2);
      }
      await s.until(`(() => { const now = ${middles}; const mids = ${JSON.stringify(mids)};
          return now.every((p, i) => Math.abs(p - mids[i]) <= 0.025); })()`,
        `every ladder centred on its book (scrolled to ${JSON.stringify(scrolled)}, books at ${JSON.stringify(mids)})`, 10000);
      await s.screenshot('market-window-centred');

      // The trader widening the window by its right edge keeps the width each
      // ladder got for the next market, however many resizes the page made before.
      const narrow = await s.run(logical('inner_size'));
      const rect = await s.cmd('GET', '/window/rect');
      const edge = { x: Math.round(rect.x + rect.width - 2), y: Math.round(rect.y + rect.height / 2) };
      const stored = `return JSON.parse(localStorage.getItem('marketDynamicLadderRunnerWidth') ?? 'null');`;
      const storedBefore = await s.run(stored);
      xdotool('mousemove', String(edge.x), String(edge.y));
      xdotool('mousedown', '1');
      // One step: a single resize, which a count of the page's own left over would hide.
      await new Promise((r) => setTimeout(r, 100));
      xdotool('mousemove', String(edge.x + 60), String(edge.y));
      await new Promise((r) => setTimeout(r, 300));
      xdotool('mouseup', '1');
      const widened = await eventually(async () => {
        const now = await s.run(logical('inner_size'));
        return now.width >= narrow.width + 40 ? now : null;
      }, 'the window widened by the trader', 10000);
      const ladders = await s.run(`return document.querySelectorAll('[data-testid=market-ladder]').length;`);
      const perLadder = Math.round((widened.width - 304 - 12 - 4 * (ladders - 1)) / ladders);
      await eventually(async () => Math.abs((await s.run(stored)) - perLadder) <= 1,
        `the ladder width ${perLadder} remembered (was ${storedBefore}, window ${widened.width} px, ${ladders} ladders)`, 10000);
      await s.screenshot('market-window-widened');

      // Collapsed, the window is its 30 px title bar; expanded, its ladders come back with a book.
      const opened = await s.run(logical('inner_size'));
      await s.run(`document.querySelector('button[title="Collapse window"]').click();`);
      await eventually(async () => (await s.run(logical('inner_size'))).height === 30, 'the window collapsed to 30 px', 20000);
      await s.until(`${q('market-view')}?.dataset.collapsed === 'true'`, 'the page collapsed');
      await s.screenshot('market-window-collapsed');
      await s.run(`document.querySelector('button[title="Expand window"]').click();`);
      await eventually(async () => (await s.run(logical('inner_size'))).height === opened.height, 'the old height back', 20000);
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'the ladders back', 20000);
      await s.screenshot('market-window-expanded');

      // Closing with an order resting asks first: "Keep open" keeps the window,
      // "Close anyway" closes it and leaves the order on the book.
      await s.until(`${q('market-view')}?.dataset.tradingReady === 'true'`, 'trading ready again', 20000);
      await new Promise((r) => setTimeout(r, 1500));
      const again = await cellAt(s, 0, 'back', price);
      assert.ok(again.visible, JSON.stringify(again));
      await press(s, again);
      await eventually(async () => (await liveOrders()).length === 1, `an order at ${price} again`, 20000);
      await s.until(`${panelRows}.length === 1`, 'the order in the bets panel again', 20000);
      const askClose = () => s.run(`${invokeJs} invoke('plugin:window|close', { label: '${label}' }); return true;`);
      await askClose();
      const warning = `document.querySelector('[data-testid=close-positions-warning] [role=alertdialog]')`;
      await s.until(`${warning} != null`, 'the close warning', 20000);
      // The earlier cases of this file may leave the wallet holding shares of
      // this market; the warning then names the position as well as the order.
      const title = await s.run(`return ${warning}.querySelector('h2').textContent;`);
      const body = await s.run(`return ${warning}.textContent;`);
      if (title === 'Open position') assert.match(body, /Closing won't sell or cancel\. [\d.]+ shares and 1 order\(s\) stay live/);
      else {
        assert.equal(title, 'Resting orders');
        assert.match(body, /Closing won't cancel your 1 order\(s\)\./);
      }
      assert.equal(await s.run(`return document.activeElement?.dataset.testid;`), 'close-warning-keep');
      await s.screenshot('market-window-close-warning');
      await s.run(`${q('close-warning-keep')}.click();`);
      await s.until(`${warning} == null`, 'the warning to go');
      await new Promise((r) => setTimeout(r, 1000));
      assert.ok((await labels(s)).includes(label), 'the window kept open');

      await askClose();
      await s.until(`${warning} != null`, 'the close warning again', 20000);
      await s.until(`${q('close-warning-confirm')}?.disabled === false`, 'Close anyway to be enabled', 5000);
      await s.run(`${q('close-warning-confirm')}.click();`);
      // The closed window's session is gone: the main window reads the labels.
      await s.cmd('POST', '/window', { handle: main });
      await eventually(async () => !(await labels(s)).includes(label), 'the market window to close', 20000);
      assert.equal((await liveOrders()).length, 1, 'closing leaves the order resting');

      // With the grid layout stored, the market opened again lists every
      // runner's best prices over its ladders, following the book, and the
      // ladders fit under it.
      await s.run(`${invokeJs}
        const stored = JSON.parse(localStorage.getItem('settings') || '{}');
        const next = { ...stored, global: { ...(stored.global || {}), defaultMarketView: 'grid' } };
        localStorage.setItem('settings', JSON.stringify(next));
        await invoke('plugin:event|emit', { event: 'local-storage-update', payload: { key: 'settings', value: next, origin: 'e2e' } });
        return true;`);
      await openMarketFromNavigator(s, matchOddsRow);
      const gridHandle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window again', 20000);
      await s.cmd('POST', '/window', { handle: gridHandle });
      const gridRows = `[...document.querySelectorAll('[data-testid=market-grid-row]')]`;
      await s.until(`${gridRows}.length === 3 && document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`,
        'the grid of the three runners over the ladders', 30000);
      const gridMatchesBooks = async () => {
        const rows = await s.run(`return ${gridRows}.map((r) => ({ ...r.dataset }));`);
        for (const row of rows) {
          const b = await clobGet(sim, `/book?token_id=${row.selectionId}`);
          const bid = Math.max(...b.bids.map((x) => Number(x.price)));
          const ask = Math.min(...b.asks.map((x) => Number(x.price)));
          if (Number(row.back) !== bid || Number(row.lay) !== ask) return null;
        }
        return rows;
      };
      const first = await eventually(gridMatchesBooks, "every grid line at its runner's best bid and ask", 20000);
      const winners = event.markets.filter((m) => m.sportsMarketType === 'moneyline');
      assert.deepEqual(winners.map((m) => first.filter((r) => m.tokens.includes(r.selectionId)).length), [1, 1, 1],
        JSON.stringify(first));
      // The ladders start under the grid and give it their height.
      const layout = await s.run(`return { gridBottom: ${q('market-grid')}.getBoundingClientRect().bottom,
        top: Math.min(...[...document.querySelectorAll('[data-testid=market-ladder]')].map((l) => l.getBoundingClientRect().top)) };`);
      assert.ok(layout.top >= layout.gridBottom - 1, JSON.stringify(layout));
      await endsAtBottom('the ladders under the grid');
      await s.screenshot('market-window-grid');
      await sim.control('POST', '/step?n=5');
      await eventually(async () => {
        const now = await gridMatchesBooks();
        return now && JSON.stringify(now) !== JSON.stringify(first) ? now : null;
      }, 'the grid to follow the book after it moved', 20000);
      await s.screenshot('market-window-grid-stepped');
    });
  } finally {
    await s.end();
  }
});
