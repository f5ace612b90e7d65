// A trader sets up a football preset in the settings window (match odds
// without the draw, away first) and opens the demo board's match: its market
// window shows two ladders, away then home. With presets off, a hand-made
// order (home then away) is what the match opens with next time.
//
// The demo match is filed under a league code the navigator's sport table
// knows, as a real football match is: its own made-up code names no sport.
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
const match = board.events[0];
const [home, away] = match.teams.map((team) => team.name);
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
const scenario = {
  ...board,
  events: [
    {
      ...match,
      sport: { sport: 'epl' },
      teams: match.teams.map((team) => ({ ...team, league: 'epl' })),
    },
    ...board.events.slice(1),
  ],
  clock_start_ms: Date.now(),
  walk_interval_ms: 0,
  knobs: [],
};

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-presets-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

const q = (id) => `document.querySelector('[data-testid=${id}]')`;
const modal = q('settings-modal');
const card = `document.querySelector('[data-shape="MATCH_ODDS:n3"]')`;
const chipButton = (slot, label) =>
  `[...${card}.querySelectorAll('[data-slot]')].find((c) => c.firstElementChild.textContent === '${slot}')
    .querySelector('button[aria-label="${label}"]')`;
const chips = `[...${card}.querySelectorAll('[data-slot]')].map((c) => c.firstElementChild.textContent)`;
// The match's three-way winner book, opened from its row in the match's dialog on the board.
const matchOddsRow = matchOdds(match);
// Each ladder by the runner its header starts with (the header also lists the runners to add).
const ladderNames = `[...document.querySelectorAll('[data-testid=market-ladder] [data-testid=runner-header]')]
  .map((h) => ${JSON.stringify([home, 'Draw', away])}.find((name) => h.textContent.startsWith(name)) ?? h.textContent)`;
const storedPresets = `JSON.parse(localStorage.getItem('settings') ?? '{}').marketPresets ?? null`;

/** Opens the settings window from the main window's header on its presets tab. */
async function openPresets(s) {
  await s.run(`document.querySelector('button[aria-label="Settings"]').click();`);
  await s.until(`${modal} !== null`, 'the settings window');
  await s.run(`document.querySelector('[data-tab-id="presets"]').click();`);
  await s.until(`${q('presets-tab')} !== null && ${card} !== null`, 'the presets tab on its football cards');
}

async function closeSettings(s) {
  await s.run(`${modal}.querySelector('button[aria-label="Close"]').click();`);
  await s.until(`${modal} === null`, 'the settings window to close');
}

/** Opens the match from the home board and moves to its window; returns its label and handle. */
async function openMatch(s, main) {
  await s.cmd('POST', '/window', { handle: main });
  await s.until(onBoard(matchOddsRow), 'the match on the board', 30000);
  await openMarketFromNavigator(s, matchOddsRow);
  const label = await eventually(
    async () =>
      (await s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`)).find((l) => l.endsWith(':::marketView')),
    'the market window',
    20000,
  );
  const handle = await eventually(
    async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main),
    'the market window handle',
  );
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page');
  await s.until(`document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`, 'painted ladders', 30000);
  return label;
}

const shown = (names) => `${ladderNames}.join('|') === ${JSON.stringify(names.join('|'))}`;

test('a football preset opens the match with away then home; presets off, the hand-made order returns', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'presets', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      const main = await s.cmd('GET', '/window');

      await openPresets(s);
      assert.equal(await s.run(`return document.querySelector('[role=tab][aria-selected=true][data-sport]')?.dataset.sport;`), 'football');
      await s.run(`document.querySelector('[aria-label="Match odds (3 ways): set up a preset"]').click();`);
      await s.until(`${chips}.join() === 'Home,Draw,Away'`, 'the preset with every slot');
      await s.run(`${chipButton('Draw', 'Remove')}.click();`);
      await s.until(`${chips}.join() === 'Home,Away'`, 'the draw removed');
      await s.run(`${chipButton('Away', 'Move left')}.click();`);
      await s.until(`${chips}.join() === 'Away,Home'`, 'away first');
      assert.deepEqual(await s.run(`return ${storedPresets};`), {
        enabled: true,
        bySport: { football: { 'MATCH_ODDS:n3': { order: [3, 1], hidden: [2] } } },
      });
      await s.screenshot('presets-football-match-odds');
      await closeSettings(s);

      const label = await openMatch(s, main);
      await s.until(shown([away, home]), `two ladders, ${away} then ${home}`, 20000);
      await s.screenshot('presets-market-away-home');

      await s.cmd('POST', '/window', { handle: main });
      await openPresets(s);
      await s.run(`document.querySelector('[data-setting="marketPresets.enabled"]').click();`);
      await s.until(`${storedPresets}?.enabled === false`, 'presets off');
      await closeSettings(s);

      // By hand: away goes and comes back after home.
      const handle = (await s.cmd('GET', '/window/handles')).find((h) => h !== main);
      await s.cmd('POST', '/window', { handle });
      await s.run(`document.querySelectorAll('[data-testid=runner-remove]')[0].click();`);
      await s.until(shown([home]), 'away removed');
      const awayId = await s.run(
        `return [...document.querySelectorAll('[data-testid=runner-add] option')].find((o) => o.textContent === ${JSON.stringify(away)})?.value;`,
      );
      assert.ok(awayId, 'away is offered to add back');
      await s.run(`
        const add = document.querySelector('[data-testid=runner-add]');
        add.value = ${JSON.stringify(awayId)};
        add.dispatchEvent(new Event('change', { bubbles: true }));`);
      await s.until(shown([home, away]), 'home then away');

      await s.run(`${invokeJs} await invoke('plugin:window|close', { label: '${label}' });`);
      await s.cmd('POST', '/window', { handle: main });
      await eventually(async () => (await s.cmd('GET', '/window/handles')).length === 1, 'the market window to close', 20000);

      await openMatch(s, main);
      await s.until(shown([home, away]), `the remembered ${home} then ${away}, without the draw`, 20000);
      await s.screenshot('presets-market-remembered');
    });
  } finally {
    await s.end();
  }
});
