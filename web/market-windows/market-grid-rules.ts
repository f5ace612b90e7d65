// The market window's grid layout: every runner of the market on one line
// with its best prices, its last traded price and its P&L, over the ladders.
// A market with more runners than ladders shows them all at a glance.

import { bestBackPrice, bestLayPrice, type RunnerPrices } from '../bets/conversions';
import { displayOddsWithType } from '../ladder/price-format';
import { runnerIdOf } from './displayed-runners';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const textOf = (v: unknown): string | undefined =>
  typeof v === 'string' && v !== '' ? v : typeof v === 'number' ? String(v) : undefined;
const finite = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export type MarketViewKind = 'ladder' | 'grid';

/** The window's layout: "grid" only when stored so; anything else is the ladders strip. */
export function marketViewKind(settings: unknown): MarketViewKind {
  return fieldsOf(fieldsOf(settings)?.global)?.defaultMarketView === 'grid' ? 'grid' : 'ladder';
}

export interface MarketGridRow {
  selectionId: string;
  name: string;
  /** Prices as the book gives them (for a driver of the page), and their texts in the display type. */
  back: number | null;
  lay: number | null;
  last: number | null;
  backText: string;
  layText: string;
  lastText: string;
  /** The runner's profit if it wins, rounded to cents; 0 without a position. */
  pnl: number;
}

const priceText = (price: number | null, displayType: string): string =>
  price === null ? '–' : (displayOddsWithType(price, displayType) ?? String(price));

/** A price the book can hold: strictly between 0 and 1. */
const bookPrice = (v: unknown): number | null => {
  const n = finite(v);
  return n !== undefined && n > 0 && n < 1 ? n : null;
};

/** How many lines the grid has for the market: its runners with an id. */
export function marketGridRowCount(market: unknown): number {
  const runners = fieldsOf(market)?.runners;
  return Array.isArray(runners) ? runners.filter((r) => fieldsOf(r) !== null && runnerIdOf(r) !== '').length : 0;
}

/** One line per runner with an id, in the market's own order. */
export function marketGridRows(
  market: unknown,
  marketPnL: Readonly<Record<string, unknown>> | null | undefined,
  displayType: string,
): MarketGridRow[] {
  const runners = fieldsOf(market)?.runners;
  if (!Array.isArray(runners)) return [];
  const rows: MarketGridRow[] = [];
  for (const runner of runners) {
    const r = fieldsOf(runner);
    const selectionId = runnerIdOf(runner);
    if (!r || selectionId === '') continue;
    const back = bookPrice(bestBackPrice(r as RunnerPrices));
    const lay = bookPrice(bestLayPrice(r as RunnerPrices));
    const last = bookPrice(r.lastPriceTraded);
    const pnl = finite(marketPnL?.[selectionId]) ?? 0;
    rows.push({
      selectionId,
      name: textOf(r.runnerName) ?? textOf(r.name) ?? selectionId,
      back,
      lay,
      last,
      backText: priceText(back, displayType),
      layText: priceText(lay, displayType),
      lastText: priceText(last, displayType),
      pnl: Math.round(pnl * 100) / 100,
    });
  }
  return rows;
}

/** Two row lists draw alike: the grid renders again only when one differs. */
export function gridRowsEqual(a: readonly MarketGridRow[], b: readonly MarketGridRow[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  return a.every((row, i) => {
    const other = b[i]!;
    return (
      row.selectionId === other.selectionId &&
      row.name === other.name &&
      row.backText === other.backText &&
      row.layText === other.layText &&
      row.lastText === other.lastText &&
      row.back === other.back &&
      row.lay === other.lay &&
      row.last === other.last &&
      row.pnl === other.pnl
    );
  });
}

export const GRID_ROW_HEIGHT = 22;
/** The share of the window's height the grid may take before it scrolls: the ladders keep the rest. */
export const GRID_HEIGHT_SHARE = 0.35;

/** The grid's height in CSS px: its header and rows, at most its share of the window (never below one row). */
export function marketGridHeight(rowCount: number, innerHeight: number): number {
  const wanted = GRID_ROW_HEIGHT * (1 + Math.max(0, Math.floor(rowCount)));
  const cap = Math.max(2 * GRID_ROW_HEIGHT, Math.floor(Math.max(0, innerHeight) * GRID_HEIGHT_SHARE));
  return Math.min(wanted, cap);
}
