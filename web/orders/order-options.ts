// The two facts about a token that must be right before an order is signed:
// its price increment and whether it trades on the neg-risk exchange. Both
// are read through the CLOB client with short time-outs and careful
// fallbacks; a wrong tick on a sub-cent price would sign a wrong price, so
// only cent prices may go ahead on an assumed tick.

import { roundTo, toNumber } from '../ladder/tick-basics';
import {
  costOfShares,
  microOfUsd,
  usdOfMicro,
  type MicroUsd,
  type Shares,
  type TokenPrice,
  type Usd,
} from '../money/units';
import { TimeoutError, withTimeout } from './with-timeout';

export const SUPPORTED_TICK_SIZES: readonly string[] = Object.freeze([
  '0.1',
  '0.01',
  '0.005',
  '0.0025',
  '0.001',
  '0.0001',
]);
export const FALLBACK_TICK = '0.01';
export const OPTION_READ_TIMEOUT_MS = 4000;

/** The part of the CLOB client this layer reads, writes and cleans. */
export interface OrderOptionsClient {
  getTickSize(tokenId: string): Promise<unknown>;
  getNegRisk(tokenId: string): Promise<unknown>;
  tickSizes: Record<string, unknown>;
  negRisk: Record<string, unknown>;
}

export interface ResolvedOrderOptions {
  tickSize: string;
  negRisk: boolean | undefined;
  tickSizeAssumed: boolean;
}

export interface OrderOptionsError extends Error {
  isTickSizeUnavailable?: true;
  isInvalidNegRiskShape?: true;
}

export const TRY_AGAIN_TEXT = 'Not placed — try again in a moment';
export const TICK_UNAVAILABLE_TEXT =
  "Couldn't confirm this market's price increment, so nothing was placed. Please try again in a moment.";

const unsupportedTickText = (tick: string | undefined): string =>
  `Unsupported market tick size (${tick ?? 'unknown'}) for this order. Update the Ridivedaza order client.`;

const QUOTIENT_TOLERANCE = 0.000001;

function isMultipleOf(value: number, step: number): boolean {
  const quotient = value / step;
  return Math.abs(quotient - Math.round(quotient)) <= QUOTIENT_TOLERANCE;
}

export function isCentPrice(price: unknown): boolean {
  return typeof price === 'number' && Number.isFinite(price) && price > 0 && price < 1 && isMultipleOf(price, 0.01);
}

/**
 * A price that is not on the tick but is on one of the finer grids the
 * exchange uses: a sign that the cached tick is out of date.
 */
export function isOffTick(price: unknown, tick: unknown): boolean {
  const step = toNumber(tick);
  if (typeof price !== 'number' || !(price > 0 && price < 1) || !(step > 0) || !Number.isFinite(step)) return false;
  if (isMultipleOf(price, step)) return false;
  return isMultipleOf(price, 0.001) || isMultipleOf(price, 0.0025);
}

/** A tick answer as text: a number in its shortest form, a text trimmed. */
function tickText(value: unknown): string | undefined {
  if (typeof value === 'number' && Number.isFinite(value) && value > 0) return String(value);
  if (typeof value === 'string' && value.trim() !== '') return value.trim();
  return undefined;
}

const tokenKey = (tokenId: unknown): string => String(tokenId ?? '').trim();

function cacheOf(client: unknown, name: 'tickSizes' | 'negRisk'): Record<string, unknown> | undefined {
  const cache = (client as Record<string, unknown> | null | undefined)?.[name];
  return typeof cache === 'object' && cache !== null ? (cache as Record<string, unknown>) : undefined;
}

// --- holds on assumed ticks -------------------------------------------------

interface TickHold {
  tickSize: string;
  holders: number;
}

const holds = new WeakMap<object, Map<string, TickHold>>();

function currentHold(client: object, token: string): TickHold | undefined {
  return holds.get(client)?.get(token);
}

