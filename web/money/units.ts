// The units money is counted in, as types the compiler checks. Every value
// here is a plain number at run time (stored records and wire texts keep
// their number forms); the brand only stops one unit from being passed where
// another is meant.
//
// - TokenPrice: the price of an outcome token itself, 0..1 dollars a share.
// - DisplayPrice: the price the ladder shows for a route: the token price on
//   the back ("yes") route, 1 - the token price on the lay ("no") route.
// - Odds: decimal odds (1.01..1000) of the decimal-odds ladder.
// - Shares: a count of outcome tokens; each pays one dollar if it wins.
// - Usd: dollars (stakes, costs, fees, P&L, balances).
// - MicroUsd: whole millionths of a dollar, the base units of the exchange.
//
// What the exchange sends: balance and allowance texts carry base units as
// integer texts ("5000000" is five dollars); order books, trades and
// positions carry decimal texts ("0.52", "12.5").
//
// A value gets its unit where it is read (the parsers below) or where a unit
// rule makes it (shares x token price, dollars / token price, the route
// conversions). Record shapes that mirror storage or the wire (bet records,
// ledger entries, display intents, REST positions) keep plain numbers; the
// function that reads one of their fields gives it its unit. Arithmetic on a branded value gives a plain number: anything
// without a unit rule unwraps explicitly and must be given its unit again by
// the code that owns the computation.

declare const unitBrand: unique symbol;
type Unit<Name extends string> = number & { readonly [unitBrand]: Name };

export type TokenPrice = Unit<'TokenPrice'>;
export type DisplayPrice = Unit<'DisplayPrice'>;
export type Odds = Unit<'Odds'>;
export type Shares = Unit<'Shares'>;
export type Usd = Unit<'Usd'>;
export type MicroUsd = Unit<'MicroUsd'>;

export type MoneyUnit = TokenPrice | DisplayPrice | Odds | Shares | Usd | MicroUsd;

export type RouteType = 'yes_token' | 'no_token';

const MILLION = 1_000_000;

// ---- prices -----------------------------------------------------------------

/** A token price from a raw one: <= 0 reads as 0.001, >= 1 as 0.999, otherwise rounded to 4 decimals. */
export function clampProbability4(price: number): TokenPrice {
  if (price <= 0) return 0.001 as TokenPrice;
  if (price >= 1) return 0.999 as TokenPrice;
  return (Math.round(price * 10_000) / 10_000) as TokenPrice;
}

const clampMilli = (p: number) => Math.min(Math.max(p, 0.001), 0.999);

/** A raw token price held to 0.001..0.999 (a price outside the book reads as its nearest end). */
export const clampTokenPrice = (price: number): TokenPrice => clampMilli(price) as TokenPrice;

/** A raw probability price of a ladder row held to 0.001..0.999. */
export const clampDisplayPrice = (price: number): DisplayPrice => clampMilli(price) as DisplayPrice;

// The lay route holds the complementary token: its price is 1 - p, computed
// in millionths so the result carries no binary noise. The same step turns a
// token price back into the price its route shows.
const complementOnRoute = (price: number, routeType: RouteType): number => {
  const p = clampMilli(price);
  return routeType === 'no_token' ? (MILLION - Math.round(p * MILLION)) / MILLION : p;
};

/** The token price behind a route's display price (clamped to 0.001..0.999). */
export function tokenPriceOfDisplay(displayPrice: DisplayPrice, routeType: RouteType): TokenPrice {
  return complementOnRoute(displayPrice, routeType) as TokenPrice;
}

/** The display price a route shows for a token price (clamped to 0.001..0.999). */
export function displayPriceOfToken(tokenPrice: TokenPrice, routeType: RouteType): DisplayPrice {
  return complementOnRoute(tokenPrice, routeType) as DisplayPrice;
}

// ---- shares and dollars -----------------------------------------------------

/** Shares that a stake buys at a token price, never falling short of the stake. */
export function sharesForStake(stake: Usd, price: TokenPrice): Shares | null {
  if (!(stake > 0) || !(price > 0)) return null;
  let shares = Math.round((stake / price) * 10_000) / 10_000;
  if (shares * price + 0.00000001 < stake) shares = (Math.floor((stake / price) * 10_000) + 1) / 10_000;
  return shares as Shares;
}

/** What shares cost (or pay out when sold) at a token price. */
export const costOfShares = (shares: Shares, price: TokenPrice): Usd => (shares * price) as Usd;

/** Shares that dollars buy at a token price, unrounded (sharesForStake rounds an order's size). */
export const sharesOfCost = (usd: Usd, price: TokenPrice): Shares => (usd / price) as Shares;

/** Base units of a dollar amount, to the nearest millionth. */
export const microOfUsd = (usd: Usd): MicroUsd => Math.round(usd * MILLION) as MicroUsd;

/** Dollars of an amount in base units. */
export const usdOfMicro = (micro: MicroUsd): Usd => (micro / MILLION) as Usd;

// ---- rounding that keeps the unit ------------------------------------------

/**
 * Floors to `decimals` on integers: the value is first rounded to millionths
 * (or thousandths of the last place at 6+ decimals), so 4.35 stays 4.35 where
 * a plain floor of 4.35 x 100 gives 434.
 */
export function floorToDecimals<T extends number>(value: T, decimals: number): T {
  if (!Number.isFinite(value)) return value;
  if (decimals < 6) {
    const micros = Math.round(value * MILLION);
    const step = 10 ** (6 - decimals);
    return ((Math.floor(micros / step) * step) / MILLION) as T;
  }
  const scale = 10 ** decimals;
  return (Math.floor(Math.round(value * scale * 1000) / 1000) / scale) as T;
}

/** A dollar amount with more than 2 decimals is floored to cents. */
export function cutToCents(value: Usd): Usd {
  return Math.round(value * 100) / 100 === value ? value : floorToDecimals(value, 2);
}

// ---- amounts from the exchange ----------------------------------------------

const DIGITS = /^([+-]?)(\d+)$/;
const DECIMAL = /^[+-]?(\d+\.\d*|\.\d+)$/;

// Integer texts are always base units (millionths), whatever their length: a
// short text such as "500000" is half a unit, never half a million. Decimal
// texts and numbers are already whole units.
function readExchangeAmount(value: unknown): number | null {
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

/** Dollars from an exchange balance amount; null when it is no number. */
export const parseMicroAmount = (value: unknown): Usd | null => readExchangeAmount(value) as Usd | null;

/** Held shares from a balance answer; the same reading as balances. */
export const parseShareAmount = (value: unknown): Shares | null => readExchangeAmount(value) as Shares | null;
