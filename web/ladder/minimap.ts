// The depth minimap beside a ladder: the whole book in 8 px, with the
// viewport as a box, repainted at most every 120 ms.

import type { LadderContext } from './ladder-paint';
import type { PaintClock } from './paint-scheduler';

export const MINIMAP_WIDTH = 8;
export const MINIMAP_BORDER = '#374151';
export const MINIMAP_THROTTLE_MS = 120;
export const MINIMAP_ATTACH_RETRY_MS = 50;

const BACK_RGB = '96, 165, 250';
const LAY_RGB = '248, 113, 113';

export interface MinimapRow {
  back?: number;
  lay?: number;
}

export interface MinimapData {
  values: { value: number; type: 'back' | 'lay' | null }[];
  max: number;
  lastBackRow: number;
  firstLayRow: number;
}

export function minimapData(rows: readonly MinimapRow[]): MinimapData {
  let max = 1;
  let lastBackRow = -1;
  let firstLayRow = -1;
  const values = rows.map((row, i) => {
    const back = row.back ?? 0;
    const lay = row.lay ?? 0;
    if (back > 0) lastBackRow = i;
    if (lay > 0 && firstLayRow < 0) firstLayRow = i;
    const value = back > 0 ? back : lay > 0 ? lay : 0;
    if (value > max) max = value;
    return { value, type: back > 0 ? ('back' as const) : lay > 0 ? ('lay' as const) : null };
  });
  return { values, max, lastBackRow, firstLayRow };
}

export const minimapBarAlpha = (value: number, max: number): number =>
  Math.min((0.7 * Math.log(1 + value)) / Math.log(1 + Math.max(1, max)) + 0.3, 1);

export interface MinimapPaint {
  data: MinimapData;
  width: number;
  height: number;
  scrollTop: number;
  totalHeight: number;
  visibleHeight: number;
  swapSides?: boolean;
}

export type MinimapContext = LadderContext & { clearRect(x: number, y: number, w: number, h: number): void };

export function paintMinimap(
  ctx: MinimapContext,
  { data, width, height, scrollTop, totalHeight, visibleHeight, swapSides = false }: MinimapPaint,
): void {
  const back = swapSides ? LAY_RGB : BACK_RGB;
  const lay = swapSides ? BACK_RGB : LAY_RGB;
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = 'rgba(17, 24, 39, 0.2)';
  ctx.fillRect(0, 0, width, height);
  const rows = data.values.length;
  if (rows === 0) return;
  const rowHeight = height / rows;
  if (data.lastBackRow >= 0) {
    ctx.fillStyle = `rgba(${back}, 0.12)`;
    ctx.fillRect(0, 0, width, (data.lastBackRow + 1) * rowHeight);
  }
  if (data.firstLayRow >= 0) {
    ctx.fillStyle = `rgba(${lay}, 0.12)`;
    ctx.fillRect(0, data.firstLayRow * rowHeight, width, height - data.firstLayRow * rowHeight);
  }
  const barHeight = Math.max(rowHeight, 2);
  data.values.forEach(({ value, type }, i) => {
    if (!type || value <= 0) return;
    ctx.fillStyle = `rgba(${type === 'back' ? back : lay}, ${minimapBarAlpha(value, data.max)})`;
    ctx.fillRect(0, i * rowHeight, width, barHeight);
  });
  if (totalHeight > 0) {
    const y = (scrollTop / totalHeight) * height;
    const h = Math.max((visibleHeight / totalHeight) * height, 8);
    ctx.fillStyle = 'rgba(255, 255, 255, 0.25)';
    ctx.fillRect(0, y, width, h);
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.5)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.rect(0.5, y + 0.5, width - 1, h - 1);
    ctx.stroke();
  }
}

/** The scroll offset that centres the row at a height fraction of the minimap. */
export function minimapClickScrollTop({
  fraction,
  rows,
  rowHeight,
  viewportHeight,
}: {
  fraction: number;
  rows: number;
  rowHeight: number;
  viewportHeight: number;
}): number {
  const row = Math.min(rows - 1, Math.max(0, Math.floor(fraction * rows)));
  return Math.max(0, row * rowHeight - (viewportHeight - rowHeight) / 2);
}

export const MINIMAP_WHEEL_FACTOR = 3;

export interface Throttle {
  request(): void;
  dispose(): void;
}

/** At most one repaint per 120 ms: the next frame once 120 ms have passed, else a timer; at once while hidden. */
export function createMinimapThrottle({
  now,
  setTimeout,
  clearTimeout,
  requestAnimationFrame,
  cancelAnimationFrame,
  isHidden,
  paint,
}: PaintClock & { paint: () => void }): Throttle {
  let last = -Infinity;
  let timer: unknown = null;
  let frame: unknown = null;
  const run = () => {
    timer = null;
    frame = null;
    last = now();
    paint();
  };
  return {
    request() {
      if (isHidden()) {
        run();
        return;
      }
      if (timer !== null || frame !== null) return;
      const since = now() - last;
      if (since >= MINIMAP_THROTTLE_MS) frame = requestAnimationFrame(run);
      else timer = setTimeout(run, MINIMAP_THROTTLE_MS - since);
    },
    dispose() {
      if (timer !== null) clearTimeout(timer);
      if (frame !== null) cancelAnimationFrame(frame);
      timer = frame = null;
    },
  };
}