/** The tick this layer itself put into the client's cache and that is still there. */
function heldTick(client: object, token: string): string | undefined {
  const hold = currentHold(client, token);
  return hold && cacheOf(client, 'tickSizes')?.[token] === hold.tickSize ? hold.tickSize : undefined;
}

/**
 * Writes an assumed tick into the client's cache, so the client signs with
 * it, and keeps it there while some order relies on it. The returned release
 * works once; the last release of the current record removes the tick again
 * unless something else has replaced it in the cache meanwhile.
 */
export function holdAssumedTick(client: object, tokenId: string, tick: string): () => void {
  const token = tokenKey(tokenId);
  let perToken = holds.get(client);
  if (!perToken) {
    perToken = new Map();
    holds.set(client, perToken);
  }
  let hold = perToken.get(token);
  if (!hold || hold.tickSize !== tick) {
    hold = { tickSize: tick, holders: 0 };
    perToken.set(token, hold);
  }
  hold.holders += 1;
  const cache = cacheOf(client, 'tickSizes');
  if (cache) cache[token] = tick;

  const record = hold;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    record.holders -= 1;
    if (record.holders > 0 || holds.get(client)?.get(token) !== record) return;
    holds.get(client)?.delete(token);
    const tickSizes = cacheOf(client, 'tickSizes');
    if (tickSizes && tickSizes[token] === record.tickSize) delete tickSizes[token];
  };
}

/** Forgets the token's tick entirely: the client's cache entry and this layer's hold. */
export function dropTick(client: object, tokenId: string): void {
  const token = tokenKey(tokenId);
  const tickSizes = cacheOf(client, 'tickSizes');
  if (tickSizes) delete tickSizes[token];
  holds.get(client)?.delete(token);
}

// --- resolution -------------------------------------------------------------

type Read = { ok: true; value: unknown } | { ok: false; error: unknown };

/**
 * Starts a read raced against its time-out. `check` sees the answer whenever
 * it comes, even after the wait ended, so a wrong shape never stays cached.
 * `stop` ends the wait early (and so its timer) when the resolution gives up
 * before it needs the answer.
 */
function startRead(
  read: () => Promise<unknown>,
  label: string,
  check: (value: unknown) => void,
): { result: Promise<Read>; stop: () => void } {
  let stop = (): void => {};
  const stopped = new Promise<Read>((resolve) => {
    stop = () => resolve({ ok: false, error: new Error('not needed') });
  });
  let request: Promise<unknown>;
  try {
    request = Promise.resolve(read());
  } catch (error) {
    request = Promise.reject(error);
  }
  const answered = request.then(
    (value): Read => {
      check(value);
      return { ok: true, value };
    },
    (error: unknown): Read => ({ ok: false, error }),
  );
  const result = withTimeout(Promise.race([answered, stopped]), OPTION_READ_TIMEOUT_MS, label).catch(
    (error: unknown): Read => ({ ok: false, error }),
  );
  return { result, stop };
}

function dropFromCache(client: unknown, name: 'tickSizes' | 'negRisk', token: string): void {
  const cache = cacheOf(client, name);
  if (cache) delete cache[token];
}

function refusal(message: string, flags: Partial<OrderOptionsError>, cause?: unknown): OrderOptionsError {
  const error: OrderOptionsError = cause === undefined ? new Error(message) : new Error(message, { cause });
  return Object.assign(error, flags);
}

const isTimeout = (error: unknown): boolean => error instanceof TimeoutError;

function asTryAgain(error: TimeoutError): TimeoutError {
  error.message = TRY_AGAIN_TEXT;
  return error;
}

export interface ResolveOrderOptionsInput {
  client: OrderOptionsClient;
  tokenId: string;
  tickSize?: unknown;
  negRisk?: unknown;
  knownNegRisk?: unknown;
  /** The price the order is signed at: its token's own price. */
  price: TokenPrice;
}

