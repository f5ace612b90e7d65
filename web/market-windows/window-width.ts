// A market window's width as its panels come and go and its ladders change:
// every resize the page makes runs in one queue, one after the other, and each
// size it really changes is counted, so the resize listener can tell them from
// the trader's own.

import {
  activeLadderColumnCount,
  dynamicLadderWindowWidth,
  fitWidthChange,
  ladderWindowWidth,
  runnerWidthForWindow,
} from '../shell/windows/widths';

/** Widths (logical px) a panel adds beside the ladders. */
export const SIDE_PANEL_EXTRA = 304;
export const TENNIS_MATRIX_EXTRA = 240;
export const FOOTBALL_CHART_EXTRA = 200;
/** The narrowest inner width a removed panel leaves. */
export const MIN_INNER_WIDTH = 240;

export function sideExtraOf({
  sidePanel,
  tennisMatrix = false,
  footballChart = false,
}: {
  sidePanel: boolean;
  tennisMatrix?: boolean;
  footballChart?: boolean;
}): number {
  return (
    (sidePanel ? SIDE_PANEL_EXTRA : 0) +
    (tennisMatrix ? TENNIS_MATRIX_EXTRA : 0) +
    (footballChart ? FOOTBALL_CHART_EXTRA : 0)
  );
}

export interface ResizeQueue {
  /** Runs `job` after every job queued before it has settled; a failing job does not stop the queue. */
  run<T>(job: () => Promise<T>): Promise<T>;
  /** Resizes the page made itself and the resize listener has not yet consumed. */
  takeOwnResize(): boolean;
  /** Counts one resize the page is about to make (see `countingResizes`). */
  countOwnResize(): void;
}

export function createResizeQueue(): ResizeQueue {
  let tail: Promise<unknown> = Promise.resolve();
  let own = 0;
  return {
    run<T>(job: () => Promise<T>): Promise<T> {
      const next = tail.then(job);
      tail = next.catch(() => undefined);
      return next;
    },
    takeOwnResize() {
      if (own <= 0) return false;
      own -= 1;
      return true;
    },
    countOwnResize() {
      own += 1;
    },
  };
}

interface Size {
  width: number;
  height: number;
}
interface Monitor {
  scaleFactor?: number;
  workArea?: { position: { x: number; y: number }; size: Size };
}

/** The window operations the width rules use; sizes and positions read are physical, set logical. */
export interface SizedWindow {
  innerSize(): Promise<Size>;
  outerSize(): Promise<Size>;
  outerPosition(): Promise<{ x: number; y: number }>;
  scaleFactor(): Promise<number>;
  currentMonitor(): Promise<Monitor | null>;
  setSize(size: Size): Promise<unknown>;
  setPosition(position: { x: number; y: number }): Promise<unknown>;
}

const scaleOf = (scale: unknown): number =>
  typeof scale === 'number' && Number.isFinite(scale) && scale > 0 ? scale : 1;

type SizeUnit = 'logical' | 'physical';
interface ResizingWindow {
  innerSize(): Promise<Size>;
  scaleFactor?: () => Promise<number>;
  setSize(size: Size, unit?: SizeUnit): Promise<unknown>;
  maximize?: () => Promise<unknown>;
}

/** Whether setting `size` would change the inner size by a physical pixel or more; unknown counts as a change. */
async function changesSize(win: ResizingWindow, size: Size, unit: SizeUnit | undefined): Promise<boolean> {
  try {
    const [inner, rawScale] = await Promise.all([win.innerSize(), win.scaleFactor?.() ?? 1]);
    const scale = unit === 'physical' ? 1 : scaleOf(rawScale);
    return Math.abs(size.width * scale - inner.width) >= 1 || Math.abs(size.height * scale - inner.height) >= 1;
  } catch {
    return true;
  }
}

/**
 * The window with every size change it is asked for (a maximize too) counted
 * first as the page's own. A size the window already has brings no resize
 * event, so it is not counted: a count left over would hide the trader's next
 * resize.
 */
export function countingResizes<W extends ResizingWindow>(win: W, count: () => void): W {
  const { maximize } = win;
  return {
    ...win,
    async setSize(size: Size, unit?: SizeUnit) {
      if (await changesSize(win, size, unit)) count();
      return unit === undefined ? win.setSize(size) : win.setSize(size, unit);
    },
    ...(maximize
      ? {
          maximize() {
            count();
            return maximize();
          },
        }
      : {}),
  };
}

/**
 * Grows or shrinks the window by `delta` logical px, kept inside the monitor's
 * work area (moving left when its right edge would leave it), never narrower
 * than the smallest inner width.
 */
export async function resizeWindowBy(win: SizedWindow, delta: number): Promise<void> {
  const [inner, outer, position, rawScale, monitor] = await Promise.all([
    win.innerSize(),
    win.outerSize(),
    win.outerPosition(),
    win.scaleFactor(),
    win.currentMonitor(),
  ]);
  const scale = scaleOf(rawScale);
  const area = monitor?.workArea;
  const fit = fitWidthChange({
    outerWidth: outer.width,
    x: position.x,
    delta: delta * scale,
    chrome: Math.max(outer.width - inner.width, 0),
    minInner: MIN_INNER_WIDTH * scale,
    workArea: area ? { x: area.position.x, width: area.size.width } : null,
  });
  if (fit.x !== Math.round(position.x)) await win.setPosition({ x: fit.x / scale, y: position.y / scale });
  await win.setSize({ width: fit.innerWidth / scale, height: inner.height / scale });
}

