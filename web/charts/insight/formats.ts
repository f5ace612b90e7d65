// How the insight window writes money, shares, trade counts and values.

const MINUS = '\u2212';
export const MISSING = '\u2014';

const known = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v);
const grouped = (v: number) => Math.round(v).toLocaleString('en-US');

function signed(text: string, negative: boolean, plus: boolean): string {
  if (text === '$0') return text;
  if (negative) return `${MINUS}${text}`;
  return plus ? `+${text}` : text;
}

/** "$1.25M", "$12.5K", "$640"; `plus` marks a positive P&L. */
export function shortMoney(v: number | null | undefined, plus = false): string {
  if (!known(v)) return MISSING;
  const a = Math.abs(v);
  const text =
    a >= 1e6 ? `$${(a / 1e6).toFixed(2)}M` : a >= 1_000 ? `$${(a / 1_000).toFixed(1)}K` : `$${Math.round(a)}`;
  return signed(text, v < 0, plus && v > 0);
}

/** "$12,345", with the sign of a negative amount. */
export function fullMoney(v: number | null | undefined): string {
  if (!known(v)) return MISSING;
  return signed(`$${grouped(Math.abs(v))}`, v < 0 && Math.round(v) !== 0, false);
}

export function sharesText(v: number | null | undefined): string {
  if (!known(v)) return MISSING;
  const a = Math.abs(v);
  const sign = v < 0 ? MINUS : '';
  if (a >= 1e6) return `${sign}${(a / 1e6).toFixed(2)}M`;
  if (a >= 10_000) return `${sign}${Math.round(a / 1_000)}K`;
  if (a >= 1_000) return `${sign}${(a / 1_000).toFixed(1)}K`;
  return `${sign}${Math.round(a)}`;
}

export function tradeCountText(v: number | null | undefined): string {
  if (!known(v)) return MISSING;
  if (v >= 1e6) return `${(v / 1e6).toFixed(1)}M`;
  if (v >= 10_000) return `${(v / 1_000).toFixed(1)}K`;
  return grouped(v);
}

/** A position's worth: "$1.2M", "$150k", "$4.5k", "$80". */
export function positionValue(v: number | null | undefined): string {
  if (!known(v)) return MISSING;
  const a = Math.abs(v);
  const text =
    a >= 1e6
      ? `$${(a / 1e6).toFixed(1)}M`
      : a >= 100_000
        ? `$${Math.round(a / 1_000)}k`
        : a >= 1_000
          ? `$${(a / 1_000).toFixed(1)}k`
          : `$${Math.round(a)}`;
  return signed(text, v < 0, false);
}

/** Decimal odds of a price: 1/p for back, 1/(1 − p) for lay. */
export function oddsText(price: number | null | undefined, lay = false): string {
  if (!known(price)) return MISSING;
  const p = lay ? 1 - price : price;
  return p > 0 && p <= 1 ? (1 / p).toFixed(2) : MISSING;
}

export function centsText(price: number | null | undefined): string {
  return known(price) ? `${(price * 100).toFixed(1)}\u00a2` : MISSING;
}