export async function resolveOrderOptions({
  client,
  tokenId,
  tickSize,
  negRisk,
  knownNegRisk,
  price,
}: ResolveOrderOptionsInput): Promise<ResolvedOrderOptions> {
  const token = tokenKey(tokenId);
  const cent = isCentPrice(price);
  let tick = tickText(typeof tickSize === 'number' ? tickSize : typeof tickSize === 'string' ? tickSize : undefined);
  let assumed = false;

  // Started first so that it runs alongside the tick read.
  const negRiskRead =
    typeof negRisk === 'boolean'
      ? undefined
      : startRead(
          () => client.getNegRisk(token),
          'neg-risk fetch',
          (value) => typeof value !== 'boolean' && dropFromCache(client, 'negRisk', token),
        );

  try {
    if (tick === undefined) {
      const held = heldTick(client, token);
      if (held !== undefined) {
        if (!cent) throw refusal(TICK_UNAVAILABLE_TEXT, { isTickSizeUnavailable: true });
        tick = held;
        assumed = true;
      }
    }

    if (tick === undefined) {
      const read = await startRead(
        () => client.getTickSize(token),
        'tick-size fetch',
        (value) => tickText(value) === undefined && dropFromCache(client, 'tickSizes', token),
      ).result;
      if (read.ok) {
        tick = tickText(read.value);
      } else if (cent) {
        tick = FALLBACK_TICK;
        assumed = true;
      } else if (isTimeout(read.error)) {
        throw asTryAgain(read.error as TimeoutError);
      } else {
        throw refusal(TICK_UNAVAILABLE_TEXT, { isTickSizeUnavailable: true }, read.error);
      }
    }

    if (!SUPPORTED_TICK_SIZES.includes(tick ?? '')) {
      if (!cent) throw refusal(unsupportedTickText(tick), {});
      tick = FALLBACK_TICK;
    }
  } catch (error) {
    negRiskRead?.stop();
    throw error;
  }

  let resolvedNegRisk: boolean | undefined;
  if (negRiskRead === undefined) {
    resolvedNegRisk = negRisk as boolean;
  } else {
    const read = await negRiskRead.result;
    if (read.ok && typeof read.value === 'boolean') {
      resolvedNegRisk = read.value;
    } else {
      const fallible = !read.ok && isTimeout(read.error);
      const wrongShape = read.ok;
      if ((fallible || wrongShape) && typeof knownNegRisk === 'boolean') {
        resolvedNegRisk = knownNegRisk;
      } else if (wrongShape) {
        throw refusal(TRY_AGAIN_TEXT, { isInvalidNegRiskShape: true });
      } else if (fallible) {
        throw asTryAgain((read as { error: TimeoutError }).error);
      } else {
        throw (read as { error: unknown }).error;
      }
    }
  }

  return { tickSize: tick as string, negRisk: resolvedNegRisk, tickSizeAssumed: assumed };
}

// --- market orders and repeated clicks --------------------------------------

const MICRO_PER_CENT = 10_000;

/**
 * Dollars for a market buy of `size` shares at a token price: a stake within
 * 100 micro-dollars above a cent rounds down to that cent, and the smallest
 * amount is one cent.
 */
export function marketOrderAmount({ size, price }: { size: unknown; price: unknown }): Usd | undefined {
  const shares = toNumber(size) as Shares;
  const at = toNumber(price) as TokenPrice;
  if (!(shares > 0) || !(at > 0) || !Number.isFinite(shares * at)) return undefined;
  const micro = microOfUsd(costOfShares(shares, at));
  const cents = Math.max(1, Math.ceil((micro - 100) / MICRO_PER_CENT));
  return usdOfMicro((cents * MICRO_PER_CENT) as MicroUsd);
}

export const isMarketOrderType = (orderType: unknown): boolean => {
  const type = typeof orderType === 'string' ? orderType.toUpperCase() : '';
  return type === 'FOK' || type === 'FAK';
};

