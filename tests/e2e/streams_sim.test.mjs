// A window of the real app subscribes to a run of the exchange simulator and
// receives its stream data, swaps an asset on the same socket and stops;
// closing a market window stops that window's own streams.
//
// Needs the `sim` build of the app (its stream addresses may point at
// loopback, and it trusts the run's CA): build/sim, or ZR_SIM_APP_BINARY.
// Skipped with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const missing = simMissing();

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
let control;

// Keeps a copy of every stream-data payload of this window in window.__streamData.
const captureJs = (label) => `
  window.__streamData = [];
  // The page's own bus may take the event hook later: it keeps it, and this
  // copy of each payload is taken first.
  let deliver = window.__zrEvent;
  const hook = (event, payload, source) => {
    if (event === 'stream-data//${label}') window.__streamData.push(payload);
    if (deliver) deliver(event, payload, source);
  };
  Object.defineProperty(window, '__zrEvent', { configurable: true, get: () => hook, set: (f) => { deliver = f; } });
  await invoke('plugin:event|listen', { event: 'stream-data//${label}' });`;

const booksJs = (assets) => `(() => {
  const books = new Set();
  for (const text of window.__streamData)
    for (const line of text.split('\\r\\n').filter(Boolean))
      for (const m of [JSON.parse(line)].flat()) if (m.event_type === 'book') books.add(m.asset_id);
  return ${JSON.stringify(assets)}.every((a) => books.has(a));
})()`;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario);
  ports = sim.ports;
  control = sim.control;
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

test('a window subscribes, swaps an asset on the same socket, stops; a closed window stops its own', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'streams-sim', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const url = `wss://localhost:${ports.ws}/ws/market`;
      const subscribe = (assets) =>
        s.run(`${invokeJs} return invoke('subscribe_ridivedaza_stream', { assetIds: ${JSON.stringify(assets)}, conditionIds: [], marketStreamUrl: '${url}' });`);
      const summary = (diff, scope = 'main') =>
        `Ridivedaza subscription updated [${scope}]. assets=2, markets=0, user_stream=false, market_diff=${diff}, user_diff=(0+,0-)`;

      await s.run(`${invokeJs}${captureJs('main')}`);
      assert.equal(await subscribe(['a', 'b']), summary('(0+,0-)'));
      await s.until(booksJs(['a', 'b']), 'the books of both assets');

      // One asset changed: the added one subscribed, then the removed one
      // unsubscribed, on the connection already open.
      assert.equal(await subscribe(['b', 'a2']), summary('(1+,1-)'));
      await s.until(booksJs(['a2']), 'the added asset\'s book');
      const received = await eventually(async () => {
        const { market } = await control('GET', '/received');
        return market.length === 1 && market[0].texts.length >= 3 ? market : null;
      }, 'the operation texts');
      assert.deepEqual(received[0].texts.slice(1), [
        '{"assets_ids":["a2"],"operation":"subscribe"}',
        '{"assets_ids":["a"],"operation":"unsubscribe"}',
      ]);
      assert.equal((await control('GET', '/stats')).market_connections, 1);

      const stop = await s.run(`${invokeJs}
        const started = performance.now();
        const text = await invoke('stop_stream', {});
        return { text, ms: performance.now() - started };`);
      assert.equal(stop.text, "Stream stopped for scope 'main'.");
      assert.ok(stop.ms < 3000, `stop_stream took ${stop.ms} ms`);
      await eventually(async () => (await control('GET', '/stats')).market_connections === 0, 'the socket to close');

      // A ladder window subscribes for itself; closing it stops its scope. (A
      // market view's own page would subscribe its market over the test's.)
      const label = '0xca::::1';
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/singleLadder' });`);
      const main = await s.cmd('GET', '/window');
      const other = (await s.cmd('GET', '/window/handles')).find((h) => h !== main);
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window');
      await s.run(`${invokeJs}${captureJs(label)}`);
      assert.equal(await subscribe(['a', 'b']), summary('(0+,0-)', label));
      await s.until(booksJs(['a', 'b']), 'the market window\'s books');
      assert.equal((await control('GET', '/stats')).market_connections, 1);

      await s.cmd('POST', '/window', { handle: main });
      const registered = () => s.run(`${invokeJs} return invoke('debug_ridivedaza_subscription_state', {});`);
      assert.ok(JSON.stringify(await registered()).includes(label), 'the market window\'s scope is registered');
      await s.run(`${invokeJs} await invoke('plugin:window|close', { label: '${label}' });`);
      await eventually(async () => (await control('GET', '/stats')).market_connections === 0, 'the closed window\'s socket to close');
      const state = await registered();
      assert.ok(!JSON.stringify(state).includes(label), `the closed window's scope is still registered: ${JSON.stringify(state)}`);
    });
  } finally {
    await s.end();
  }
});
