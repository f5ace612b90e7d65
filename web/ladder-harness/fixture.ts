// A fixed runner for the ladder harness page and the painter benchmarks: the
// full 171-row milli grid, depth on both sides, resting orders in every
// state, a trade flash and a traded-price history.

import type { BetRecord, LifecycleState } from '../bets/bet-record';
import { ladderTheme, type LadderTheme } from '../ladder/looks';
import {
  buildLadderRows,
  centredScrollTop,
  centreRowIndex,
  COST_RULE,
  formatLadderPnL,
  groupRestingOrdersByPrice,
  ladderTradedTotals,
  layoutLadderColumns,
  makeTradeFlashTracker,
  type LadderCell,
  type LadderColumn,
  type LadderRunner,
} from '../ladder/ladder-rows';
import { paintLadderHeader, paintLadderRows, type LadderContext, type LadderPaintMemo } from '../ladder/ladder-paint';
import { milliGridList } from '../ladder/ticks';

export const FIXTURE_COLUMNS = ['history', 'pnl', 'lay', 'center', 'back', 'traded'] as const;
export const ROW_HEIGHT = 20;
export const COLUMN_WIDTH = 56;
export const FIXTURE_NOW = 1_000_000;

export const fixtureTicks: readonly number[] = Object.freeze(
  [...(milliGridList('fullRange') as readonly number[])].reverse(),
);

const BEST_BACK = 0.49;
const BEST_LAY = 0.51;

/** Book depth at a price, scaled by `wave` so repeated calls can move the book. */
export function fixtureBook(wave = 0): Record<string, LadderCell> {
  const state: Record<string, LadderCell> = {};
  fixtureTicks.forEach((price, i) => {
    const size = Math.round(40 + 400 * Math.abs(Math.sin(i * 0.37 + wave)) + (i % 7) * 25);
    const cell: LadderCell = {};
    if (price <= BEST_BACK + 1e-9) cell.back = size;
    if (price >= BEST_LAY - 1e-9) cell.lay = size;
    if (price >= 0.4 && price <= 0.6) cell.traded = Math.round(900 * Math.exp(-((price - 0.5) ** 2) / 0.002));
    state[String(price)] = cell;
  });
  return state;
}

const restingStates: readonly [number, 'BACK' | 'LAY', LifecycleState][] = [
  [0.45, 'BACK', 'live'],
  [0.45, 'LAY', 'live'],
  [0.46, 'BACK', 'pending-place'],
  [0.47, 'BACK', 'pending-match'],
  [0.48, 'BACK', 'pending-cancel'],
  [0.54, 'LAY', 'error'],
];

function restingOrders(): BetRecord[] {
  return restingStates.map(([price, side, state], i) => ({
    betId: `fixture-${i}`,
    side,
    price,
    size: 20 + i * 5,
    sizeRemaining: 20 + i * 5,
    _lifecycleState: state,
  }));
}

export function fixtureRunner(wave = 0): LadderRunner {
  const levels = (side: 'back' | 'lay', rising: boolean) =>
    fixtureTicks
      .filter((p) => (side === 'back' ? p <= BEST_BACK + 1e-9 : p >= BEST_LAY - 1e-9))
      .sort((a, b) => (rising ? a - b : b - a))
      .map((price) => ({ price }));
  return {
    backRoute: { tokenId: 'fixture-yes' },
    layRoute: { tokenId: 'fixture-no' },
    lastPriceTraded: 0.5,
    best: { back: BEST_BACK, lay: BEST_LAY },
    grid: { lowest: { lay: levels('lay', true) }, highest: { back: levels('back', false) } },
    state: fixtureBook(wave),
    activeOrders: { unmatched: restingOrders() },
  };
}

const history = Object.freeze([0.5, 0.49, 0.5, 0.51, 0.5, 0.5, 0.49, 0.48, 0.49, 0.5, 0.51, 0.52, 0.51, 0.5]);
const exitPnL = new Map(fixtureTicks.map((p) => [String(p), Math.round((p - 0.5) * 4000) / 100]));

export interface FixtureLadder {
  columns: LadderColumn[];
  theme: LadderTheme;
  width: number;
}

export function fixtureLadder(look: string): FixtureLadder {
  const columns = layoutLadderColumns([...FIXTURE_COLUMNS], COLUMN_WIDTH, { history: 1.2, pnl: 0.8 });
  const last = columns[columns.length - 1] as LadderColumn;
  return { columns, theme: ladderTheme({ look }), width: last.x + last.width };
}

const formatPrice = (p: number) => `${Math.round(p * 1000) / 10}`;
const formatDepth = (a: number) => (a >= 1000 ? `${Math.round(a / 100) / 10}K` : String(Math.round(a)));

export interface FixturePaint {
  body: LadderContext;
  header: LadderContext;
  ladder: FixtureLadder;
  viewportHeight: number;
  /** Rows to paint; all rows when not given. */
  band?: { start: number; end: number };
  /** Scroll offset; centred on the book when not given. */
  scrollTop?: number;
  wave?: number;
  /** The body canvas's memo, for repaints that redraw only changed cells as a live ladder does. */
  memo?: LadderPaintMemo;
}

/** Builds rows and groups from the runner and paints the header and the body band, as a ladder view does per frame. */
export function paintFixture({
  body,
  header,
  ladder,
  viewportHeight,
  band,
  scrollTop,
  wave = 0,
  memo,
}: FixturePaint): void {
  const runner = fixtureRunner(wave);
  const rows = buildLadderRows(runner, fixtureTicks, { exitPnLByPrice: exitPnL });
  const totals = ladderTradedTotals(runner, fixtureTicks, { depth: true });
  const unmatchedByPrice = groupRestingOrdersByPrice(runner, COST_RULE, { snapTick: 0.001 });
  const flashes = makeTradeFlashTracker();
  flashes.note(BEST_BACK, 120, FIXTURE_NOW);
  const top =
    scrollTop ??
    centredScrollTop({
      rowIndex: centreRowIndex(runner, fixtureTicks),
      rowHeight: ROW_HEIGHT,
      viewportHeight,
      totalRows: rows.length,
    });
  paintLadderHeader(header, {
    columns: ladder.columns,
    rowHeight: ROW_HEIGHT,
    viewportWidth: ladder.width,
    theme: ladder.theme,
    wom: { lay: 0.38, back: 0.62 },
    lastPriceTraded: 0.5,
    formatPrice,
    tradedSum: totals.tradedSum,
    formatDepth,
  });
  paintLadderRows(body, {
    rowAt: rows.rowAt,
    totalRows: rows.length,
    columns: ladder.columns,
    rowHeight: ROW_HEIGHT,
    scrollTop: band ? 0 : top,
    viewportWidth: ladder.width,
    viewportHeight: band ? (band.end - band.start) * ROW_HEIGHT : viewportHeight,
    theme: ladder.theme,
    formatPrice,
    formatDepth,
    formatPnL: formatLadderPnL,
    unmatchedByPrice,
    history,
    maxTraded: totals.maxTraded,
    depthMax: totals.depthMax ?? null,
    dataCells: true,
    bandStart: band?.start,
    bandEnd: band?.end,
    flashAt: (price) => flashes.flashAt(price, FIXTURE_NOW),
    bestBack: BEST_BACK,
    bestLay: BEST_LAY,
    lastPriceTraded: 0.5,
    memo,
  });
}