export interface MarketOrderArguments {
  tokenID: string;
  side: 'BUY';
  price: TokenPrice;
  amount: Usd;
  orderType: string;
}

const decimalsOfTickText = (tick: string): number => {
  const point = tick.indexOf('.');
  return point < 0 ? 0 : tick.length - point - 1;
};

/** A BUY with a fill-or-kill or fill-and-kill type goes out as a market order by dollar amount. */
export function marketOrderArguments({
  order,
  tickSize,
  orderType,
}: {
  order: { tokenID?: unknown; side?: unknown; price?: unknown; size?: unknown };
  tickSize: string;
  orderType: unknown;
}): MarketOrderArguments | undefined {
  const side = typeof order?.side === 'string' ? order.side.toUpperCase() : '';
  if (side !== 'BUY' || !isMarketOrderType(orderType)) return undefined;
  // An order's price is its token's price, on the tick's decimals.
  const price = roundTo(toNumber(order.price), decimalsOfTickText(tickText(tickSize) ?? FALLBACK_TICK)) as TokenPrice;
  const amount = marketOrderAmount({ size: order.size, price });
  if (amount === undefined) return undefined;
  return { tokenID: tokenKey(order.tokenID), side: 'BUY', price, amount, orderType: String(orderType).toUpperCase() };
}

const numberOrNull = (value: unknown): number | null => {
  const n = toNumber(value);
  return Number.isFinite(n) ? n : null;
};

const textOrNull = (value: unknown): string | null => {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
};

export interface DedupeInput {
  tokenId?: unknown;
  side?: unknown;
  price?: unknown;
  size?: unknown;
  orderType?: unknown;
  tickSize?: unknown;
  negRisk?: unknown;
  expiration?: unknown;
}

/** Two clicks that describe the same order give the same key. */
export function orderDedupeKey({
  tokenId,
  side,
  price,
  size,
  orderType,
  tickSize,
  negRisk,
  expiration,
}: DedupeInput): string {
  return JSON.stringify({
    tokenId: tokenId === undefined || tokenId === null ? '' : String(tokenId),
    side: typeof side === 'string' ? side.toUpperCase() : '',
    price: numberOrNull(price),
    size: numberOrNull(size),
    orderType: typeof orderType === 'string' && orderType.trim() !== '' ? orderType.trim().toUpperCase() : 'GTC',
    tickSize: textOrNull(tickSize),
    negRisk: typeof negRisk === 'boolean' ? negRisk : null,
    expiration: typeof expiration === 'number' || typeof expiration === 'string' ? expiration : null,
  });
}

// --- a price off the tick ----------------------------------------------------

export const OFF_TICK_TEXT = "Not placed — price not on this market's steps";

export interface OffTickError extends Error {
  isOffTick: true;
}

export interface OffTickInput extends Omit<ResolveOrderOptionsInput, 'tickSize'> {
  options: ResolvedOrderOptions;
  /** The release of the hold the order has on its assumed tick, if any. */
  release: (() => void) | undefined;
}

/**
 * A price on a finer grid than the cached tick says the market's tick may
 * have changed: the tick is read once more. The caller keeps the returned
 * release (the old hold is gone) and releases it when the order ends.
 */
export async function refreshOffTick({
  options,
  release,
  ...input
}: OffTickInput): Promise<{ options: ResolvedOrderOptions; release: (() => void) | undefined }> {
  if (!isOffTick(input.price, options.tickSize)) return { options, release };
  dropTick(input.client, input.tokenId);
  release?.();
  const fresh = await resolveOrderOptions(input);
  const held = fresh.tickSizeAssumed ? holdAssumedTick(input.client, input.tokenId, fresh.tickSize) : undefined;
  if (isOffTick(input.price, fresh.tickSize)) {
    held?.();
    throw Object.assign(new Error(OFF_TICK_TEXT), { isOffTick: true as const });
  }
  return { options: fresh, release: held };
}
