// The ladder harness page (built into development builds only): the fixed
// runner painted once per look, or only the look named by `?look=`, and the
// paint benchmark as `window.__ladderBench`.

import '../assets/fonts/ladder-fonts.css';
import { LADDER_LOOKS } from '../ladder/looks';
import { createLadderPaintMemo, type LadderContext } from '../ladder/ladder-paint';
import { fixtureLadder, fixtureTicks, paintFixture, ROW_HEIGHT } from './fixture';

const VIEWPORT_HEIGHT = 560;

function canvas(width: number, height: number): { element: HTMLCanvasElement; ctx: LadderContext } {
  const element = document.createElement('canvas');
  element.width = width;
  element.height = height;
  const ctx = element.getContext('2d');
  if (!ctx) throw new Error('no 2D context');
  return { element, ctx };
}

function showLook(root: HTMLElement, look: string) {
  const ladder = fixtureLadder(look);
  const figure = document.createElement('figure');
  figure.dataset.look = look;
  const caption = document.createElement('figcaption');
  caption.textContent = look;
  const header = canvas(ladder.width, ROW_HEIGHT);
  const body = canvas(ladder.width, VIEWPORT_HEIGHT);
  figure.append(caption, header.element, body.element);
  root.append(figure);
  paintFixture({ body: body.ctx, header: header.ctx, ladder, viewportHeight: VIEWPORT_HEIGHT });
}

const root = document.getElementById('ladders') as HTMLElement;
const query = new URLSearchParams(location.search);
if (query.get('view') === 'live') {
  void import('./live').then(({ startLiveView }) => startLiveView(root));
} else {
  const asked = query.get('look');
  const looks = asked && Object.hasOwn(LADDER_LOOKS, asked) ? [asked] : Object.keys(LADDER_LOOKS);
  for (const look of looks) showLook(root, look);
  document.body.dataset.painted = looks.join(' ');
}

// ---- benchmark ---------------------------------------------------------------

const quantile = (sorted: number[], q: number) =>
  sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
const figures = (samples: number[]) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: quantile(sorted, 0.5), p95: quantile(sorted, 0.95), samples: sorted.length };
};
const nextTick = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export interface LadderBenchResult {
  fullRepaint: { median: number; p95: number; samples: number };
  /** Repaints as a live ladder makes them: only the cells whose inputs moved are redrawn. */
  tenLadderCycle: { median: number; p95: number; samples: number };
  /** The same cycle with every cell redrawn on every repaint. */
  tenLadderCycleEveryCell: { median: number; p95: number; samples: number };
}

/**
 * A full repaint of the 171-row ladder (all rows and the header), and ten such
 * ladders repainted with moved depth every 33 ms, once through each canvas's
 * memo as the live view repaints and once redrawing every cell, half of
 * `seconds` each. The page clock ticks coarsely, so single repaints are timed
 * in batches of ten.
 */
async function ladderBench({ seconds = 10, repaints = 300 } = {}): Promise<LadderBenchResult> {
  const ladder = fixtureLadder('dark-v2');
  const all = { start: 0, end: fixtureTicks.length };
  const make = () => ({
    body: canvas(ladder.width, all.end * ROW_HEIGHT).ctx,
    header: canvas(ladder.width, ROW_HEIGHT).ctx,
  });
  const one = make();
  const full: number[] = [];
  for (let i = 0; i < repaints; i += 10) {
    const start = performance.now();
    for (let j = 0; j < 10; j += 1)
      paintFixture({ ...one, ladder, viewportHeight: VIEWPORT_HEIGHT, band: all, wave: i + j });
    full.push((performance.now() - start) / 10);
    await nextTick(0);
  }
  const cycle = async (withMemo: boolean) => {
    const ten = Array.from({ length: 10 }, () => ({ ...make(), memo: withMemo ? createLadderPaintMemo() : undefined }));
    const cycles: number[] = [];
    const end = performance.now() + (seconds * 1000) / 2;
    for (let n = 0; performance.now() < end; n += 1) {
      const begun = performance.now();
      ten.forEach((target, k) =>
        paintFixture({ ...target, ladder, viewportHeight: VIEWPORT_HEIGHT, band: all, wave: n * 0.1 + k }),
      );
      const spent = performance.now() - begun;
      cycles.push(spent);
      await nextTick(Math.max(0, 33 - spent));
    }
    return figures(cycles.slice(1));
  };
  const tenLadderCycle = await cycle(true);
  const tenLadderCycleEveryCell = await cycle(false);
  return { fullRepaint: figures(full), tenLadderCycle, tenLadderCycleEveryCell };
}

(window as unknown as { __ladderBench: typeof ladderBench }).__ladderBench = ladderBench;
