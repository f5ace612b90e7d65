// Dragging across depth cells places one order per price. The press marks the
// rows and their costs while the pointer moves; the release checks that the
// ladder, the market and the money still allow it, then places the cells in
// drag order, a few at a time, and sums up what happened in one notice.

import { buyOrderFromDisplay } from '../../bets/close-legs';
import { isWithinWindow } from '../ladder-rows';
import type { StoreMarket, StoreRunner } from '../ladder-store';
import type { SelectedStake, StakeSide } from '../stakes';
import { clickStake, hasBothRoutes } from './click-stake';
import { minOrderSizeOf } from './cash-out-click';
import { marketState, ROW_SHIFT_QUIET_MS, sideOfColumn, type ClickDeps } from './ladder-clicks';

export const DRAG_PLACE_IN_FLIGHT = 3;
export const DRAG_PLACE_FILL = '#14805e';
export const DRAG_PLACE_TEXT = '#ffffff';
const PRICE_EPS = 1e-9;
const SHARES_EPS = 1e-8;
const BALANCE_EPS = 1e-9;
const HELD_WITHOUT_MINIMUM = 0.001;

/** The cost digits on the marker: white bold, a little over half the row. */
export const dragPlaceFontPx = (rowHeight: number) => Math.max(9, Math.round(rowHeight * 0.6));

export type DragPlaceStatus = 'place' | 'crosses' | 'belowMinimum';

export interface DragPlaceCell {
  price: number;
  cost: number | undefined;
  shares: number | undefined;
  status: DragPlaceStatus;
}

export type DragPlaceRefusal =
  'busy' | 'gridMoved' | 'unavailable' | 'suspended' | 'closed' | 'noStake' | 'overLimit' | 'oppositeHeld' | 'balance';

const finite = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};

/** A back reaching the best lay, or a lay reaching the best back, would fill at once; so would one with no opposite price. */
export function crossesOpposite(side: StakeSide, price: number, runner: StoreRunner | undefined): boolean {
  const opposite = finite(side === 'back' ? runner?.best?.lay : runner?.best?.back);
  if (opposite === undefined) return true;
  return side === 'back' ? price >= opposite - PRICE_EPS : price <= opposite + PRICE_EPS;
}

export function dragPlaceCells({
  prices,
  side,
  runner,
  marketId,
  selectionId,
  selected,
  plan,
  minShares,
}: {
  prices: readonly number[];
  side: StakeSide;
  runner: StoreRunner | undefined;
  marketId: string;
  selectionId: string;
  selected: SelectedStake | undefined;
  plan: unknown;
  minShares: number;
}): { cells: DragPlaceCell[]; totalCost: number } {
  let totalCost = 0;
  const cells = prices.map((price): DragPlaceCell => {
    const stake = clickStake({ side, price, selected, plan });
    const cost = stake?.cost;
    const order =
      stake && runner
        ? buyOrderFromDisplay({
            marketId,
            selectionId,
            runnerData: runner as never,
            displaySide: side,
            displayPrice: price,
            displayStakeValue: stake.cost,
            displayTypedValue: stake.directStake,
          })
        : null;
    const shares = order?.size;
    let status: DragPlaceStatus = 'place';
    if (crossesOpposite(side, price, runner)) status = 'crosses';
    else if (cost === undefined || shares === undefined || !(cost > 0) || shares + SHARES_EPS < minShares)
      status = 'belowMinimum';
    if (status === 'place') totalCost += cost as number;
    return { price, cost, shares, status };
  });
  return { cells, totalCost };
}

/** Shares held on the token the drag does not buy: the larger of the inventory's and the close overlay's. */
export function oppositeHeldShares(
  runner: StoreRunner | undefined,
  side: StakeSide,
  overlayShares: (runner: StoreRunner, key: 'yesShares' | 'noShares') => number,
): number {
  if (!runner) return 0;
  const key = side === 'back' ? 'noShares' : 'yesShares';
  const inventory = finite(runner.runnerInventory?.[key]) ?? 0;
  let overlay = 0;
  try {
    overlay = finite(overlayShares(runner, key)) ?? 0;
  } catch {
    overlay = 0;
  }
  return Math.max(0, inventory, overlay);
}

