// Amounts worked out the slow, exact way: decimal texts to base units
// (millionths) in BigInt, as the wire contract writes balances and order
// amounts. Tests compare the code's figures with these to the unit; nothing
// here imports the code under test.

export const UNIT = 1_000_000n;
const DECIMAL = /^(\d+)(?:\.(\d{0,6}))?$/;

/** Base units of a decimal text with at most six decimals ("12.347" → 12347000n). */
export function units(text: string): bigint {
  const match = DECIMAL.exec(text.trim());
  if (!match) throw new Error(`not a decimal of at most six places: ${text}`);
  const [, whole = '0', fraction = ''] = match;
  return BigInt(whole) * UNIT + BigInt(fraction.padEnd(6, '0'));
}

/** Base units of a number as the code holds it, for comparing with the figures here. */
export const unitsOfNumber = (value: number): bigint => BigInt(Math.round(value * 1_000_000));

/** a × b of two unit amounts, floored to a unit. */
export const times = (a: bigint, b: bigint): bigint => (a * b) / UNIT;

/** a × b rounded half up to a unit. */
export const timesRounded = (a: bigint, b: bigint): bigint => (a * b + UNIT / 2n) / UNIT;

/** An amount cut (never rounded) to whole cents. */
export const cutToCents = (amount: bigint): bigint => (amount / 10_000n) * 10_000n;

/** The dollars of a limit buy of `size` shares at `price`. */
export const orderCost = (price: string, size: string): bigint => times(units(price), units(size));

/** The taker fee of a buy: size × rate × price × (1 − price), rounded half up to a unit. */
export function takerFee(size: string, rate: string, price: string): bigint {
  const p = units(price);
  const scaled = units(size) * units(rate) * p * (UNIT - p);
  const divisor = UNIT * UNIT * UNIT;
  return (scaled + divisor / 2n) / divisor;
}

/** Two decimals of a unit amount, as a refusal sentence writes it. */
export function centsText(amount: bigint): string {
  const cents = cutToCents(amount) / 10_000n;
  return `${cents / 100n}.${String(cents % 100n).padStart(2, '0')}`;
}

/** A balance the exchange reports in whole base units ("12000000"). */
export function baseUnits(text: string): bigint {
  if (!/^\d+$/.test(text.trim())) throw new Error(`not a count of base units: ${text}`);
  return BigInt(text.trim());
}

/**
 * What a wallet holds when the market settles, per outcome: its shares of the
 * winning token (a dollar each) plus its collateral, in base units.
 */
export function outcomePayouts(balances: { yes: string; no: string; collateral: string }): {
  yesWins: bigint;
  noWins: bigint;
} {
  const collateral = baseUnits(balances.collateral);
  return { yesWins: baseUnits(balances.yes) + collateral, noWins: baseUnits(balances.no) + collateral };
}
