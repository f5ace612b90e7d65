// How the My bets cards write money, prices and share counts. Money and
// shares follow the browser's own locale (not the interface language);
// prices always use a point.

const finite = (v: unknown): number | undefined => {
  if (v === null || v === undefined || v === '') return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
};

const usd = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const shares = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });

/** "$1,234.50"; with `sign`, "+" above 0 and "-" below it, even when the value rounds to zero. */
export function formatUsd(value: unknown, { sign = false }: { sign?: boolean } = {}): string {
  const n = finite(value);
  if (n === undefined) return '—';
  const mark = n < 0 ? '-' : sign && n > 0 ? '+' : '';
  return `${mark}$${usd.format(Math.abs(n))}`;
}

/** A probability as cents: 0.535 → "53.5¢". */
export function formatCents(price: unknown): string {
  const n = finite(price);
  return n === undefined ? '—' : `${(n * 100).toFixed(1)}¢`;
}

export function formatShares(count: unknown): string {
  const n = finite(count);
  return n === undefined ? '—' : shares.format(n);
}

export type Tone = 'positive' | 'negative' | 'neutral';

export function toneOf(value: unknown): Tone {
  const n = finite(value);
  return n === undefined || n === 0 ? 'neutral' : n > 0 ? 'positive' : 'negative';
}
