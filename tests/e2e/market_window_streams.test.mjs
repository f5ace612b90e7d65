// A market window of the demo board opens its market, subscribes its own
// streams through the back end and receives the simulator's market data; closing
// it stops its scope and the simulator sees its socket close.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY. The
// simulator listens on its fixed ports, which the sim build's page reads.
// Skipped with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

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

let sim;
let env;
let control;

before(async () => {
  if (missing) return;
  // The page's REST reads go to the hosts the sim build was made with: the fixed ports.
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-market-window-' });
  control = sim.control;
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

test('a market window subscribes its market by itself and its stream reaches it; closing stops its scope', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'market-window-streams', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const label = `${market.conditionId.replaceAll('.', '__dot__')}:::marketView`;
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketView' });`);
      const main = await s.cmd('GET', '/window');
      const other = (await s.cmd('GET', '/window/handles')).find((h) => h !== main);

      // The window's own subscription, made by the page from the market it opened.
      const registered = () => s.run(`${invokeJs} return invoke('debug_ridivedaza_subscription_state', {});`);
      // The market is part of its fixture's three-way market: the window holds that one, all six tokens.
      const channel = await eventually(async () => {
        const scope = (await registered()).scopes?.[label];
        return scope?.market?.asset_count >= market.tokens.length && scope.market.diag.frames_received > 0
          ? scope.market
          : null;
      }, 'the market window to subscribe its tokens and receive frames', 15000);
      assert.match(channel.url, /\/ws\/market$/);
      await eventually(async () => (await control('GET', '/stats')).market_connections >= 1, 'the market socket');

      // The window's stream carries the simulator's market data (the walk moves the book every 200 ms).
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window');
      await s.run(`
        window.__marketLines = 0;
        let deliver = window.__zrEvent;
        const hook = (event, payload, source) => {
          if (event === 'stream-data//${label}' && String(payload).includes('"_channel":"market"')) window.__marketLines += 1;
          if (deliver) deliver(event, payload, source);
        };
        Object.defineProperty(window, '__zrEvent', { configurable: true, get: () => hook, set: (f) => { deliver = f; } });`);
      await s.until(`window.__marketLines > 0`, 'market data in the market window');

      await s.cmd('POST', '/window', { handle: main });
      await s.run(`${invokeJs} await invoke('plugin:window|close', { label: '${label}' });`);
      await eventually(async () => (await control('GET', '/stats')).market_connections === 0, 'the closed window\'s socket to close');
      assert.ok(!JSON.stringify(await registered()).includes(label), 'the closed window\'s scope is gone');
    });
  } finally {
    await s.end();
  }
});
