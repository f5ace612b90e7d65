// The last traded price, volume and price history of a runner, and the
// ladder index the view scrolls to.

import { finite, listOf, type Fields, type RunnerTicksModel } from './shared';

export const HISTORY_LIMIT = 50;

export type ChangeKind = 'stream' | 'data' | 'create';

export interface LastTraded {
  rawPrice: number | undefined;
  volume: unknown;
  history: readonly number[];
}

const truthy = (value: unknown) =>
  value !== undefined && value !== null && value !== 0 && value !== '' && value !== false;

export function lastTradedOf(kind: ChangeKind, change: Fields, runner: Fields | null): LastTraded {
  const previous = finite(runner?.rawLastPriceTraded);
  let rawPrice: number | undefined;
  let volume: unknown;
  let newest: number | undefined;
  if (kind === 'create') {
    rawPrice = finite(change.ltp) ?? finite(change.rawLastPriceTraded) ?? finite(change.lastPriceTraded);
    volume = change.tv ?? change.totalMatched;
    newest = rawPrice;
  } else if (kind === 'stream') {
    rawPrice = finite(change.ltp) ?? previous;
    volume = truthy(change.tv) ? change.tv : runner?.totalMatched;
    newest = finite(change.ltp) ?? previous;
  } else {
    rawPrice = finite(change.rawLastPriceTraded) ?? finite(change.lastPriceTraded) ?? previous;
    volume = truthy(change.totalMatched) ? change.totalMatched : runner?.totalMatched;
    newest = finite(change.lastPriceTraded) ?? previous;
  }
  const old = listOf(kind === 'create' ? change.rawLastTradedHistory : runner?.rawLastTradedHistory) as number[];
  const history =
    newest !== undefined && newest !== 0 && newest !== old[0] ? [newest, ...old].slice(0, HISTORY_LIMIT) : old;
  return { rawPrice, volume, history };
}

function nearestIndex(list: readonly number[], target: number): number {
  let best = -1;
  let distance = Infinity;
  list.forEach((price, index) => {
    const d = Math.abs(price - target);
    if (d < distance) {
      distance = d;
      best = index;
    }
  });
  return best;
}

/** The exchange-ladder index of the last price, else of the middle of the best prices, else among the state's prices. */
export function findLastTradedPrice(ticks: RunnerTicksModel, runner: Fields | null, reverse = false): number {
  const ladder = (reverse ? ticks.reverse : ticks.default) as readonly number[];
  const last = finite(runner?.lastPriceTraded);
  if (last !== undefined) {
    const at = ladder.indexOf(last);
    if (at >= 0) return at;
  }
  const best = (runner?.best ?? {}) as Fields;
  const highest = (runner?.highest ?? {}) as Fields;
  const lowest = (runner?.lowest ?? {}) as Fields;
  const lay = finite(best.lay) ?? finite(highest.lay);
  const back = finite(best.back) ?? finite(lowest.back);
  const middle = lay !== undefined && back !== undefined ? (lay + back) / 2 : undefined;
  const [low, high] = [Math.min(...ladder), Math.max(...ladder)];
  // Only prices of the exchange ladder's range have a nearest tick there.
  if (middle !== undefined && middle >= low && middle <= high) return nearestIndex(ladder, middle);
  const target = last ?? middle;
  if (target === undefined) return -1;
  const prices = Object.keys((runner?.state ?? {}) as object)
    .map(Number)
    .filter(Number.isFinite)
    .sort((a, b) => (reverse ? b - a : a - b));
  return prices.length === 0 ? -1 : nearestIndex(prices, target);
}