type Settings = Record<string, unknown>;
const marketGlobalOf = (settings: Settings) =>
  (settings.marketGlobal ?? {}) as { dynamicLadderWidth?: unknown; ladderRowWidth?: unknown };

/** The window's width for `n` ladders at the row width and column count, plus the panels beside them. */
export function windowWidthFor(settings: Settings, n: number, sideExtra: number): number {
  return (
    ladderWindowWidth(
      marketGlobalOf(settings).ladderRowWidth,
      n,
      activeLadderColumnCount(settings as Parameters<typeof activeLadderColumnCount>[0]),
    ) + sideExtra
  );
}

/** The ladder count the strip reports: nothing below one, else the count stored and (fixed width) the window fitted. */
export async function fitWindowToLadders(
  win: SizedWindow,
  n: number,
  settings: Settings,
  sideExtra: number,
  storeCount: (n: number) => void,
): Promise<void> {
  if (!Number.isFinite(n) || n < 1) return;
  storeCount(n);
  if (marketGlobalOf(settings).dynamicLadderWidth === true) return;
  const [inner, rawScale, monitor] = await Promise.all([win.innerSize(), win.scaleFactor(), win.currentMonitor()]);
  const scale = scaleOf(rawScale);
  const areaHeight = monitor?.workArea?.size.height ?? Infinity;
  await win.setSize({
    width: windowWidthFor(settings, n, sideExtra),
    height: Math.min(inner.height, areaHeight) / scale,
  });
}

/** Grows or shrinks the window by a ladder the strip added or removed, never below one ladder; dynamic width only. */
export async function resizeDynamicWindowBy(
  win: SizedWindow,
  delta: number,
  settings: Settings,
  sideExtra: number,
): Promise<void> {
  if (marketGlobalOf(settings).dynamicLadderWidth !== true || !Number.isFinite(delta) || delta === 0) return;
  const [inner, rawScale] = await Promise.all([win.innerSize(), win.scaleFactor()]);
  const scale = scaleOf(rawScale);
  const width = inner.width / scale;
  const next = Math.max(Math.round(width + delta), windowWidthFor(settings, 1, sideExtra));
  if (next !== Math.round(width)) await win.setSize({ width: next, height: inner.height / scale });
}

export interface MountFit {
  /** Ladders shown; nothing is fitted without one. */
  runnerCount: number;
  sideExtra: number;
  /** The remembered runner width, already accepted for this market; null uses the settings' ladder width. */
  runnerWidth: number | null;
}

/**
 * Fits a dynamic-width window to its ladders once it opens: the remembered
 * runner width (else the settings' ladder width) for each ladder, the panels
 * beside them, no wider than the work area. Left alone within 1 px.
 * Answers whether the window was resized.
 */
export async function fitWindowOnMount(win: SizedWindow, settings: Settings, fit: MountFit): Promise<boolean> {
  if (!Number.isFinite(fit.runnerCount) || fit.runnerCount < 1) return false;
  const [inner, rawScale, monitor] = await Promise.all([win.innerSize(), win.scaleFactor(), win.currentMonitor()]);
  const scale = scaleOf(rawScale);
  const ladders =
    fit.runnerWidth !== null
      ? dynamicLadderWindowWidth(fit.runnerWidth, fit.runnerCount) + fit.sideExtra
      : windowWidthFor(settings, fit.runnerCount, fit.sideExtra);
  const areaWidth = monitor?.workArea?.size.width;
  const target = typeof areaWidth === 'number' && areaWidth > 0 ? Math.min(ladders, areaWidth / scale) : ladders;
  const width = inner.width / scale;
  if (Math.abs(target - width) <= 1) return false;
  await win.setSize({ width: target, height: inner.height / scale });
  return true;
}

export interface RunnerWidthMemoryDeps {
  /** True for a resize the page made itself (consumed once). */
  takeOwnResize: () => boolean;
  /** The window as it is now: logical width, the panels' extra, the ladders shown and the sport key; null while dynamic width is off. */
  read: () => { width: number; sideExtra: number; runnerCount: number; sportKey: string | null } | null;
  store: (px: number, sportKey: string | null) => void;
  log?: (text: string, error: unknown) => void;
  debounceMs?: number;
}

/**
 * Remembers the ladder width the trader chose by resizing the window: the
 * page's own resizes are skipped, the trader's settle for 120 ms, and a width
 * is stored only with ladders shown and when it changed.
 */
export function createRunnerWidthMemory(deps: RunnerWidthMemoryDeps) {
  const wait = deps.debounceMs ?? 120;
  const log = deps.log ?? ((text, error) => console.error(text, error));
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last: number | null = null;
  const settle = () => {
    timer = null;
    try {
      const now = deps.read();
      if (!now || now.runnerCount < 1) return;
      const px = Math.round(
        runnerWidthForWindow({ windowWidth: now.width - now.sideExtra, runnerCount: now.runnerCount }),
      );
      if (!(px > 0) || px === last) return;
      deps.store(px, now.sportKey);
      last = px;
    } catch (error) {
      log('Error persisting dynamic ladder px:', error);
    }
  };
  return {
    onResize(): void {
      if (deps.takeOwnResize()) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(settle, wait);
    },
    dispose(): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
