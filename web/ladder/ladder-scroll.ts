// Where the ladder is scrolled: centring on the market, keeping the user's
// place when the rows change, and the marks the click handling reads (a
// click just after the rows moved under the pointer is not trusted).

import { centredScrollTop } from './ladder-rows';

export const FIRST_CENTRE_DELAY_MS = 400;
export const AUTO_CENTRE_EVERY_MS = 2_000;
export const AUTO_CENTRE_QUIET_MS = 4_000;

/** Interaction marks of one ladder. */
export interface ScrollMarks {
  pointerInside: boolean;
  /** Time of the last scroll or wheel interaction. */
  lastScrollAt: number;
  /** The user used the wheel or the minimap since the runner appeared. */
  interacted: boolean;
  /** The time the rows last shifted under the pointer. */
  rowShiftAt: number;
}

export const freshMarks = (): ScrollMarks => ({
  pointerInside: false,
  lastScrollAt: -Infinity,
  interacted: false,
  rowShiftAt: -Infinity,
});

export interface Scroller {
  scrollTop: number;
  viewportHeight: number;
}

/**
 * Centres the row index on the viewport. Returns whether there was a row to
 * centre on; records a row shift when the pointer is inside or the view moved.
 */
export function recentre({
  scroller,
  rowIndex,
  rowHeight,
  totalRows,
  marks,
  now,
}: {
  scroller: Scroller;
  rowIndex: number;
  rowHeight: number;
  totalRows: number;
  marks: ScrollMarks;
  now: number;
}): boolean {
  if (!(rowIndex >= 0) || totalRows <= 0) return false;
  const target = centredScrollTop({ rowIndex, rowHeight, viewportHeight: scroller.viewportHeight, totalRows });
  const moved = Math.abs(target - scroller.scrollTop) >= 1;
  scroller.scrollTop = target;
  if (marks.pointerInside || moved) marks.rowShiftAt = now;
  return true;
}

/** Auto-centre: visible, pointer outside, and no scroll for 4 s. */
export function shouldAutoCentre({
  hidden,
  marks,
  now,
}: {
  hidden: boolean;
  marks: ScrollMarks;
  now: number;
}): boolean {
  return !hidden && !marks.pointerInside && now - marks.lastScrollAt >= AUTO_CENTRE_QUIET_MS;
}

/**
 * The first centring of a runner: armed when it has a centre price, fired
 * 400 ms later, skipped when the user scrolled the ladder meanwhile; store
 * changes re-arm it until it is done.
 */
export interface FirstCentring {
  /** Called on mount, runner change and store changes. */
  poke(hasCentrePrice: boolean): void;
  reset(): void;
  dispose(): void;
  readonly done: boolean;
}

export function createFirstCentring({
  setTimeout,
  clearTimeout,
  marks,
  centre,
}: {
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  marks: ScrollMarks;
  /** Centres the ladder; false when there was nothing to centre on. */
  centre: () => boolean;
}): FirstCentring {
  let done = false;
  let timer: unknown = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    poke(hasCentrePrice) {
      if (done || timer !== null || !hasCentrePrice) return;
      timer = setTimeout(() => {
        timer = null;
        if (marks.interacted) done = true;
        else done = centre();
      }, FIRST_CENTRE_DELAY_MS);
    },
    reset() {
      cancel();
      done = false;
      marks.interacted = false;
    },
    dispose: cancel,
    get done() {
      return done;
    },
  };
}

const millionths = (price: number): number => Math.round(price * 1_000_000);

/** The index of a price in a row list: its exact millionth key, else the nearest price (the first on ties). */
export function nearestPriceIndex(prices: readonly number[], price: number): number {
  if (prices.length === 0 || !Number.isFinite(price)) return -1;
  const key = millionths(price);
  const exact = prices.findIndex((p) => millionths(p) === key);
  if (exact >= 0) return exact;
  let best = 0;
  let bestGap = Infinity;
  prices.forEach((p, i) => {
    const gap = Math.abs(millionths(p) - key);
    if (gap < bestGap) {
      bestGap = gap;
      best = i;
    }
  });
  return best;
}

