// The back end's two doors to the maker's hosts, called by the real app's
// pages against the exchange simulator: the main window's identity request
// for a wallet the service does not know, a market window's read of the aux
// host's tennis list, and a stats window, which may use neither.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY.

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
// The exchange's clock runs from now, so the app's signed requests fall in its time window.
const scenario = { ...board, clock_start_ms: Date.now() };

let sim;
let env;
before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-maker-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const settleJs = `const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));`;

/** Opens a window with this label and page, and makes it the driver's current one. */
async function openWindow(s, label, url) {
  const main = await s.cmd('GET', '/window');
  const before = await s.cmd('GET', '/window/handles');
  await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: '${url}', width: 700, height: 500 });`);
  const handle = await eventually(
    async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main && !before.includes(h)),
    `the window ${label}`,
  );
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, `the page of ${label}`);
  return main;
}

test("the main window's identity lookup of an unknown wallet answers the service's 404", { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'maker-identity-404', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const unknown = `0x${'9e'.repeat(20)}`;
      const answer = await s.run(`${invokeJs} ${settleJs}
        const answer = await settle(invoke('zentavrill_api_request', {
          method: 'GET', url: 'https://identity.zentavrill.test/wallets/lookup?address=${unknown}' }));
        // The reply's members in the order its text gives them.
        return { ...answer, keys: answer.ok ? Object.keys(answer.ok) : null };`);
      assert.equal(answer.err, undefined, JSON.stringify(answer));
      const reply = answer.ok;
      assert.deepEqual(answer.keys, ['status', 'body', 'set_cookie_names']);
      assert.equal(reply.status, 404);
      assert.equal(JSON.parse(reply.body).error.code, 'wallet_not_found');
      assert.deepEqual(reply.set_cookie_names, []);
      const seen = (await sim.control('GET', '/received-http?service=identity')).requests.at(-1);
      assert.equal(seen.host, 'identity.zentavrill.test');
      assert.equal(seen.path, '/wallets/lookup');
      assert.deepEqual(seen.query, [['address', unknown]]);
    });
  } finally {
    await s.end();
  }
});

test("a market window reads the aux host's tennis list; a stats window may call neither door", { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'maker-windows', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const main = await openWindow(s, '0x77__dot__3:::marketView', 'index.html#/marketView');
      const tennis = await s.run(`${invokeJs} ${settleJs}
        return settle(invoke('net_request', { method: 'GET', url: 'https://aux.zentavrill-aux.test/tennis' }));`);
      assert.equal(tennis.err, undefined, JSON.stringify(tennis));
      const reply = tennis.ok;
      assert.equal(reply.status, 200);
      const list = JSON.parse(reply.body);
      assert.equal(list.unchanged, false);
      assert.ok(list.ids.length > 0, reply.body);
      const seen = (await sim.control('GET', '/received-http?service=aux')).requests.at(-1);
      assert.equal(seen.path, '/tennis');
      assert.ok(seen.headers.some(([name, value]) => name.toLowerCase() === 'x-zv-app' && value.startsWith('d/')));
      // The identity door is the main window's alone.
      const identity = await s.run(`${invokeJs} ${settleJs}
        return settle(invoke('zentavrill_api_request', { method: 'GET', url: 'https://identity.zentavrill.test/wallets/lookup?address=0x1' }));`);
      assert.equal(identity.err, 'Restricted to main window');
      await s.cmd('POST', '/window', { handle: main });

      await openWindow(s, 'radar-1', 'radar.html');
      const refused = await s.run(`${invokeJs} ${settleJs}
        return Promise.all([
          settle(invoke('net_request', { method: 'GET', url: 'https://aux.zentavrill-aux.test/tennis' })),
          settle(invoke('zentavrill_api_request', { method: 'GET', url: 'https://identity.zentavrill.test/wallets/lookup?address=0x1' })),
        ]);`);
      assert.deepEqual(refused, [
        { err: 'Restricted: signing is not available to the stats window' },
        { err: 'Restricted to main window' },
      ]);
      await s.cmd('POST', '/window', { handle: main });
    });
  } finally {
    await s.end();
  }
});
