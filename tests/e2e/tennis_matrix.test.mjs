// A new trader opens the demo board's tennis match: beside the ladders the
// market window shows the tennis matrix (the players, the match's tags, the
// set grid ringed at the live score, the next point). Hovering a game score
// still to come marks its prices on both ladders, a score already behind
// clears them. Hiding the matrix gives its width back and turns the shared
// setting off; the info bar's toggle brings it back. A match the host no
// longer scores opens with no matrix at all.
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
import { byTestId as q, invokeJs, press, signedInHome, signInWithKey } from './page.mjs';
import { matchOdds, openMarketFromNavigator } from './open-market.mjs';
import { eventually, simApp, simMissing, startSimulator } from './sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const missing = simMissing();

const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
const match = board.events.find((e) => e.tags?.some((t) => t.slug === 'tennis'));
const [winner] = match.markets;
const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
const scenario = { ...board, clock_start_ms: Date.now(), knobs: [] };

// Runner 1 won the first set 6-4 and trails 2-3 in the second, 30-15 up on runner 2's serve.
const pinned = {
  eventId: match.id,
  sets: { p1: 1, p2: 0 },
  games: { p1: 2, p2: 3 },
  points: { p1: '30', p2: '15' },
  server: 'p2',
  setScores: { p1: [6, 2], p2: [4, 3] },
  trail: [[0, 0], [0, 1], [1, 1], [1, 2], [2, 2], [2, 3]],
  inTiebreak: false,
};

let sim;
let env;

before(async () => {
  if (missing) return;
  sim = await startSimulator(scenario, { ports: 'fixed', prefix: 'zr-e2e-tennis-matrix-' });
  env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
});
after(async () => {
  await env?.stop();
  sim?.stop();
});

// The match winner, as the match's dialog on the board lists it.
const winnerRow = matchOdds(match);
const labels = (s) => s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`);

// Opens the match winner's window from its row in the match's dialog and drives it.
async function openWindow(s, main) {
  await s.cmd('POST', '/window', { handle: main });
  await openMarketFromNavigator(s, winnerRow);
  const label = await eventually(
    async () => (await labels(s)).find((l) => l.endsWith(':::marketView')),
    'the market window',
    30000,
  );
  const handle = await eventually(
    async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main),
    'the market window handle',
    30000,
  );
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page', 30000);
  await s.until(`document.querySelectorAll('[data-ladder]').length >= 2`, 'the two ladders', 30000);
  return handle;
}

const cellAt = (s, key) =>
  s.run(`const r = document.querySelector('[data-cell="${key}"]').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);

async function hover(s, point) {
  await s.cmd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: 'viewport', x: point.x, y: point.y, duration: 100 }],
      },
    ],
  });
  await s.cmd('DELETE', '/actions');
}

// What the ladders show of the preview: the store's price per ladder and whether the ladder marks it.
const previewJs = `return [...document.querySelectorAll('[data-ladder]')].map((l) => ({
    price: window.__zrTargetPrices ? window.__zrTargetPrices.priceFor(l.dataset.ladder) : 'no store',
    marked: l.querySelector('[data-target-band], [data-target-arrow]') != null,
  }));`;

// The window's inner width in logical px, as the shell reports it.
const innerWidth = (s) =>
  s.run(`${invokeJs}
    const label = window.__ZR_WINDOW__.label;
    const size = await invoke('plugin:window|inner_size', { label });
    const scale = await invoke('plugin:window|scale_factor', { label });
    return size.width / scale;`);