const heldBlocks = (held: number, minShares: number) =>
  held >= (minShares > 0 ? minShares : HELD_WITHOUT_MINIMUM) - SHARES_EPS;

/** The first reason a release may not place, in the order a trader would want to hear it; null to go on. */
export function dragPlaceRefusal(input: {
  busy: boolean;
  gridMoved: boolean;
  runner: StoreRunner | undefined;
  market: StoreMarket | undefined;
  hasStake: boolean;
  cells: readonly DragPlaceCell[];
  totalCost: number;
  oppositeHeld: number;
  minShares: number;
  availableBalance: unknown;
}): DragPlaceRefusal | null {
  if (input.busy) return 'busy';
  if (input.gridMoved) return 'gridMoved';
  if (!hasBothRoutes(input.runner)) return 'unavailable';
  const state = marketState(input.market, input.runner);
  if (state === 'suspended') return 'suspended';
  if (state === 'closed') return 'closed';
  if (!input.hasStake) return 'noStake';
  if (input.cells.length === 0) return 'overLimit';
  if (heldBlocks(input.oppositeHeld, input.minShares)) return 'oppositeHeld';
  const balance = finite(input.availableBalance);
  if (balance !== undefined && input.totalCost > balance + BALANCE_EPS) return 'balance';
  return null;
}

export interface DragPlaceCounts {
  total: number;
  placed: number;
  /** Cells that would fill at once, at the release or when their turn came. */
  skipped: number;
  tooSmall: number;
  rejected: number;
  /** Stopped, or never started. */
  stopped: number;
}

export function dragPlaceSummary(c: DragPlaceCounts): { text: string; kind: 'info' | 'error' } {
  const parts = [
    [c.skipped, 'would fill'],
    [c.tooSmall, 'too small'],
    [c.rejected, 'rejected'],
    [c.stopped, 'not sent'],
  ]
    .filter(([n]) => (n as number) > 0)
    .map(([n, what]) => `${n} ${what}`);
  const text = `Placed ${c.placed} of ${c.total}${parts.length ? ` — ${parts.join(', ')}` : ''}`;
  const clean = c.placed > 0 && c.rejected === 0 && c.tooSmall === 0 && c.stopped === 0;
  return { text, kind: clean ? 'info' : 'error' };
}

/** Runs the work over the items in order with at most `limit` at once; an item starts only while `mayStart` says so. */
export async function runInPool<T>(
  items: readonly T[],
  limit: number,
  work: (item: T, index: number) => Promise<void>,
  mayStart: () => boolean,
): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length && mayStart()) {
      const index = next++;
      await work(items[index] as T, index);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(limit, items.length)) }, lane));
}

const answered = (answer: unknown): boolean =>
  !!answer && typeof answer === 'object' && !(answer as { error?: unknown }).error;

// ---- the placement ----------------------------------------------------------------

export interface DragPlacerDeps extends Pick<
  ClickDeps,
  | 'marketId'
  | 'selectionId'
  | 'readMarket'
  | 'readRunner'
  | 'definitions'
  | 'settings'
  | 'selectedStake'
  | 'stakePlan'
  | 'repaintBurst'
  | 'notices'
> {
  /** The account's available balance (text or number; empty when not known). */
  availableBalance(): unknown;
  overlayShares(runner: StoreRunner, key: 'yesShares' | 'noShares'): number;
  /** The signed-in wallet; a change stops the placement and its report. */
  wallet(): string | null;
  isClosing(): boolean;
  /** Step-by-step placement of one cell (the ladder click's placement); the bet service's answer. */
  place(side: StakeSide, price: number): Promise<unknown> | undefined;
  refusalText(key: DragPlaceRefusal): string;
}

export interface DragPlaceRelease {
  side: StakeSide;
  prices: readonly number[];
  gridMoved: boolean;
}

