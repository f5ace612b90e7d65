// A window of the real app subscribes to a run of the exchange simulator and
// receives its stream data, then stops the stream.
//
// Needs the `sim` build of the app (its stream addresses may point at
// loopback, and it trusts the run's CA): build/sim, or ZR_SIM_APP_BINARY.
// Skipped with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const simApp = process.env.ZR_SIM_APP_BINARY ?? join(root, 'build/sim/zentavrill-ridivedaza');
const simServer = [
  process.env.ZR_SIM_SERVER_BINARY,
  join(root, 'build/sim/tools/exchange-sim/exchange-sim'),
  join(root, 'build/dev/tools/exchange-sim/exchange-sim'),
].find((p) => p && existsSync(p));
const missing = !existsSync(simApp) ? `no sim build of the app at ${simApp}` : !simServer ? 'no exchange-sim binary' : null;
// scripts/test builds the sim preset first: there a missing build is a failure, not a skip.
if (missing && process.env.ZR_E2E_REQUIRE_SIM) throw new Error(missing);

// Two markets of one token pair each, moving every 200 ms.
const scenario = {
  seed: 7,
  clock_start_ms: 1765800000000,
  step_ms: 1000,
  walk_interval_ms: 200,
  events: ['a', 'b'].map((m) => ({
    id: `e${m}`,
    title: `${m} vs. ${m}2`,
    slug: `${m}-game`,
    markets: [{ conditionId: `0xc${m}`, question: `Will ${m} win?`, outcomes: ['Yes', 'No'], tokens: [m, `${m}2`], mid: 0.45 }],
  })),
  knobs: [],
};

let sim;
let ports;
let env;

async function startSimulator() {
  const runDir = mkdtempSync(join(tmpdir(), 'zr-e2e-sim-'));
  const file = join(runDir, 'scenario.json');
  writeFileSync(file, JSON.stringify(scenario));
  // Its standard input stays open as long as this process holds the pipe.
  sim = spawn(simServer, ['--scenario', file, '--run-dir', runDir, '--ports', 'auto'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: sim.stdout });
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the simulator sent no ready line')), 15000);
    lines.on('line', (line) => {
      const message = JSON.parse(line);
      if (message.event === 'ready') {
        clearTimeout(timer);
        resolve(message);
      }
    });
    sim.once('exit', (code) => reject(new Error(`the simulator exited with ${code}`)));
  });
  return { runDir, ports: ready.ports };
}

before(async () => {
  if (missing) return;
  const started = await startSimulator();
  ports = started.ports;
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: started.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stdin.end();
});

test('the main window subscribes two assets, receives both books and stops', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'streams-sim', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const url = `wss://localhost:${ports.ws}/ws/market`;
      const answer = await s.run(`${invokeJs}
        // The page's own bus may take the event hook later: it keeps it, and
        // this copy of each stream-data payload is taken first.
        window.__streamData = [];
        let deliver = window.__zrEvent;
        const hook = (event, payload, source) => {
          if (event === 'stream-data//main') window.__streamData.push(payload);
          if (deliver) deliver(event, payload, source);
        };
        Object.defineProperty(window, '__zrEvent', { configurable: true, get: () => hook, set: (f) => { deliver = f; } });
        await invoke('plugin:event|listen', { event: 'stream-data//main' });
        return invoke('subscribe_ridivedaza_stream', { assetIds: ['a', 'b'], conditionIds: [], marketStreamUrl: '${url}' });`);
      assert.equal(
        answer,
        'Ridivedaza subscription updated [main]. assets=2, markets=0, user_stream=false, market_diff=(0+,0-), user_diff=(0+,0-)',
      );
      await s.until(
        `(() => {
          const books = new Set();
          for (const text of window.__streamData)
            for (const line of text.split('\\r\\n').filter(Boolean))
              for (const m of [JSON.parse(line)].flat()) if (m.event_type === 'book') books.add(m.asset_id);
          return books.has('a') && books.has('b');
        })()`,
        'the books of both assets',
      );

      const stop = await s.run(`${invokeJs}
        const started = performance.now();
        const text = await invoke('stop_stream', {});
        return { text, ms: performance.now() - started };`);
      assert.equal(stop.text, "Stream stopped for scope 'main'.");
      assert.ok(stop.ms < 3000, `stop_stream took ${stop.ms} ms`);
    });
  } finally {
    await s.end();
  }
});
