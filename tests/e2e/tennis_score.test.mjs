// A new trader signs in and opens the demo board's tennis match from its row:
// the market window's info bar carries the live tennis score from the
// auxiliary host (through the back end), in the market's runner order though
// the host lists the players the other way round. The window of another
// market of the match follows the first window's list of tennis markets
// instead of asking the host for it again. A score the host moves to reaches
// the bars at the next read; a match the host no longer knows leaves them.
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
import { matchOdds, navigatorMarket, openMarketFromNavigator } from './open-market.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const match = board.events.find((e) => e.tags?.some((t) => t.slug === 'tennis'));
const [winner, firstSet] = match.markets;
const [runner1, runner2] = winner.outcomes;
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
// The match starts with the run; the scenario clock walks a second a second,
// so the match scores a point every 15 s.
const scenario = { ...board, clock_start_ms: Date.now(), knobs: [] };

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-tennis-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

// The match winner and the first set's market, as the match's dialog on the board lists them.
const winnerRow = matchOdds(match);
const firstSetRow = navigatorMarket(match, 'Set Markets', firstSet.groupItemTitle);

// FNV-1a 32 over the id's UTF-16 units, in base 36: how the host knows the match without its id.
const eventRef = (id) => {
  let hash = 0x811c9dc5;
  for (let i = 0; i < id.length; i += 1) hash = Math.imul(hash ^ id.charCodeAt(i), 16777619) >>> 0;
  return hash.toString(36);
};

const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);

// The widget as a trader reads it: each set's games, the game's points, the
// players top to bottom and which of them serves.
const widgetJs = `const w = ${q('tennis-score')};
  if (!w) return null;
  const sets = [...w.querySelectorAll('[data-set]')].map((c) => [...c.children].map((g) => g.textContent));
  const points = [...(w.querySelector('[data-testid=tennis-points]')?.children ?? [])].map((p) => p.textContent);
  const rows = [...w.querySelectorAll('[data-player]')];
  return {
    sets,
    points,
    players: rows.map((r) => r.title),
    server: rows.findIndex((r) => r.querySelector('[data-testid=tennis-server]') != null) + 1,
  };`;

const widget = (s) => s.run(widgetJs);

const tennisReads = async () => (await sim.control('GET', '/stats')).aux_requests['/tennis'] ?? 0;

// Opens a market's window from its row in the match's dialog; returns its label and driver handle.
async function openWindow(s, main, row, known) {
  await s.cmd('POST', '/window', { handle: main });
  await openMarketFromNavigator(s, row);
  const label = await eventually(
    async () => (await labels(s)).find((l) => l.endsWith(':::marketView') && !known.includes(l)),
    'the market window',
    30000,
  );
  const handle = await eventually(
    async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main && !known.includes(h)),
    'the market window handle',
    30000,
  );
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page', 30000);
  return { label, handle };
}