test('the tennis matrix shows beside the ladders, previews on them, hides and stays away without a score', { skip: missing ?? false }, async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'tennis-matrix', async () => {
      await signInWithKey(s, proxyKey, signedInHome, 'the signed-in home page');
      const main = await s.cmd('GET', '/window');
      await sim.control('POST', '/tennis-score', pinned);
      await openWindow(s, main);

      // The panel: players, tags, the grid ringed at 2-3, and the next point on runner 2's serve.
      await s.until(`${q('tennis-matrix-view')} != null`, 'the tennis matrix', 45000);
      const panel = await s.run(`return {
        header: ${q('tennis-matrix-header')}.textContent,
        tags: [...${q('tennis-matrix-tags')}.children].map((t) => t.textContent),
        ring: document.querySelector('[data-ring=current]')?.dataset.cell ?? null,
        win: document.querySelector('[data-ring=win]')?.dataset.cell ?? null,
        cells: document.querySelectorAll('[data-cell]').length,
        point: ${q('tennis-matrix-point-score')}?.textContent ?? null,
        next: [...document.querySelectorAll('[data-next-point]')].map((r) => r.dataset.nextPoint),
        width: ${q('tennis-matrix')}.getBoundingClientRect().width,
      };`);
      assert.equal(panel.header, 'I. Marovic v T. Brell');
      assert.deepEqual(panel.tags, ['ATP', 'Hard', 'BO3']);
      assert.equal(panel.ring, '2-3');
      assert.equal(panel.win, '3-3');
      assert.equal(panel.cells, 64);
      assert.equal(panel.point, '30 – 15');
      assert.deepEqual(panel.next, ['wins', 'loses']);
      assert.equal(Math.round(panel.width), 240);
      await s.screenshot('tennis-matrix-panel');

      // Hovering 4-4, still to come, marks both ladders; 1-1, behind the score, clears them.
      await hover(s, await cellAt(s, '4-4'));
      const marked = await eventually(async () => {
        const p = await s.run(previewJs);
        return p.length === 2 && p.every((l) => typeof l.price === 'number' && l.marked) ? p : null;
      }, 'the preview on both ladders', 10000);
      assert.ok(Math.abs(marked[0].price + marked[1].price - 1) < 1e-9, JSON.stringify(marked));
      await s.screenshot('tennis-matrix-hover');
      await hover(s, await cellAt(s, '1-1'));
      await eventually(async () => {
        const p = await s.run(previewJs);
        return p.every((l) => l.price === null && !l.marked);
      }, 'the preview to clear on a past cell', 10000);

      // Hiding the matrix gives its 240 px back and turns the shared setting off.
      const before = await innerWidth(s);
      const close = await s.run(`const r = ${q('tennis-matrix-close')}.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
      assert.equal(await s.run(`return ${q('tennis-matrix-close')}.title;`), 'Hide the tennis matrix');
      await press(s, close);
      await s.until(`${q('tennis-matrix')} == null`, 'the matrix to go', 10000);
      await eventually(async () => (await innerWidth(s)) === before - 240, `the window 240 px narrower than ${before}`, 10000);
      await s.screenshot('tennis-matrix-hidden');
      const handle = await s.cmd('GET', '/window');
      await s.cmd('POST', '/window', { handle: main });
      const stored = await s.run(`return JSON.parse(localStorage.getItem('settings')).tennis.matrixEnabled;`);
      assert.equal(stored, false);
      await s.cmd('POST', '/window', { handle });

      // The info bar's toggle brings it back.
      await s.run(`${q('tennis-matrix-toggle')}.click();`);
      await s.until(`${q('tennis-matrix-view')} != null`, 'the matrix again', 10000);
      await eventually(async () => (await innerWidth(s)) === before, 'the window its old width again', 10000);

      // The fallback price was asked once each time the matrix came, through the back end, by the market's ids.
      const priceReads = (await sim.control('GET', '/received-http?service=aux')).requests.filter((r) => r.path === '/price');
      assert.equal(priceReads.length, 2, JSON.stringify(priceReads));
      for (const read of priceReads) {
        assert.deepEqual(Object.fromEntries(read.query), { conditionId: winner.conditionId, eventId: match.id });
        assert.ok(read.headers.some(([k, v]) => k.toLowerCase() === 'x-zv-app' && v.startsWith('d/')), JSON.stringify(read.headers));
      }

      // A tiebreak: the point score reads "TB", the legend says what is at stake, and no game rings show.
      await sim.control('POST', '/tennis-score', {
        ...pinned,
        games: { p1: 6, p2: 6 },
        points: { p1: 5, p2: 4 },
        server: 'p1',
        setScores: { p1: [6, 6], p2: [4, 6] },
        trail: [[5, 5], [6, 5], [6, 6]],
        inTiebreak: true,
      });
      await s.until(`${q('tennis-matrix-point-score')}?.textContent === 'TB 5 – 4'`, 'the tiebreak in the matrix', 30000);
      const tiebreak = await s.run(`return {
        legend: ${q('tennis-matrix-legend')}.textContent,
        ring: document.querySelector('[data-ring=current]')?.dataset.cell ?? null,
        win: document.querySelector('[data-ring=win]') != null,
        calls: [...document.querySelectorAll('[data-point-call]')].map((c) => c.textContent),
      };`);
      assert.match(tiebreak.legend, /Tiebreak — winner takes the set/);
      assert.equal(tiebreak.ring, '6-6');
      assert.equal(tiebreak.win, false);
      assert.deepEqual(tiebreak.calls, ['TB 6–4', 'TB 5–5']);
      await s.screenshot('tennis-matrix-tiebreak');

      // A match the host no longer scores: the window opened again has no matrix.
      await sim.control('POST', '/tennis-score', { eventId: match.id, found: false });
      await s.run(`document.querySelector('button.titlebar-close').click();`).catch(() => {});
      await eventually(async () => {
        await s.cmd('POST', '/window', { handle: main }).catch(() => {});
        return (await s.cmd('GET', '/window/handles')).length === 1;
      }, 'the market window to close', 20000);
      await openWindow(s, main);
      await s.until(`${q('market-info-bar')} != null`, 'the info bar', 30000);
      const scoreReads = async () => (await sim.control('GET', '/stats')).aux_requests['/score'] ?? 0;
      const reads = await scoreReads();
      await eventually(async () => (await scoreReads()) >= reads + 2, 'two score reads of the reopened window', 30000);
      assert.equal(await s.run(`return ${q('tennis-matrix')} == null && ${q('tennis-score')} == null;`), true);
      await s.screenshot('tennis-matrix-no-score');
    });
  } finally {
    await s.end();
  }
});
