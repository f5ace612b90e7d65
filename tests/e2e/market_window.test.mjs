// A new trader signs in, opens the demo board's match market from its row on
// the home page, and gets the market's own window: labelled after the market,
// titled "event - market", as wide as its ladders, showing a ladder per
// runner that follows the simulator's book. A second "Open" only focuses it.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs, signInWithKey } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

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

const signIn = (s) => signInWithKey(s, proxyKey, `${q('signer-state')}?.textContent === 'Signer: key loaded'`, 'the signed-in home page');

const openButton = `[...document.querySelectorAll('[data-testid=home-market]')]
  .find((row) => row.dataset.conditionId === '${market.conditionId}')?.querySelector('button')`;

// A public read of the simulator's CLOB, over its per-run CA.
const clobGet = (path) =>
  new Promise((resolve, reject) => {
    const req = request({ host: 'localhost', port: sim.ports.clob, method: 'GET', path, ca: sim.ca }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`${path}: ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end();
  });

const liveOrders = async () => (await sim.control('GET', `/orders?market=${market.conditionId}`)).orders;

// Where a ladder's cell is, read from the attributes the ladder body carries: the
// point to press (viewport pixels) and a hash of what its canvas shows there.
const cellJs = `const cell = (index, key, price) => {
    const body = document.querySelectorAll('[data-testid=market-ladder] [data-ladder-body]')[index];
    const canvas = body.querySelector('canvas');
    const column = body.dataset.columns.split(',').map((t) => t.split(':')).find((c) => c[0] === key);
    const x = Number(column[1]), w = Number(column[2]);
    const row = body.dataset.prices.split(',').map(Number).findIndex((p) => Math.abs(p - price) < 1e-9);
    const rh = Number(body.dataset.rowHeight);
    const box = body.getBoundingClientRect();
    const y = row * rh - body.scrollTop;
    const scale = canvas.width / parseFloat(canvas.style.width);
    const top = parseFloat(canvas.style.top) || 0;
    const data = canvas.getContext('2d').getImageData(Math.round((x + 2) * scale), Math.round((row * rh - top + 2) * scale),
      Math.round((w - 4) * scale), Math.round((rh - 4) * scale)).data;
    let hash = 0;
    for (let i = 0; i < data.length; i++) hash = (hash * 31 + data[i]) >>> 0;
    return { row, visible: y >= 0 && y + rh <= body.clientHeight, x: Math.round(box.left + x + w / 2),
      y: Math.round(box.top + y + rh / 2), hash };
  };`;

const cellAt = (s, index, key, price) => s.run(`${cellJs} return cell(${index}, '${key}', ${price});`);

async function press(s, from, to = from) {
  await s.cmd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', x: from.x, y: from.y, duration: 0 },
          { type: 'pointerDown', button: 0 },
          ...(to === from
            ? []
            : [
                { type: 'pointerMove', origin: 'viewport', x: from.x, y: from.y + Math.sign(to.y - from.y) * 6, duration: 50 },
                { type: 'pointerMove', origin: 'viewport', x: to.x, y: to.y, duration: 150 },
              ]),
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await s.cmd('DELETE', '/actions');
}

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);

test('the main window opens a market window from its row; the window shows live ladders; a second Open only focuses', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'market-window', async () => {
      await signIn(s);
      await s.until(`${openButton} != null`, 'the market row with its Open button', 30000);
      await s.screenshot('market-window-home');
      const main = await s.cmd('GET', '/window');

      await s.run(`${openButton}.click();`);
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
      const book = await clobGet(`/book?token_id=${backToken}`);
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

      const singleBook = await clobGet(`/book?token_id=${backToken}`);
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

      // Opening it again focuses the one window.
      await s.cmd('POST', '/window', { handle: main });
      await s.run(`${openButton}.click();`);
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