export function createDragPlacer(deps: DragPlacerDeps) {
  let busy = false;
  const muted = () =>
    (deps.settings().global as { blockMarketErrors?: unknown } | undefined)?.blockMarketErrors === true;
  const tell = (kind: 'info' | 'error', text: string) => {
    if (!muted()) deps.notices[kind](text);
  };
  const minShares = () => minOrderSizeOf(deps.definitions(), deps.readMarket() as Record<string, unknown> | undefined);

  /** The cells of a range as they would be placed now (the marker's costs). */
  const preview = (side: StakeSide, prices: readonly number[]) =>
    dragPlaceCells({
      prices,
      side,
      runner: deps.readRunner(),
      marketId: deps.marketId,
      selectionId: deps.selectionId,
      selected: deps.selectedStake(),
      plan: deps.stakePlan(),
      minShares: minShares(),
    });

  async function release({ side, prices, gridMoved }: DragPlaceRelease): Promise<DragPlaceCounts | undefined> {
    const runner = deps.readRunner();
    const min = minShares();
    const { cells, totalCost } = preview(side, prices);
    const refusal = dragPlaceRefusal({
      busy,
      gridMoved,
      runner,
      market: deps.readMarket(),
      hasStake: (finite(deps.selectedStake()?.value) ?? 0) > 0,
      cells,
      totalCost,
      oppositeHeld: oppositeHeldShares(runner, side, deps.overlayShares),
      minShares: min,
      availableBalance: deps.availableBalance(),
    });
    if (refusal) {
      tell('error', deps.refusalText(refusal));
      return undefined;
    }
    busy = true;
    const wallet = deps.wallet();
    const counts: DragPlaceCounts = {
      total: cells.length,
      placed: 0,
      skipped: 0,
      tooSmall: 0,
      rejected: 0,
      stopped: 0,
    };
    let stop = false;
    const done = new Set<number>();
    try {
      await runInPool(
        cells,
        DRAG_PLACE_IN_FLIGHT,
        async (cell, index) => {
          done.add(index);
          if (cell.status === 'crosses') return void (counts.skipped += 1);
          if (cell.status === 'belowMinimum') return void (counts.tooSmall += 1);
          const now = deps.readRunner();
          if (
            !now ||
            marketState(deps.readMarket(), now) !== 'open' ||
            heldBlocks(oppositeHeldShares(now, side, deps.overlayShares), min)
          ) {
            stop = true;
            counts.stopped += 1;
            return;
          }
          if (crossesOpposite(side, cell.price, now)) return void (counts.skipped += 1);
          let answer: unknown;
          try {
            answer = await deps.place(side, cell.price);
          } catch {
            answer = undefined;
          }
          if (answered(answer)) counts.placed += 1;
          else counts.rejected += 1;
        },
        () => !stop && !deps.isClosing() && deps.wallet() === wallet,
      );
    } finally {
      busy = false;
      deps.repaintBurst();
    }
    counts.stopped += cells.length - done.size;
    if (deps.isClosing() || deps.wallet() !== wallet) return counts;
    const summary = dragPlaceSummary(counts);
    tell(summary.kind, summary.text);
    return counts;
  }

  return {
    get busy() {
      return busy;
    },
    preview,
    release,
  };
}

export type DragPlacer = ReturnType<typeof createDragPlacer>;

// ---- the press --------------------------------------------------------------------

export interface PointerPoint {
  clientX: number;
  clientY: number;
}

export interface DragPlaceMarker {
  /** First and last row index covered, top to bottom. */
  fromRow: number;
  toRow: number;
  /** Per covered row, top to bottom: the cost text, or empty when the cell would not be placed. */
  labels: { rowIndex: number; text: string }[];
  x: number;
  width: number;
}

type Listening = Pick<Document, 'addEventListener' | 'removeEventListener'>;

export interface DragPlaceGestureDeps {
  doc: Listening;
  /** The window whose losing focus ends a press. */
  win: Listening;
  now(): number;
  /** The body's row under a point, before any clamping; and the rows now visible. */
  rowAtPoint(point: PointerPoint): number;
  visibleRows(): { first: number; last: number };
  rowHeight(): number;
  /** The row list (prices) now; compared by identity with the one at the press. */
  rows(): readonly number[];
  rowShiftAt(): number;
  swapSides(): boolean;
  /** Where the marker goes: the price column, else the pressed column. */
  markerColumn(pressedColumn: string): { x: number; width: number };
  preview(side: StakeSide, prices: readonly number[]): { cells: DragPlaceCell[] };
  setMarker(marker: DragPlaceMarker | null): void;
  /** The click that follows ends the gesture and must not place again. */
  swallowNextClick(): void;
  release(release: DragPlaceRelease): unknown;
}

