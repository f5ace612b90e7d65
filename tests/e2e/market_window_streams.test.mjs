// A market window of the demo board opens its market, subscribes its own
// streams through the back end and receives the simulator's market data; closing
// it stops its scope and the simulator sees its socket close.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY. The
// simulator listens on its fixed ports, which the sim build's page reads.
// Skipped with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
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
if (missing && process.env.ZR_E2E_REQUIRE_SIM) throw new Error(missing);

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const market = board.events[0].markets[0];
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 200, knobs: [] };

let sim;
let ports;
let env;
let simCa;

function control(method, path) {
  return new Promise((resolve, reject) => {
    const req = request({ host: 'localhost', port: ports.control, method, path, ca: simCa }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`${path}: ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end();
  });
}

async function eventually(fn, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function startSimulator() {
  const runDir = mkdtempSync(join(tmpdir(), 'zr-e2e-market-window-'));
  const file = join(runDir, 'scenario.json');
  writeFileSync(file, JSON.stringify(scenario));
  // The page's REST reads go to the hosts the sim build was made with: the fixed ports.
  sim = spawn(simServer, ['--scenario', file, '--run-dir', runDir, '--ports', 'fixed'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: sim.stdout });
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the simulator sent no ready line')), 15000);
    lines.on('line', (line) => {
      try {
        const message = JSON.parse(line);
        if (message.event === 'ready') {
          clearTimeout(timer);
          resolve(message);
        }
      } catch {
        // not the ready line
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
  simCa = readFileSync(join(started.runDir, 'ca.pem'));
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: started.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stdin.end();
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
      }, 'the market window to subscribe its tokens and receive frames');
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
