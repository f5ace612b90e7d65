// The rows of the price-target board: each listed coin with an event that
// has levels, its live price, and the nearest level on either side priced
// from the Yes token's quote.

import type { LatestPrices } from '../price-store';
import type { TokenQuote } from '../token-quotes';
import type { CryptoCoin, PeriodId } from '../catalogue';
import type { CoinEvents } from '../up-down/lookup';
import { quotedPrice } from '../up-down/price';
import { eventLevels, nearestLevels, outcomeYesPrice, type TargetLevel } from './levels';
import { coinsOfPeriod } from './read';

export interface TargetRow {
  coin: CryptoCoin;
  event: unknown;
  levels: TargetLevel[];
  live: number | null;
  above: TargetLevel | null;
  below: TargetLevel | null;
}

/** The coin's live price: its exchange price when it has one, else its oracle price. */
export function livePrice(coin: CryptoCoin, prices: LatestPrices): number | null {
  const value = prices[coin.exchange ?? coin.oracle]?.value;
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function targetRows(periodId: PeriodId, events: CoinEvents | null, prices: LatestPrices): TargetRow[] {
  if (!events) return [];
  const rows: TargetRow[] = [];
  for (const coin of coinsOfPeriod(periodId)) {
    const event = events[coin.id];
    if (event === undefined) continue;
    const levels = eventLevels(event);
    if (levels.length === 0) continue;
    const live = livePrice(coin, prices);
    rows.push({ coin, event, levels, live, ...nearestLevels(levels, live) });
  }
  return rows;
}

/** The Yes tokens of the levels the rows show. */
export const shownYesTokens = (rows: readonly TargetRow[]): string[] =>
  rows.flatMap((row) => [row.above?.yesToken, row.below?.yesToken]).filter((id): id is string => Boolean(id));

/** A level's Yes price, 0..1: its quote as on the up/down board, else the market's own. */
export const levelPrice = (level: TargetLevel, quote: TokenQuote | undefined): number | null =>
  quotedPrice(quote, () => outcomeYesPrice(level));
