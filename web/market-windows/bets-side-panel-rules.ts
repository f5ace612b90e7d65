// What the bets panel beside a market window's ladders lists: its options
// (merged and stored only when something really changed), the unmatched and
// matched lists as they show, and the reason a window with live exposure
// asks before it closes.

import type { BetRecord } from '../bets/bet-record';
import { cleanBetList, sortForDisplay } from '../bets/bet-list';
import {
  filterBetsList,
  normaliseBetsListOptions,
  openRunnerIds,
  type BetsListOptions,
  type ListRunner,
} from '../ladder/bets-list';

/** The options after `change`, and whether any member differs from `current` (columns compared as one text). */
export function mergedBetsListOptions(
  current: BetsListOptions,
  change: Partial<BetsListOptions>,
): { options: BetsListOptions; changed: boolean } {
  const options = normaliseBetsListOptions({ ...current, ...change });
  const changed =
    options.notHedged !== current.notHedged ||
    options.groupByRunner !== current.groupByRunner ||
    options.hideMerges !== current.hideMerges ||
    options.columns.join(',') !== current.columns.join(',');
  return { options: changed ? options : current, changed };
}

/** One record per order, newest first (ties by id). */
export const shownBets = (bets: readonly BetRecord[]): BetRecord[] => sortForDisplay(cleanBetList(bets));

const part = (v: unknown): string => (v === undefined || v === null ? '' : String(v));

/** Changes exactly when an id, a size, a price, a date or a label the lists draw changes. */
export const betsFingerprint = (bets: readonly BetRecord[]): string =>
  bets
    .map((b) =>
      [
        b.betId ?? b.orderId ?? b.id ?? b.tradeId,
        b.size,
        b.sizeRemaining,
        b.sizeMatched,
        b.price,
        b.avgPriceMatched,
        b._displayPrice,
        b.placedDate,
        b._placedDate,
        b.side,
        b.rawSide,
        b.runnerName,
        b.type,
        b._source,
        b._lifecycleStatus,
      ]
        .map(part)
        .join(','),
    )
    .join('|');

export type MatchedEmpty = 'none' | 'noneMatch' | null;

/** The matched bets the options keep, and which empty text shows when none is kept. */
export function shownMatchedBets(
  bets: readonly BetRecord[],
  runners: readonly ListRunner[],
  options: Pick<BetsListOptions, 'notHedged' | 'hideMerges'>,
): { bets: BetRecord[]; empty: MatchedEmpty } {
  const all = shownBets(bets);
  if (all.length === 0) return { bets: all, empty: 'none' };
  const kept = filterBetsList(all, { ...options, openRunnerIds: openRunnerIds(runners) });
  return { bets: kept, empty: kept.length === 0 ? 'noneMatch' : null };
}

export type SectionId = 'unmatched' | 'matched';
export const SECTION_IDS: readonly SectionId[] = Object.freeze(['unmatched', 'matched']);

// ---- close warning ----------------------------------------------------------

export type CloseWarningReason = 'both' | 'position' | 'orders' | null;

export interface CloseWarningCounts {
  shares: number;
  orders: number;
  reason: CloseWarningReason;
}

type Fields = Record<string, unknown>;
const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const positive = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

export const WARN_AT_SHARES = 5;

/** Shares held across the market's runners and its resting orders with something left to fill. */
export function closeWarningReason(market: unknown): CloseWarningCounts {
  let shares = 0;
  let orders = 0;
  for (const runner of listOf(fieldsOf(market)?.runners).map(fieldsOf)) {
    const inventory = fieldsOf(runner?.runnerInventory);
    shares += positive(inventory?.yesShares) + positive(inventory?.noShares);
    for (const order of listOf(fieldsOf(runner?.activeOrders)?.unmatched).map(fieldsOf)) {
      const left = Number(order?.sizeRemaining ?? order?.size);
      if (Number.isFinite(left) && left > 0) orders += 1;
    }
  }
  const holds = shares >= WARN_AT_SHARES;
  const reason: CloseWarningReason = holds && orders > 0 ? 'both' : holds ? 'position' : orders > 0 ? 'orders' : null;
  return { shares, orders, reason };
}

/** Shares as the warning shows them: at most 2 decimals, no trailing zeros, "0" when not positive. */
export function sharesText(value: unknown): string {
  const n = Number(value);
  if (!Number.isFinite(n) || n <= 0) return '0';
  return String(Math.round(n * 100) / 100);
}
