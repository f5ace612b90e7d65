// What the designer's preview ladder shows: its size, its columns, the rows
// that fit the board and a fixed made-up book, so the trader sees every part
// of a ladder painted and the picture only changes when a setting does.
import { columnWidthWeights } from '../fonts';
import type { PillGroup } from '../ladder-paint';
import { layoutLadderColumns, type LadderColumn, type LadderRow, type TradeFlash } from '../ladder-rows';
import { roundTo } from '../tick-basics';
import { ladderCellWidth } from '../../shell/windows/widths';

export type PreviewKey = 'history' | 'pnl' | 'lay' | 'center' | 'back' | 'traded';
export type PreviewRegion = PreviewKey | 'header';

/** The preview's columns in the order a ladder lays them out when the trader has moved nothing. */
export const CANONICAL_COLUMNS: readonly PreviewKey[] = ['history', 'pnl', 'lay', 'center', 'back', 'traded'];
const DEFAULT_COLUMNS: readonly PreviewKey[] = ['history', 'pnl', 'lay', 'center', 'back'];

export const PREVIEW_LABELS: Readonly<Record<PreviewKey, string>> = Object.freeze({
  history: 'History',
  pnl: 'P&L',
  lay: 'Lay',
  center: 'Price',
  back: 'Back',
  traded: 'Traded',
});

const STORE_TO_PREVIEW: Readonly<Record<string, PreviewKey>> = {
  history: 'history',
  pnl: 'pnl',
  sell: 'lay',
  lay: 'lay',
  center: 'center',
  buy: 'back',
  back: 'back',
  traded: 'traded',
};
const PREVIEW_TO_STORE: Readonly<Record<PreviewKey, string>> = {
  history: 'history',
  pnl: 'pnl',
  lay: 'sell',
  center: 'center',
  back: 'buy',
  traded: 'traded',
};

/** The shown columns from `ladderColumns.active`, each once; the shipped five when none is left. */
export function previewColumns(active: unknown): PreviewKey[] {
  const out: PreviewKey[] = [];
  if (Array.isArray(active)) {
    for (const name of active) {
      const key = typeof name === 'string' ? STORE_TO_PREVIEW[name] : undefined;
      if (key && !out.includes(key)) out.push(key);
    }
  }
  return out.length > 0 ? out : [...DEFAULT_COLUMNS];
}

/** The order written back to `ladderColumns.active`, in the names the settings store keeps. */
export const storeColumns = (keys: readonly PreviewKey[]): string[] => keys.map((k) => PREVIEW_TO_STORE[k]);

export const MAX_PREVIEW_CELL = 96;

export interface PreviewWidthInput {
  rowWidth: unknown;
  dynamicLadderWidth: unknown;
  boardWidth: number;
  columns: number;
}

/** The fixed width of the chosen cell step, or, when ladders fill their window, the board's width within reason. */
export function previewWidth({ rowWidth, dynamicLadderWidth, boardWidth, columns }: PreviewWidthInput): number {
  const fixed = ladderCellWidth(rowWidth) * columns;
  if (dynamicLadderWidth === false || !(boardWidth > 0)) return fixed;
  return Math.min(MAX_PREVIEW_CELL * columns, Math.max(fixed, boardWidth));
}

export function previewColumnLayout(keys: readonly PreviewKey[], width: number, widthFactors: unknown): LadderColumn[] {
  const base = Math.max(24, Math.floor(width / Math.max(1, keys.length)));
  return layoutLadderColumns(keys, base, columnWidthWeights(widthFactors));
}

export const FOOTER_STRIP_HEIGHT = 22;
export const DEFAULT_ROW_HEIGHT = 20;
export const CENTRE_PRICE = 0.52;
const MIN_ROWS = 7;
const UNMEASURED_ROWS = 21;

export const rowHeightOf = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : DEFAULT_ROW_HEIGHT;

/** Whether the orders/chart strip sits under the ladder. */
export const hasFooterStrip = (marketGlobal: { showBetPanelOnLadder?: unknown; showChartOnLadder?: unknown }) =>
  Boolean(marketGlobal.showBetPanelOnLadder) || marketGlobal.showChartOnLadder !== false;

/** How many rows fit under the header (and the strip), always odd so 0.52 sits in the middle. */
export function previewRowCount(boardHeight: number, rowHeight: number, strip: boolean, tickCount: number): number {
  const fit = Math.floor((boardHeight - rowHeight - (strip ? FOOTER_STRIP_HEIGHT : 0)) / rowHeight);
  let count = fit > 0 ? fit : fit === 0 ? UNMEASURED_ROWS : MIN_ROWS;
  count = Math.min(tickCount, Math.max(MIN_ROWS, count));
  return count % 2 === 0 ? count - 1 : count;
}

const nearestIndex = (ticks: readonly number[], price: number): number => {
  let best = 0;
  for (let i = 1; i < ticks.length; i += 1)
    if (Math.abs((ticks[i] as number) - price) < Math.abs((ticks[best] as number) - price)) best = i;
  return best;
};

/** The rows shown: a window of the ticks (in display order) centred on 0.52, moved inwards at the ends. */
export function previewWindow(displayTicks: readonly number[], count: number): number[] {
  if (displayTicks.length === 0) return [];
  const n = Math.min(count, displayTicks.length);
  const centre = nearestIndex(displayTicks, CENTRE_PRICE);
  const start = Math.min(displayTicks.length - n, Math.max(0, centre - Math.floor(n / 2)));
  return displayTicks.slice(start, start + n);
}

