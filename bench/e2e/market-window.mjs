// The steps the whole-app benchmarks share: the demo board with its walk
// standing still (every change a ladder shows is the flood's), and the
// four-market outright opened from the main window into its market window.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Environment } from '../../tests/e2e/harness.mjs';
import { openMarketFromNavigator, outrightOdds } from '../../tests/e2e/open-market.mjs';
import { invokeJs, signedInHome, signInWithKey } from '../../tests/e2e/page.mjs';
import { eventually, simApp, startSimulator } from '../../tests/e2e/sim-run.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');

export const q = (id) => `document.querySelector('[data-testid=${id}]')`;
export const ladders = `[...document.querySelectorAll('[data-testid=market-ladder]')]`;

/** The demo board (`clock` "wall" when asked), its four-market outright and the proxy wallet's key. */
export function demoBoard({ wallClock = false } = {}) {
  const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8'));
  const outright = board.events.find((e) => e.negRisk && e.markets.length === 4);
  const proxyKey = board.wallets.find((w) => w.signature_type === 1).private_key;
  const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 0, knobs: [] };
  if (wallClock) scenario.clock = 'wall';
  return { scenario, outright, proxyKey };
}

/**
 * The simulator on `scenario` (fixed ports: the sim build reads them) and the app against it,
 * signed in with `key`; runs `body(session, sim, env)`, then stops both.
 */
export async function withSignedInApp(scenario, key, prefix, body) {
  const sim = await startSimulator(scenario, { ports: 'fixed', prefix });
  try {
    const env = await Environment.start({ binary: simApp, extraEnv: { ZV_SIM_RUN_DIR: sim.runDir } });
    try {
      const s = await env.session();
      try {
        await signInWithKey(s, key, signedInHome, 'the signed-in page');
        await body(s, sim, env);
      } finally {
        await s.end();
      }
    } finally {
      await env.stop();
    }
  } finally {
    sim.stop();
  }
}

/** Opens the outright's market window from the navigator's futures board and switches the session to it; its label. */
export async function openOutrightWindow(s, outright) {
  const main = await s.cmd('GET', '/window');
  await openMarketFromNavigator(s, outrightOdds(outright));
  const label = await eventually(
    async () =>
      (await s.run(`${invokeJs} return invoke('plugin:window|get_all_windows');`)).find((l) => l.endsWith(':::marketView')),
    'the market window',
    20000,
  );
  const handle = await eventually(async () => (await s.cmd('GET', '/window/handles')).find((h) => h !== main), 'its handle');
  await s.cmd('POST', '/window', { handle });
  await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window page');
  await s.until(
    `${ladders}.length >= 3 && document.querySelectorAll('[data-testid=market-ladder] canvas').length > 0`,
    'the ladders',
    30000,
  );
  return label;
}

// Installed in the market window: a paint is a run of 2D drawing calls on a
// ladder's canvases with no gap over 4 ms (a paint is one synchronous pass).
export const paintProbe = `
  const times = new Map();
  const ladderOf = new WeakMap();
  const note = (canvas) => {
    let id = ladderOf.get(canvas);
    if (id === undefined) {
      id = canvas.closest('[data-testid=market-ladder]')?.dataset.selectionId ?? '';
      ladderOf.set(canvas, id);
    }
    if (!id) return;
    const now = performance.now();
    const list = times.get(id) ?? { starts: [], last: -1e9 };
    if (now - list.last > 4) list.starts.push(now);
    list.last = now;
    times.set(id, list);
  };
  const proto = CanvasRenderingContext2D.prototype;
  for (const name of ['clearRect', 'fillRect', 'fillText', 'strokeRect', 'drawImage', 'fill', 'stroke', 'putImageData']) {
    const original = proto[name];
    proto[name] = function (...args) {
      note(this.canvas);
      return original.apply(this, args);
    };
  }
  window.__zrPaintProbe = {
    reset() { times.clear(); window.__zrStripCommits = 0; },
    read() {
      return { commits: window.__zrStripCommits ?? 0, paints: Object.fromEntries([...times].map(([id, l]) => [id, l.starts])) };
    },
  };`;