interface Press {
  pressRow: number;
  pressY: number;
  row: number;
  column: string;
  side: StakeSide;
  ticks: readonly number[];
  startedAt: number;
  stop: () => void;
}

/** The prices from the press row to the current row, in drag order. */
const rangeOf = (p: Press): number[] => {
  const step = p.row >= p.pressRow ? 1 : -1;
  const out: number[] = [];
  for (let i = p.pressRow; step > 0 ? i <= p.row : i >= p.row; i += step) {
    const price = p.ticks[i];
    if (price !== undefined) out.push(price);
  }
  return out;
};

export function createDragPlaceGesture(deps: DragPlaceGestureDeps) {
  let press: Press | null = null;

  function end(): Press | null {
    const p = press;
    if (!p) return null;
    press = null;
    p.stop();
    deps.setMarker(null);
    return p;
  }

  function paintMarker(p: Press) {
    if (p.row === p.pressRow) return deps.setMarker(null);
    const prices = rangeOf(p);
    const { cells } = deps.preview(p.side, prices);
    const step = p.row >= p.pressRow ? 1 : -1;
    const labels = cells.map((cell, i) => ({
      rowIndex: p.pressRow + i * step,
      text: cell.status === 'place' && cell.cost !== undefined ? cell.cost.toFixed(2) : '',
    }));
    const column = deps.markerColumn(p.column);
    deps.setMarker({
      fromRow: Math.min(p.pressRow, p.row),
      toRow: Math.max(p.pressRow, p.row),
      labels: labels.sort((a, b) => a.rowIndex - b.rowIndex),
      ...column,
    });
  }

  function move(point: PointerPoint) {
    const p = press;
    if (!p) return;
    let row = p.pressRow;
    if (Math.abs(point.clientY - p.pressY) >= deps.rowHeight()) {
      const { first, last } = deps.visibleRows();
      row = Math.min(Math.max(deps.rowAtPoint(point), first), last);
    }
    if (row === p.row) return;
    p.row = row;
    paintMarker(p);
  }

  function up(point: PointerPoint) {
    const p = press;
    if (!p) return;
    move(point);
    end();
    if (p.row === p.pressRow) return;
    deps.swallowNextClick();
    const shift = deps.rowShiftAt();
    const gridMoved =
      deps.rows() !== p.ticks ||
      (shift > 0 && shift >= p.startedAt) ||
      isWithinWindow(shift, deps.now(), ROW_SHIFT_QUIET_MS);
    deps.release({ side: p.side, prices: rangeOf(p), gridMoved });
  }

  function abandon() {
    if (!end()) return;
    deps.swallowNextClick();
  }

  return {
    get pressing() {
      return press !== null;
    },
    /** A left press without modifiers on a depth cell starts a press; answers whether it did. */
    start(
      event: PointerPoint & {
        button: number;
        shiftKey?: boolean;
        ctrlKey?: boolean;
        metaKey?: boolean;
        altKey?: boolean;
      },
      hit: { rowIndex: number; columnKey: string | undefined } | undefined,
    ): boolean {
      if (event.button !== 0 || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return false;
      const side = sideOfColumn(hit?.columnKey, deps.swapSides());
      if (!hit || !side) return false;
      end();
      const onMove = (e: Event) => move(e as MouseEvent);
      const onUp = (e: Event) => up(e as MouseEvent);
      const onKey = (e: Event) => {
        if ((e as KeyboardEvent).key === 'Escape') abandon();
      };
      const onBlur = () => abandon();
      deps.doc.addEventListener('mousemove', onMove);
      deps.doc.addEventListener('mouseup', onUp);
      deps.doc.addEventListener('keydown', onKey);
      deps.win.addEventListener('blur', onBlur);
      press = {
        pressRow: hit.rowIndex,
        pressY: event.clientY,
        row: hit.rowIndex,
        column: hit.columnKey as string,
        side,
        ticks: deps.rows(),
        startedAt: deps.now(),
        stop: () => {
          deps.doc.removeEventListener('mousemove', onMove);
          deps.doc.removeEventListener('mouseup', onUp);
          deps.doc.removeEventListener('keydown', onKey);
          deps.win.removeEventListener('blur', onBlur);
        },
      };
      return true;
    },
    dispose: () => void end(),
  };
}
