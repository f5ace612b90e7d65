// The bet service's own sentences: the minimum order and the share counts it
// reports.

/** A market's minimum order in shares: its own when it says, else 5. */
export const DEFAULT_MIN_ORDER_SHARES = 5;

export const INVALID_INSTRUCTIONS_TEXT = 'Invalid order instructions';
export const NOT_CONFIRMED_FALLBACK_TEXT = 'Not confirmed — check My Bets before retrying';
export const SIGNED_OUT_TEXT = 'Sign in to Ridivedaza to place or manage orders.';
export const LOADING_TEXT = 'Still loading — try again in a moment';

export function minimumOrderShares(market: { minOrderSize?: unknown } | null | undefined): number {
  const m = market?.minOrderSize;
  return typeof m === 'number' && Number.isFinite(m) ? m : DEFAULT_MIN_ORDER_SHARES;
}

/**
 * Dollars for m shares at a per-share value, rounded up to the cent. The
 * product is first cut to whole micro-dollars, so a price like 0.11, which
 * floating point holds a hair above its value, does not cost a cent more.
 */
function centsUp(shares: number, perShare: number): number {
  const micro = Math.round(shares * perShare * 1_000_000);
  return Math.ceil(micro / 10_000) / 100;
}

/** The sentence for an order below the market's minimum of m shares. */
export function minimumSizeSentence(m: number, price: unknown, typedPerShare?: unknown): string {
  const t = typeof typedPerShare === 'number' && Number.isFinite(typedPerShare) ? typedPerShare : 0;
  const p = typeof price === 'number' && Number.isFinite(price) ? price : 0;
  if (t > 0) return `Minimum order is $${centsUp(m, t).toFixed(2)} at this price`;
  if (p > 0) return `Minimum order is $${centsUp(m, p).toFixed(2)} at this price`;
  return `Minimum order size is ${m} contract${m === 1 ? '' : 's'}`;
}

/** Shares as a notice shows them: tiny counts to four places, others to two, no padding. */
export function shareText(shares: unknown): string {
  if (typeof shares !== 'number' || !Number.isFinite(shares) || shares === 0) return '0';
  if (Math.abs(shares) < 0.01) return String(Number(shares.toFixed(4)));
  return String(Math.round(shares * 100) / 100);
}
