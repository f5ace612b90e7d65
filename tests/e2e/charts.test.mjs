// A trader with the demo match market open in its window undocks a runner's
// chart from the ladder's chart half: the charts window opens titled
// "event - Chart", is fed by the market window (no stream of its own), lists
// every runner at the odds of the simulator's last traded price, draws its
// candles, switches to the tick chart, shares its time window with the other
// windows, and is fed again when opened anew after closing.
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
import { invokeJs, signedInHome, signInWithKey, switchToWindow as switchTo } from './page.mjs';
import { matchOdds, onBoard, openMarketFromNavigator } from './open-market.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const event = board.events[0];
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
// The book moves only when the test steps it, so the odds it reads stay put.
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-charts-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;
const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The simulator's last traded price of each token. */
const lastTraded = (tokens) =>
  new Promise((resolve, reject) => {
    const body = JSON.stringify(tokens.map((token_id) => ({ token_id })));
    const req = request(
      {
        host: 'localhost',
        port: sim.ports.clob,
        method: 'POST',
        path: '/last-trades-prices',
        ca: sim.ca,
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => resolve(Object.fromEntries(JSON.parse(text).map((p) => [p.token_id, Number(p.price)]))));
      },
    );
    req.on('error', reject);
    req.end(body);
  });

// The match's three-way winner book, opened from its row in the match's dialog on the board.
const matchOddsRow = matchOdds(event);

// Non-transparent pixels of the candle canvas: more than a few means something was drawn.
const candlePixels = `(() => {
  const c = document.querySelector('[data-testid=charts-candles] canvas');
  if (!c || c.width === 0) return 0;
  const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) n++;
  return n;
})()`;

test('a runner\'s chart undocks into its charts window, fed by the market window', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'charts', async () => {
      await sim.control('POST', '/step?n=5');
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      await s.until(onBoard(matchOddsRow), 'the match on the board', 30000);
      const main = await s.cmd('GET', '/window');
      const known = new Map([[main, 'main']]);
      await openMarketFromNavigator(s, matchOddsRow);
      const marketLabel = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
      const marketHandle = await eventually(() => switchTo(s, marketLabel, known), 'the market window handle', 20000);
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);

      // The chart half of the first ladder, and its undock button.
      await s.until(`${q('runner-chart-toggle')} != null`, 'the chart toggle of a runner panel');
      await s.run(`${q('runner-chart-toggle')}.click();`);
      await s.until(`${q('ladder-chart-undock')} != null`, 'the in-ladder chart with its undock button', 20000);
      await s.until(`document.querySelector('[data-testid=in-ladder-chart] svg path') != null`, 'the in-ladder chart drawn', 20000);
      const selection = await s.run(`return document.querySelector('[data-testid=market-ladder]').dataset.selectionId;`);
      const runners = await s.run(`return [...document.querySelectorAll('[data-testid=market-ladder]')].map((l) => l.dataset.selectionId);`);
      // Trades on the channel give every runner a last traded price.
      await sim.control('POST', '/step?n=3');
      await sleep(1000);
      await s.run(`${q('ladder-chart-undock')}.click();`);

      const chartsLabel = await eventually(
        async () => (await labels(s)).find((l) => l.includes('::::marketChartsView::::')),
        'the charts window',
        20000,
      );
      assert.equal(chartsLabel, `${marketLabel.split(':::')[0]}::::marketChartsView::::${selection}`);
      const title = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${chartsLabel}' });`);
      assert.match(title, / - Chart$/, title);
      assert.ok(title.startsWith(event.title.split(' ')[0]), `${title} for ${event.title}`);

      const chartsHandle = await eventually(() => switchTo(s, chartsLabel, known), 'the charts window handle', 20000);
      await s.until(`${q('market-charts')} != null`, 'the charts page');
      // Fed within 3 s: the strip lists every runner at 1 / the last traded price.
      const prices = await lastTraded(runners);
      const expected = Object.fromEntries(runners.map((t) => [t, (1 / prices[t]).toFixed(2)]));
      const strip = `Object.fromEntries([...document.querySelectorAll('[data-testid=charts-runner]')]
        .map((b) => [b.dataset.selectionId, b.querySelector('[data-testid=charts-runner-odds]').textContent]))`;
      const start = Date.now();
      const stripMatches = `(() => {
        const got = ${strip};
        const want = ${JSON.stringify(expected)};
        return Object.keys(got).length === Object.keys(want).length && Object.keys(want).every((k) => got[k] === want[k]);
      })()`;
      await s.until(stripMatches, `the runner strip ${JSON.stringify(expected)}`, 3000).catch(async (error) => {
        throw new Error(`${error.message}; shown ${JSON.stringify(await s.run(`return ${strip};`))}`);
      });
      assert.ok(Date.now() - start <= 3500);
      await s.until(`${candlePixels} > 200`, 'candles drawn on the canvas', 3000);
      await sim.control('POST', '/step?n=4');
      await sleep(1500);
      await s.screenshot('charts-backlay');

      // The tick chart: an SVG line.
      await s.run(`${q('charts-type-tick')}.click();`);
      await s.until(
        `[...document.querySelectorAll('[data-testid=live-tick-chart-canvas] svg path[stroke="#22c55e"]')].some((p) => (p.getAttribute('d') || '').split('L').length > 3)`,
        'the tick chart\'s line',
        5000,
      );
      await sleep(500);
      await s.screenshot('charts-tick');

      // The time window is shared: "1m" reads back in the main window.
      await s.run(`${q('charts-window-1m')}.click();`);
      await s.cmd('POST', '/window', { handle: main });
      await s.until(`localStorage.getItem('chartsWindowKey') === '"1m"'`, 'the chosen window in the main window');

      // Closed, then opened again 3 s later under the same label: fed again.
      await s.cmd('POST', '/window', { handle: chartsHandle });
      await s.run(`${invokeJs} invoke('plugin:window|close', { label: '${chartsLabel}' }).catch(() => {}); return true;`);
      await s.cmd('POST', '/window', { handle: marketHandle });
      await eventually(async () => !(await labels(s)).includes(chartsLabel), 'the charts window to close', 10000);
      await sleep(3000);
      known.delete(chartsHandle);
      await s.run(`${q('ladder-chart-undock')}.click();`);
      await eventually(async () => (await labels(s)).includes(chartsLabel), 'the charts window again', 20000);
      await eventually(() => switchTo(s, chartsLabel, known), 'the new charts window handle', 20000);
      await s.until(`${q('charts-runners')} != null && ${q('charts-runner')} != null`, 'the reopened window fed', 5000);
      await s.until(`[...document.querySelectorAll('[data-testid=live-tick-chart-canvas] svg path')].length > 0`, 'its tick chart (the stored mode)', 5000);
      await s.screenshot('charts-reopened');
    });
  } finally {
    await s.end();
  }
});
