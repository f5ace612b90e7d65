// A new trader signs in and finds the demo board on the home page: the live
// football fixture as a 1 X 2 row with both teams and its clock, the tennis
// match with its sets, and under "Futures" the league winner as a box of its
// teams; "MO" on the fixture opens the fixture's match-odds window, and a
// second "MO" only focuses it. A click on the row opens the event's markets,
// match odds first. A narrow window shows the list.
//
// Needs the `sim` build of the app: build/sim, or ZR_SIM_APP_BINARY. Skipped
// with the reason when there is none, unless ZR_E2E_REQUIRE_SIM is set.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs, signInWithKey } from './page.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;

// The demo board's dates are relative to the run (its "times_relative_to"):
// the simulator moves them so that the fixture kicked off 31 minutes before it
// started, whatever day the case runs, and the scenario clock starts with it.
const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-navigator-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;

const signIn = (s) => signInWithKey(s, proxyKey, `${q('navigator')} !== null`, 'the navigator on the home page');

const rowOf = (name) =>
  `[...document.querySelectorAll('[data-testid=match-row]')].find((row) => row.textContent.includes('${name}'))`;

const futureOf = (title) =>
  `[...document.querySelectorAll('[data-testid=future-box]')].find((box) => box.textContent.includes('${title}'))`;
const eventType = (label) =>
  `[...document.querySelectorAll('[role=group][aria-label="Event type"] button')].find((b) => b.textContent === '${label}')`;

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);

test('the home page shows the demo board; "MO" opens the fixture\'s match odds once', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'navigator', async () => {
      await signIn(s);
      await s.until(`${rowOf('Harrowgate')} != null`, 'the fixture row', 30000);
      const football = await s.run(`
        const row = ${rowOf('Harrowgate')};
        return {
          sides: [...row.querySelectorAll('[data-testid=match-side]')].map((n) => n.textContent),
          prices: [...row.querySelectorAll('[data-price-key]')].map((n) => n.dataset.priceKey + ' ' + n.textContent),
          clock: row.querySelector('[data-testid=match-clock]')?.textContent ?? null,
          live: row.dataset.live ?? null,
        };`);
      assert.deepEqual(football.sides.map((t) => t.trim()), ['Harrowgate Rovers', 'Quillfield Athletic']);
      assert.deepEqual(football.prices.map((p) => p.split(' ')[0]), ['1', 'X', '2']);
      for (const price of football.prices) assert.match(price, /^[1X2] \d+(\.\d\d)?$/, price);
      // The fixture kicked off 31 minutes before the simulator's start, which
      // comes a moment after the scenario clock's: the clock reads 30:59 or 31.
      assert.match(football.clock ?? '', /\b3[01]'/, JSON.stringify(football));
      assert.equal(football.live, 'true');

      await s.until(`${rowOf('Marovic')} != null`, 'the tennis row');
      const tennis = await s.run(`
        const row = ${rowOf('Marovic')};
        return {
          won: [...row.querySelectorAll('.zv-sets-won')].map((n) => n.textContent),
          sets: [...row.querySelectorAll('.zv-set-scores')].map((n) => n.textContent),
        };`);
      assert.deepEqual(tennis.won, ['1', '0'], JSON.stringify(tennis));
      assert.deepEqual(tennis.sets, ['62', '43'], JSON.stringify(tennis));
      await s.screenshot('navigator-board');

      // The league winner is an outright: under "Futures" it is a box of its teams.
      await s.run(`${eventType('Futures')}.click();`);
      // Read in one go whenever the box is there: the futures feed may still replace the list.
      const winner = await eventually(
        () =>
          s.run(`
            const box = ${futureOf('Northern Premier Winner')};
            return box == null ? null : {
              head: box.querySelector('.zv-box-head b')?.textContent ?? null,
              lines: [...box.querySelectorAll('[data-testid=outcome-line]')].map((n) => n.textContent),
            };`),
        'the league winner box',
        30000,
      );
      assert.equal(winner.head, 'Northern Premier Winner 2026/27', JSON.stringify(winner));
      // Its leading teams, each with decimal odds.
      const lines = winner.lines.map((line) => /^(.*?)(\d+\.\d\d)$/.exec(line)?.[1] ?? line);
      assert.deepEqual(lines, ['Harrowgate Rovers', 'Quillfield Athletic'], JSON.stringify(winner));
      assert.equal(await s.run(`return ${rowOf('Harrowgate')} == null;`), true, 'no match rows under futures');
      await s.screenshot('navigator-future');
      await s.run(`${eventType('Matches')}.click();`);
      await s.until(`${rowOf('Harrowgate')} != null`, 'the fixture row again', 30000);

      const main = await s.cmd('GET', '/window');
      await s.run(`${rowOf('Harrowgate')}.querySelector('[data-testid=open-match-odds]').click();`);
      const label = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
      const title = await s.run(`${invokeJs} return invoke('plugin:window|title', { label: '${label}' });`);
      assert.ok(title.includes('Harrowgate') && title.includes('Match Odds'), title);

      await s.cmd('POST', '/window', { handle: main });
      await s.run(`${rowOf('Harrowgate')}.querySelector('[data-testid=open-match-odds]').click();`);
      await eventually(
        () => s.run(`${invokeJs} return invoke('plugin:window|is_focused', { label: '${label}' });`),
        'the market window to be focused',
      );
      const windows = await labels(s);
      assert.equal(windows.filter((l) => l.endsWith(':::marketView')).length, 1, JSON.stringify(windows));

      const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window handle');
      await s.cmd('POST', '/window', { handle });
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      await s.screenshot('navigator-market-window');

      // A click on the row itself opens the event's markets, match odds first.
      await s.cmd('POST', '/window', { handle: main });
      await s.run(`${invokeJs} await invoke('plugin:window|set_focus', { label: 'main' });`);
      await s.run(`${rowOf('Harrowgate')}.click();`);
      await s.until(`${q('event-markets-dialog')} != null`, 'the event markets dialog');
      const groups = await s.run(`return [...document.querySelectorAll('[data-testid=market-group]')].map((g) => g.dataset.group);`);
      assert.equal(groups[0], 'Moneyline / Match Odds', JSON.stringify(groups));
      await s.screenshot('navigator-dialog');
      await s.run(`document.querySelector('[data-testid=event-markets-dialog] button[title=Close]').click();`);
      await s.until(`${q('event-markets-dialog')} == null`, 'the dialog to close');

      await s.run(`${invokeJs} await invoke('plugin:window|set_size', { label: 'main', value: { width: 700, height: 800 } });`);
      await s.until(`${q('board')}?.dataset.mode === 'list'`, 'the list in a 700 px window', 10000);
      await s.screenshot('navigator-list');
    });
  } finally {
    await s.end();
  }
});
