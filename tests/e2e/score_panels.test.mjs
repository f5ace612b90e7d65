// A new trader signs in, opens the demo board's football fixture from its row
// and asks its market window for the runner chart panel from the info bar:
// the window grows by the panel's width and the panel shows both teams with
// their goals and the match clock, the charted runner with its odds, best
// back and lay, the odds line over volume bars with the kick-off marker, and
// follows a goal the simulator scores. A shorter time window labels its time
// ticks by the clock.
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
import { byTestId as q, invokeJs, signedInHome, signInWithKey } from './page.mjs';
import { matchOdds, onBoard, openMarketFromNavigator } from './open-market.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const event = board.events[0];
const [home, away] = ['home', 'away'].map((side) => event.teams.find((t) => t.ordering === side).name);
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
// The scenario clock runs with the run: the fixture kicked off 31 minutes
// before it. The board's league code is one the sport table does not know:
// the panel must still tell it is football, from the event's sport tag.
const scenario = {
  ...board,
  clock_start_ms: Date.now(),
  knobs: [],
};

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-score-panels-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);

const panel = q('football-chart-panel');

// The panel as a trader reads it.
const panelJs = `const p = ${panel};
  if (!p) return null;
  const part = (name) => p.querySelector('[data-part=' + name + ']');
  const side = (name) => {
    const s = p.querySelector('[data-testid=football-panel-score] [data-part=' + name + ']');
    const goals = s?.querySelector('[data-part=goals]');
    return s && { name: s.querySelector('[data-part=team-name]')?.textContent, goals: goals?.textContent ?? null, colour: goals ? getComputedStyle(goals).color : null };
  };
  return {
    home: side('home'),
    away: side('away'),
    clock: p.querySelector('[data-testid=football-panel-score] [data-part=clock]')?.textContent ?? null,
    runner: part('runner')?.textContent ?? null,
    volume: part('volume')?.textContent ?? null,
    odds: part('odds')?.textContent ?? null,
    best: part('best')?.textContent ?? null,
    line: part('odds-line')?.getAttribute('points') ?? null,
    bars: p.querySelectorAll('[data-part=vol-bar]').length,
    kickoff: part('kickoff-label')?.textContent ?? null,
    ticks: [...(part('time-ticks')?.children ?? [])].map((t) => t.textContent),
    window: p.querySelector('[data-window][aria-pressed=true]')?.dataset.window ?? null,
    text: p.textContent,
  };`;

test('the runner chart panel of a football market window: score, odds chart, volume and kick-off', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'score-panels-football', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      const row = matchOdds(event);
      await s.until(onBoard(row), 'the fixture on the board', 30000);
      const main = await s.cmd('GET', '/window');
      await openMarketFromNavigator(s, row);
      const label = await eventually(async () => (await labels(s)).find((l) => l.endsWith(':::marketView')), 'the market window', 20000);
      const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'the market window handle');
      await s.cmd('POST', '/window', { handle });
      await s.until(`window.__ZR_WINDOW__?.label === '${label}'`, 'the market window page');
      await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'ladders in the market window', 30000);
      assert.equal(await s.run(`return ${panel};`), null);

      const logicalWidth = `${invokeJs}
        const size = await invoke('plugin:window|inner_size', { label: '${label}' });
        const scale = await invoke('plugin:window|scale_factor', { label: '${label}' });
        return size.width / scale;`;
      await s.until(`${q('football-chart-toggle')}?.title === 'Show the runner chart panel'`, 'the chart toggle in the info bar', 20000);
      // The window's own fit settles before the panel is asked for.
      await new Promise((r) => setTimeout(r, 1500));
      const before = await s.run(logicalWidth);
      await s.run(`${q('football-chart-toggle')}.click();`);
      await s.until(`${panel} != null`, 'the chart panel', 20000);
      await eventually(async () => (await s.run(logicalWidth)) === before + 200, 'the window 200 px wider', 20000);
      assert.equal(await s.run(`return ${q('football-chart-toggle')}.title;`), 'Hide the runner chart panel');

      // The fixture 31 minutes in: the score, the clock, the runner's odds and the chart with its kick-off.
      const shown = await eventually(async () => {
        const p = await s.run(panelJs);
        return p?.line && p.kickoff && p.bars > 0 && p.home?.goals !== null ? p : null;
      }, 'the chart with its line, bars and kick-off', 30000);
      assert.equal(shown.home.name, home);
      assert.equal(shown.away.name, away);
      assert.match(shown.clock, /^\d+'$/);
      assert.ok(shown.runner !== '' && shown.runner !== 'Runner', shown.runner);
      assert.match(shown.odds, /^\d+(\.\d{1,2})?$/);
      assert.match(shown.best, /^BACK (\d+(\.\d+)?|—) · LAY (\d+(\.\d+)?|—)$/);
      assert.match(shown.kickoff, /^START · \d/);
      assert.match(shown.volume, /^\$\d/);
      assert.equal(shown.window, 'match');
      assert.ok(!/NaN/.test(shown.text + shown.line), shown.text);
      assert.match(shown.text, /Best available liquidity/);
      assert.match(shown.text, /Position \/ P&L/);
      await s.screenshot('score-panels-football-chart');

      // A goal the simulator scores reaches the panel: the home side leads, in green.
      await sim.control('POST', '/football-score', { eventId: event.id, score: '0-0', period: '1H', elapsed: '20:00', live: true, ended: false });
      await eventually(async () => (await s.run(panelJs))?.home?.goals === '0', 'the score pinned at 0-0', 20000);
      await sim.control('POST', '/football-score', { eventId: event.id, score: '1-0', period: '1H', elapsed: '24:00', live: true, ended: false });
      const scored = await eventually(async () => {
        const p = await s.run(panelJs);
        return p?.home?.goals === '1' ? p : null;
      }, 'the home goals at 1', 10000);
      assert.equal(scored.home.colour, 'rgb(34, 197, 94)');
      assert.equal(scored.away.colour, 'rgb(239, 68, 68)');
      assert.equal(scored.clock, "24'");

      // The last 15 minutes: three clock-time ticks.
      await s.run(`${panel}.querySelector('[data-window="15m"]').click();`);
      const short = await eventually(async () => {
        const p = await s.run(panelJs);
        return p?.window === '15m' ? p : null;
      }, 'the 15-minute window', 10000);
      assert.equal(short.ticks.length, 3);
      for (const tick of short.ticks) assert.match(tick, /^\d\d:\d\d$/);
      await s.screenshot('score-panels-football-15m');

      // Hiding the panel gives the width back.
      await s.run(`${q('football-chart-toggle')}.click();`);
      await s.until(`${panel} == null`, 'the panel gone', 20000);
      await eventually(async () => (await s.run(logicalWidth)) === before, 'the window back to its width', 20000);
    });
  } finally {
    await s.end();
  }
});