test('the tennis market window shows the live score, follows the host, and a second window reads no list', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'tennis-score', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      const main = await s.cmd('GET', '/window');
      const first = await openWindow(s, main, winnerRow, []);
      await s.until(`${q('market-info-bar')} != null`, 'the info bar', 30000);

      // The scripted match: its players in the market's order, runner 1 on top,
      // though the host answers with runner 2 as its first player.
      const scripted = await eventually(async () => {
        const w = await widget(s);
        return w && w.sets.length > 0 && w.points.length === 2 ? w : null;
      }, 'the scripted tennis score in the info bar', 45000);
      assert.deepEqual(scripted.players, [runner1, runner2]);
      assert.ok([1, 2].includes(scripted.server), JSON.stringify(scripted));
      await s.screenshot('tennis-score-scripted');

      // The list of tennis markets comes from one window's read: the window of
      // the first set's market, opened while the list is fresh, follows it.
      // The next read of the first window is a minute after its last; should
      // that be long ago, wait for it.
      const before = await tennisReads();
      assert.ok(before >= 1, `the first window read the tennis list: ${before}`);
      const ageMs = await s.run(`return Date.now() - JSON.parse(localStorage.getItem('zv.tennisIds')).at;`);
      let reads = before;
      if (ageMs > 10_000) {
        reads = await eventually(async () => {
          const n = await tennisReads();
          return n > before ? n : 0;
        }, "the first window's next list read", 90000);
      }
      const holder = () => s.run(`return JSON.parse(localStorage.getItem('zv.tennisIds.poller'))?.id ?? null;`);
      const firstHolder = await holder();
      assert.ok(firstHolder, 'the first window holds the list lease');
      const opened = Date.now();
      const second = await openWindow(s, main, firstSetRow, [first.label, first.handle]);
      assert.notEqual(second.label, first.label);
      const secondScore = await eventually(async () => {
        const w = await widget(s);
        return w && w.sets.length > 0 && w.points.length === 2 ? w : null;
      }, 'the score in the second window', 45000);
      assert.deepEqual(secondScore.players, [runner1, runner2]);
      await s.screenshot('tennis-score-second-window');
      const hold = 20_000 - (Date.now() - opened);
      if (hold > 0) await new Promise((r) => setTimeout(r, hold));
      assert.equal(await tennisReads(), reads, 'the second window asked the host for the tennis list');
      assert.equal(await holder(), firstHolder, 'the second window took the list lease');

      // The match moves on: the next point reaches the bar (of the second window, now driven).
      const moved = await eventually(async () => {
        const w = await widget(s);
        return w && JSON.stringify(w) !== JSON.stringify(scripted) ? w : null;
      }, 'the scripted score to move on', 60000);
      assert.deepEqual(moved.players, [runner1, runner2]);

      // The score reads went through the back end (the app's header) and named
      // the match by the players and a hash of the event, never its id.
      const scoreReads = (await sim.control('GET', '/received-http?service=aux')).requests.filter((r) => r.path === '/score');
      assert.ok(scoreReads.length > 0, 'no /score request seen');
      for (const read of scoreReads) {
        const query = Object.fromEntries(read.query);
        assert.deepEqual([query.p1, query.p2], [runner1, runner2], JSON.stringify(read.query));
        assert.equal(query.ref, eventRef(match.id));
        assert.ok(!JSON.stringify(read.query).includes(match.id), JSON.stringify(read.query));
        assert.ok(read.headers.some(([k, v]) => k.toLowerCase() === 'x-zv-app' && v.startsWith('d/')), JSON.stringify(read.headers));
      }

      // A score the host moves to, written in runner order, shows the same way
      // round at the poller's next read.
      await sim.control('POST', '/tennis-score', {
        eventId: match.id,
        sets: { p1: 1, p2: 0 },
        games: { p1: 2, p2: 3 },
        points: { p1: '30', p2: '15' },
        server: 'p2',
        setScores: { p1: [6, 2], p2: [4, 3] },
        trail: [[0, 1], [1, 1], [1, 2], [2, 2], [2, 3]],
        inTiebreak: false,
      });
      const pinned = await eventually(async () => {
        const w = await widget(s);
        return w && w.points.join('-') === '30-15' ? w : null;
      }, 'the pinned score 30-15', 30000);
      assert.deepEqual(pinned, { sets: [['6', '4'], ['2', '3']], points: ['30', '15'], players: [runner1, runner2], server: 2 });
      await s.screenshot('tennis-score-pinned');

      // An advantage to runner 2 after deuce, runner 1 serving.
      await sim.control('POST', '/tennis-score', {
        eventId: match.id,
        sets: { p1: 1, p2: 0 },
        games: { p1: 3, p2: 3 },
        points: { p1: '40', p2: 'ADV' },
        server: 'p1',
        setScores: { p1: [6, 3], p2: [4, 3] },
        trail: [[0, 1], [1, 1], [1, 2], [2, 2], [2, 3], [3, 3]],
        inTiebreak: false,
      });
      const advantage = await eventually(async () => {
        const w = await widget(s);
        return w && w.points.join('-') === '40-AD' ? w : null;
      }, 'the advantage 40-AD', 30000);
      assert.deepEqual(advantage.sets, [['6', '4'], ['3', '3']]);
      assert.equal(advantage.server, 1);

      // A match the host no longer knows leaves the bar after a few misses.
      await sim.control('POST', '/tennis-score', { eventId: match.id, found: false });
      await s.until(`${q('tennis-score')} == null && ${q('market-info-bar')} != null`, 'the score to leave the bar', 60000);
      await s.screenshot('tennis-score-gone');
    });
  } finally {
    await s.end();
  }
});
