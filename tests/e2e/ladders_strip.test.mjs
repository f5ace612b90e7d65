// A trader opens the demo board's match market in its own window and drags
// the third ladder by its header to the front: the ladders then stand in the
// order 3, 1, 2, each still painting its runner and keeping its scroll place.
// Removing a ladder and adding it back resize the window by one ladder.
//
// Needs the `sim` build of the app (its page reads point at the simulator's
// fixed ports): build/sim, or ZR_SIM_APP_BINARY. Skipped with the reason when
// there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs, signedInHome, signInWithKey } from './page.mjs';
import { matchOdds, onBoard, openMarketFromNavigator } from './open-market.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
const scenario = {
  ...board,
  clock_start_ms: Date.now(),
  walk_interval_ms: 0,
  knobs: [],
};

// Default settings: row width 3 (48 px cells), five columns, three ladders.
const ladderWidth = 48 * 5 + 8 + 2;
const windowWidth = (n) => Math.max(240, ladderWidth * n + 4 * (n - 1) + 12);

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, {
    ports: 'fixed',
    prefix: 'zr-e2e-ladders-strip-',
  });
  env = await Environment.start({
    binary: simApp,
    extraEnv: { ZV_SIM_RUN_DIR: sim.runDir },
  });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const signIn = (s) => signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');

// The match's three-way winner book, opened from its row in the match's dialog on the board.
const matchOddsRow = matchOdds(board.events[0]);
const order = `[...document.querySelectorAll('[data-testid=market-ladder]')].map((l) => l.dataset.selectionId)`;
// Each ladder's scroll positions (its scrolled elements' tops), by runner.
const scrolls = `Object.fromEntries([...document.querySelectorAll('[data-testid=market-ladder]')].map((l) => [
  l.dataset.selectionId,
  [...l.querySelectorAll('*')].filter((e) => e.scrollHeight > e.clientHeight + 1).map((e) => e.scrollTop),
]))`;
const headerCentre = (index) => `(() => {
  const r = document.querySelectorAll('[data-testid=market-ladder] [data-testid=runner-header]')[${index}].getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), left: Math.round(r.left) };
})()`;

/** Presses on a header, moves the pointer in small steps (as a hand would) and lets go. */
async function dragPointer(s, from, to) {
  const steps = 12;
  const moves = [];
  for (let i = 1; i <= steps; i += 1) {
    moves.push({
      type: 'pointerMove',
      duration: 30,
      origin: 'viewport',
      x: Math.round(from.x + ((to.x - from.x) * i) / steps),
      y: Math.round(from.y + ((to.y - from.y) * i) / steps),
    });
  }
  await s.cmd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          {
            type: 'pointerMove',
            duration: 0,
            origin: 'viewport',
            x: from.x,
            y: from.y,
          },
          { type: 'pointerDown', button: 0 },
          { type: 'pause', duration: 150 },
          // Past the distance at which a press becomes a drag, then on towards the target.
          {
            type: 'pointerMove',
            duration: 60,
            origin: 'viewport',
            x: from.x - 10,
            y: from.y,
          },
          { type: 'pause', duration: 150 },
          ...moves,
          { type: 'pause', duration: 400 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await s.cmd('DELETE', '/actions').catch(() => {});
}

test('a header drag puts the third ladder first: the order becomes 3, 1, 2', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'ladders-strip', async () => {
      await signIn(s);
      await s.until(onBoard(matchOddsRow), 'the match on the board', 30000);
      const main = await s.cmd('GET', '/window');
      await openMarketFromNavigator(s, matchOddsRow);
      const label = await eventually(
        async () =>
          (await s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`)).find((l) =>
            l.endsWith(':::marketView'),
          ),
        'the market window',
        20000,
      );
      const handle = await eventually(
        async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main),
        'the market window handle',
      );
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page');
      await s.until(
        `document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0 && ${order}.length === 3`,
        'three ladders in the strip',
        30000,
      );
      const [a, b, c] = await s.run(`return ${order};`);
      // The first centring has scrolled every ladder to its prices.
      await s.until(`Object.values(${scrolls}).every((tops) => tops.some((t) => t > 0))`, 'centred ladders', 20000);
      const scrolledBefore = await s.run(`return ${scrolls};`);
      await s.screenshot('ladders-strip-before');

      const from = await s.run(`return ${headerCentre(2)};`);
      const first = await s.run(`return ${headerCentre(0)};`);
      await dragPointer(s, from, { x: first.left + 10, y: first.y });
      await s.until(
        `${order}.join() === ${JSON.stringify([c, a, b].join())}`,
        'the order 3, 1, 2 after the drop',
        10000,
      );
      // The drop settles and every ladder still shows its runner.
      await sleep(800);
      assert.deepEqual(await s.run(`return ${order};`), [c, a, b]);
      const names = await s.run(
        `return [...document.querySelectorAll('[data-testid=runner-header]')].map((h) => h.textContent);`,
      );
      assert.equal(names.length, 3);
      assert.ok(
        names.every((n) => n.length > 0),
        JSON.stringify(names),
      );
      assert.equal(
        await s.run(`return document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0;`),
        true,
      );
      // The moved ladders keep their scroll places: they still show the prices they showed.
      assert.deepEqual(await s.run(`return ${scrolls};`), scrolledBefore);
      await s.screenshot('ladders-strip-reordered');

      // A drop back on its own place changes nothing.
      const again = await s.run(`return ${headerCentre(1)};`);
      await dragPointer(s, again, { x: again.x + 8, y: again.y });
      await sleep(800);
      assert.deepEqual(await s.run(`return ${order};`), [c, a, b]);

      // With dynamic ladder width (the default) removing a ladder shrinks the
      // window by a ladder and its gap; adding it back grows it again.
      const width = () =>
        s.run(`${invokeJs}
          const inner = await invoke('plugin:window|inner_size', { label: '${label}' });
          const scale = await invoke('plugin:window|scale_factor', { label: '${label}' });
          return inner.width / scale;`);
      assert.equal(await width(), windowWidth(3));
      await s.run(`document.querySelectorAll('[data-testid=runner-remove]')[1].click();`);
      await s.until(`${order}.join() === ${JSON.stringify([c, b].join())}`, 'the ladder removed');
      await eventually(async () => (await width()) === windowWidth(2), 'the window one ladder narrower');
      await s.run(`
        const add = document.querySelector('[data-testid=runner-add]');
        add.value = '${a}';
        add.dispatchEvent(new Event('change', { bubbles: true }));`);
      await s.until(`${order}.join() === ${JSON.stringify([c, b, a].join())}`, 'the ladder added at the end');
      await eventually(async () => (await width()) === windowWidth(3), 'the window one ladder wider');
      await s.until(
        `[...document.querySelectorAll('[data-testid=market-ladder]')].every((l) => l.getBoundingClientRect().width === ${ladderWidth})`,
        'every ladder as wide as before',
      );
      await s.screenshot('ladders-strip-added');
    });
  } finally {
    await s.end();
  }
});
