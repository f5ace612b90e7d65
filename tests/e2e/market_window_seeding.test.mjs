// A market window seeds itself from the market its opener left in web
// storage: it reads nothing from the catalogue, and the main window is told
// the market is ready. The handed market is the one a first window opened by
// id announced, as the main window would hold it.
//
// Needs the `sim` build of the app (see market_window_streams.test.mjs).

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const market = board.events[0].markets[0];
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 200, knobs: [] };
const label = `${market.conditionId.replaceAll('.', '__dot__')}:::marketView`;

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-market-seeding-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

// The catalogue's market reads. A market window also reads its event's markets
// (for its info bar's menu and its line steps) whether it was seeded or not, so
// event reads do not count here.
const gammaReads = async () =>
  Object.entries((await sim.control('GET', '/requests')).requests?.gamma ?? {})
    .filter(([path]) => path === '/markets' || path.startsWith('/markets/'))
    .reduce((a, [, n]) => a + n, 0);

test('a market window seeded from the handoff reads no catalogue and tells the main window', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'market-window-seeding', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      // The main window keeps every "market-window-ready" it receives.
      await s.run(`
        window.__ready = [];
        let deliver = window.__zrEvent;
        const hook = (event, payload, source) => {
          if (event === 'market-window-ready') window.__ready.push(payload);
          if (deliver) deliver(event, payload, source);
        };
        Object.defineProperty(window, '__zrEvent', { configurable: true, get: () => hook, set: (f) => { deliver = f; } });`);
      const open = () => s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketView' });`);
      const close = () => s.run(`${invokeJs} await invoke('plugin:window|close', { label: '${label}' });`);
      const readyCount = () => s.run(`return window.__ready.length;`);

      // Without a handoff the window opens its market by id, through the catalogue.
      await open();
      await eventually(async () => (await readyCount()) >= 1, 'the first window to announce its market', 20000);
      assert.ok((await gammaReads()) > 0, 'opening by id reads the catalogue');
      const first = await s.run(`return window.__ready[0];`);
      assert.ok(Array.isArray(first.market?.runners) && first.market.runners.length > 0, 'the announced market has runners');
      await close();
      await eventually(async () => (await s.cmd('GET', '/window/handles')).length === 1, 'the first window to close');

      // The opener leaves that market for the window it opens next.
      await sim.control('DELETE', '/requests');
      await s.run(`localStorage.setItem(${JSON.stringify(`zv:pending-market:${market.conditionId}`)},
        JSON.stringify({ t: Date.now(), market: window.__ready[0].market, openedAt: Date.now() }));`);
      await open();
      await eventually(async () => (await readyCount()) >= 2, 'the seeded window to announce its market', 20000);
      const second = await s.run(`return window.__ready[1];`);
      assert.equal(second.marketId, first.marketId);
      assert.equal(await s.run(`return localStorage.getItem(${JSON.stringify(`zv:pending-market:${market.conditionId}`)});`), null, 'the handoff is taken');

      // Seeded, the window subscribes its tokens, and still no catalogue read was made.
      await eventually(async () => {
        const scope = (await s.run(`${invokeJs} return invoke('debug_ridivedaza_subscription_state', {});`)).scopes?.[label];
        return scope?.market?.asset_count >= market.tokens.length;
      }, 'the seeded window to subscribe its tokens', 15000);
      assert.equal(await gammaReads(), 0, JSON.stringify((await sim.control('GET', '/requests')).requests));
      await close();
    });
  } finally {
    await s.end();
  }
});