// ---- the fixed sample book ----------------------------------------------------

export interface PreviewSample {
  rows: LadderRow[];
  bestBack: number;
  bestLay: number;
  lastTraded: number;
  wom: { lay: number; back: number };
  orders: Map<string, PillGroup>;
  /** Newest first, as the painter reads it. */
  history: number[];
  maxTraded: number;
  depthMax: { lay: number; back: number };
  flash: { price: number; size: number };
}

const mod = (a: number, m: number) => ((a % m) + m) % m;
const LAY_SIDE = 1;
const BACK_SIDE = 2;
export const FLASH_SIZE = 1240;
const pill = (state: PillGroup['state'], back: number, lay: number): PillGroup => ({
  state,
  sides: { back, lay, close: 0 },
  sum: back + lay,
});

/** The sample book over the ascending ticks, with rows for the `shown` prices in the order given. */
export function previewSample(ascending: readonly number[], shown: readonly number[]): PreviewSample {
  const i = nearestIndex(ascending, CENTRE_PRICE);
  const at = (index: number) => ascending[index];
  const lay = new Map<number, number>();
  const back = new Map<number, number>();
  for (let d = 1; d <= 9; d += 1) {
    const up = at(i + d);
    const down = at(i - d);
    if (d !== 4 && up !== undefined) lay.set(up, 40 + mod(d * 137 + LAY_SIDE * 613, 900));
    if (d !== 5 && down !== undefined) back.set(down, 40 + mod(d * 137 + BACK_SIDE * 613, 900));
  }
  const traded = new Map<number, number>();
  for (let d = -12; d <= 12; d += 1) {
    const price = at(i + d);
    if (price !== undefined) traded.set(price, Math.max(20, Math.round(1600 / (Math.abs(d) + 1)) - mod(d * 37, 120)));
  }
  const centre = at(i) ?? CENTRE_PRICE;
  const bestLay = at(i + 1) ?? centre;
  const bestBack = at(i - 1) ?? centre;
  const first3 = (from: number, step: number) => [0, 1, 2].map((k) => at(from + k * step));
  const first3Lay = first3(i + 1, 1);
  const first3Back = first3(i - 1, -1);
  const rows = shown.map((price): LadderRow => {
    const l = lay.get(price) ?? 0;
    const b = back.get(price) ?? 0;
    const row: LadderRow = {
      price,
      lay: l,
      back: b,
      traded: traded.get(price) ?? 0,
      hasLay: l > 0,
      hasBack: b > 0,
      isLastTraded: price === centre,
      isInsideLay: price >= bestLay,
      isInsideBack: price <= bestBack,
      isFirst3Lay: first3Lay.includes(price),
      isFirst3Back: first3Back.includes(price),
    };
    const profit = roundTo((price - CENTRE_PRICE) * 200, 2);
    if (Math.abs(profit) > 0.004) row.pnl = profit;
    return row;
  });
  const orders = new Map<string, PillGroup>();
  const backOrder = at(i - 3);
  const layOrder = at(i + 2);
  if (backOrder !== undefined) orders.set(String(backOrder), pill('live', 25, 0));
  if (layOrder !== undefined) orders.set(String(layOrder), pill('pending-match', 0, 10));
  // A wander of whole ticks that never strays more than six from the centre.
  const history = Array.from({ length: 50 }, (_, k) => {
    const offset = Math.round(6 * Math.sin(k * 0.45) * Math.cos(k * 0.17));
    return at(Math.min(ascending.length - 1, Math.max(0, i + offset))) ?? centre;
  });
  return {
    rows,
    bestBack,
    bestLay,
    lastTraded: centre,
    wom: { lay: 0.42, back: 0.58 },
    orders,
    history,
    maxTraded: Math.max(0, ...traded.values()),
    depthMax: { lay: Math.max(0, ...lay.values()), back: Math.max(0, ...back.values()) },
    flash: { price: bestBack, size: FLASH_SIZE },
  };
}

/** The painter's flash lookup for the sample: one trade at the best back, at the chosen strength. */
export const sampleFlashAt =
  (sample: PreviewSample, alpha: number) =>
  (price: number): TradeFlash | undefined =>
    price === sample.flash.price ? { alpha, size: sample.flash.size } : undefined;

// ---- look cards -------------------------------------------------------------------

export const LOOK_CARD_WIDTH = 124;
const LOOK_CARD_MIN_WIDTH = 80;
const LOOK_CARD_ROWS = 6;
const LOOK_CARD_COLUMNS: readonly PreviewKey[] = ['pnl', 'lay', 'center', 'back'];

/** A look card's small ladder: six rows around 0.52 at cent steps, high prices on top, four equal columns. */
export function lookCardLadder(cardWidth: number) {
  const width = Math.max(LOOK_CARD_MIN_WIDTH, Math.round(cardWidth));
  const rowHeight = Math.max(9, Math.round((13 * width) / LOOK_CARD_WIDTH));
  const ascending = Array.from({ length: 99 }, (_, k) => (k + 1) / 100);
  const descending = [...ascending].reverse();
  const sample = previewSample(ascending, previewWindow(descending, LOOK_CARD_ROWS));
  const columns = layoutLadderColumns(LOOK_CARD_COLUMNS, Math.floor(width / LOOK_CARD_COLUMNS.length));
  return { width, rowHeight, columns, sample };
}