/** The scroll offset that keeps the price at the anchor row where it was. */
export function anchoredScrollTop({
  oldPrices,
  newPrices,
  scrollTop,
  anchor,
  rowHeight,
}: {
  oldPrices: readonly number[];
  newPrices: readonly number[];
  scrollTop: number;
  /** Offset of the anchor within the viewport. */
  anchor: number;
  rowHeight: number;
}): number {
  if (oldPrices.length === 0 || newPrices.length === 0) return scrollTop;
  const oldIndex = Math.min(oldPrices.length - 1, Math.floor((scrollTop + anchor) / rowHeight));
  const newIndex = nearestPriceIndex(newPrices, oldPrices[oldIndex] as number);
  return Math.max(0, scrollTop + (newIndex - oldIndex) * rowHeight);
}

const sameTick = (a: number, b: number) => Math.abs(a - b) < 1e-9;

/** A switch between the cent and the milli grid keeps the place like an unchanged tick. */
export const isCentsMilliSwitch = (a: number, b: number): boolean =>
  (sameTick(a, 0.01) && sameTick(b, 0.001)) || (sameTick(a, 0.001) && sameTick(b, 0.01));

export type RowChangeAction = 'centre' | 'anchor' | 'none';

/**
 * What a change of the row list does to the scroll: any other tick switch,
 * or a changed tick or grid with nothing hovered, re-centres; otherwise the
 * view anchors on the hovered row (or the viewport middle).
 */
export function rowChangeAction({
  previousTick,
  tick,
  gridChanged,
  orderFlipped,
  hovered,
}: {
  previousTick: number;
  tick: number;
  gridChanged: boolean;
  orderFlipped: boolean;
  hovered: boolean;
}): RowChangeAction {
  if (orderFlipped) return 'none';
  const tickChanged = !sameTick(previousTick, tick);
  if (tickChanged && !isCentsMilliSwitch(previousTick, tick)) return 'centre';
  if (!hovered && (tickChanged || gridChanged)) return 'centre';
  return 'anchor';
}

// ---- target prices ----------------------------------------------------------------

export interface TargetPrices {
  marketId: string;
  prices: Record<string, number>;
}

/** Target prices that the tennis panel publishes; one store per page. */
export function createTargetPriceStore() {
  let value: TargetPrices | null = null;
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((l) => l());
  return {
    set(marketId: unknown, prices: unknown) {
      if (typeof marketId !== 'string' || marketId === '' || typeof prices !== 'object' || prices === null) {
        value = null;
      } else {
        const clamped: Record<string, number> = {};
        for (const [id, p] of Object.entries(prices as Record<string, unknown>)) {
          if (typeof p === 'number' && Number.isFinite(p)) clamped[id] = Math.min(1, Math.max(0, p));
        }
        value = { marketId, prices: clamped };
      }
      notify();
    },
    clear() {
      value = null;
      notify();
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    priceFor(marketId: string, selectionId: string): number | undefined {
      return value && value.marketId === marketId ? value.prices[selectionId] : undefined;
    },
  };
}

export type TargetPriceStore = ReturnType<typeof createTargetPriceStore>;

export const targetPriceStore: TargetPriceStore = createTargetPriceStore();

export type TargetMark =
  { kind: 'band'; row: number; top: number } | { kind: 'arrow'; arrow: '▲' | '▼'; height: number } | null;

export const TARGET_BAND_OPACITY = 0.16;
export const TARGET_OUTLINE_PX = 2;
export const TARGET_ARROW = Object.freeze({ font: 'bold 9px sans-serif', text: '#111' });

/** Where a target price shows: a band on its row when in view, else an arrow towards it. */
export function targetMark({
  prices,
  target,
  scrollTop,
  viewportHeight,
  rowHeight,
}: {
  prices: readonly number[];
  target: number | undefined;
  scrollTop: number;
  viewportHeight: number;
  rowHeight: number;
}): TargetMark {
  if (target === undefined || prices.length === 0) return null;
  const row = nearestPriceIndex(prices, target);
  const top = row * rowHeight;
  const height = Math.min(14, rowHeight);
  if (top + rowHeight <= scrollTop) return { kind: 'arrow', arrow: '▲', height };
  if (top >= scrollTop + viewportHeight) return { kind: 'arrow', arrow: '▼', height };
  return { kind: 'band', row, top };
}
