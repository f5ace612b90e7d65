// Balance and share amounts as the exchange reports them. Integer texts are
// always base units (millionths), whatever their length: a short text such as
// "500000" is half a dollar, never half a million.

const DIGITS = /^([+-]?)(\d+)$/;
const DECIMAL = /^[+-]?(\d+\.\d*|\.\d+)$/;

/** Dollars (or shares) from an exchange amount; null when it is no number. */
export function parseMicroAmount(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  const digits = DIGITS.exec(text);
  if (digits) {
    const [, sign, units] = digits as unknown as [string, string, string];
    const padded = units.padStart(7, '0');
    const whole = padded.slice(0, -6);
    const fraction = padded.slice(-6).replace(/0+$/, '');
    const amount = Number(fraction ? `${whole}.${fraction}` : whole);
    return sign === '-' && amount !== 0 ? -amount : amount;
  }
  if (DECIMAL.test(text)) return Number(text);
  if (text === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** Held shares from a balance answer; the same reading as balances. */
export const parseShareAmount = parseMicroAmount;
