// A runner's live price for the matrix, read from the active-markets map: the
// middle of the best back and lay when both are quoted, else the one side,
// else the last trade; on a 0.005 grid so a quote's jitter does not refit
// the model on every message.

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

const id = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** A store field as a number; anything non-numeric reads 0. */
const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : 0;
  return Number.isFinite(n) ? n : 0;
};

/** The store key the matrix listens to for one runner. */
export const runnerStoreKey = (marketId: string, runnerId: string): string => `${marketId}::${runnerId}`;

/** The runner's record in a market record: by `runnerBySelectionId`, else by `selectionId` or `id`. */
export function findRunner(market: unknown, runnerId: string): Fields | null {
  const m = fieldsOf(market);
  if (!m || runnerId === '') return null;
  const byId = fieldsOf(fieldsOf(m.runnerBySelectionId)?.[runnerId]);
  if (byId) return byId;
  const list = Array.isArray(m.runners) ? m.runners : [];
  for (const r of list) {
    const f = fieldsOf(r);
    if (f && (id(f.selectionId) === runnerId || id(f.id) === runnerId)) return f;
  }
  return null;
}

const toGrid = (p: number): number => Math.round(p * 200) / 200;

/** A runner record's price: mid, one side, last traded, else 0; on the 0.005 grid. */
export function runnerLivePrice(runner: unknown): number {
  const r = fieldsOf(runner);
  if (!r) return 0;
  const back = num(r.bestBackBid);
  const lay = num(r.bestLayBid);
  const last = num(r.lastPriceTraded);
  const raw = back > 0 && lay > 0 ? (back + lay) / 2 : back > 0 ? back : lay > 0 ? lay : last > 0 ? last : 0;
  return toGrid(raw);
}

export type PricePair = readonly [number, number];

/**
 * The pair after a store change: the old one while the market is missing or
 * nothing changed (so a re-render sees the same object), else the new one.
 */
export function nextPricePair(
  previous: PricePair,
  snapshot: Readonly<Record<string, unknown>>,
  marketId: string,
  r1: string,
  r2: string,
): PricePair {
  const market = snapshot[marketId];
  if (!fieldsOf(market)) return previous;
  const a = runnerLivePrice(findRunner(market, r1));
  const b = runnerLivePrice(findRunner(market, r2));
  return a === previous[0] && b === previous[1] ? previous : [a, b];
}

export interface PriceAnswer {
  priceA: number;
  priceB: number;
}

/**
 * The prices of the host's `/price` answer in runner order, or null when it
 * has none: `found` false, or neither price above 0. The host may list the
 * players the other way round (`p1` is then runner 2).
 */
export function fallbackPrices(
  answer: unknown,
  r1Name: string,
  swapped: (r1Name: string, p1: unknown, p2: unknown) => boolean,
): PriceAnswer | null {
  const a = fieldsOf(answer);
  if (!a || a.found === false) return null;
  const priceA = Math.max(num(a.priceA), 0);
  const priceB = Math.max(num(a.priceB), 0);
  if (!(priceA > 0) && !(priceB > 0)) return null;
  return swapped(r1Name, a.p1, a.p2) ? { priceA: priceB, priceB: priceA } : { priceA, priceB };
}
