// Turns a failed order request into one short user sentence, and tells a
// refused order apart from one whose answer may have been lost on the way.
// Pure: no state, no bridge.

import { isEdgePageText, readGatewayError } from '../session/gateway-errors';
import { toNumber } from '../ladder/tick-basics';
import type { Shares } from '../money/units';
import { CLOB_SETTINGS } from '../session/frontdoor/endpoints';

type Bag = Record<string, unknown>;

const asBag = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null ? (value as Bag) : undefined;

const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The text a failure is judged by: the error itself, its message, else its `error` text. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  const bag = asBag(error);
  if (!bag) return '';
  if (filled(bag.message)) return bag.message;
  if (filled(bag.error)) return bag.error;
  return '';
}

export function errorStatus(error: unknown): number | undefined {
  const status = asBag(error)?.status;
  return typeof status === 'number' && Number.isFinite(status) ? status : undefined;
}

export interface Classification {
  code: string;
  friendly: string;
  raw: string;
}

export interface StatusCodeEntry {
  readonly code: string;
  readonly patterns: readonly RegExp[];
  readonly status?: readonly number[];
  readonly matches?: (error: unknown, status: number | undefined, text: string) => boolean;
  readonly friendly: string;
}

export const EDGE_BLOCKED: Readonly<Classification> & { readonly patterns: readonly RegExp[] } = Object.freeze({
  code: 'EDGE_BLOCKED',
  friendly: 'Order blocked — check My Bets before retrying',
  raw: '',
  patterns: Object.freeze([]) as readonly RegExp[],
});

const REGION_TEXT = 'This service is not available in your region.';
const CLOSE_ONLY = /trading restricted in your region/i;
const ZERO_SUM = String.raw`\s*0(?:\.0+)?(?:[,)\s]|$)`;

/** Texts that say the region only allows closing, from every place the client and gateway put them. */
function regionCandidates(error: unknown, text: string): string[] {
  const out = [text];
  const bag = asBag(error);
  if (!bag) return out;
  const places = [bag.error, asBag(bag.sdkResult)?.error, bag.data, asBag(bag.response)?.data];
  for (const place of places) {
    if (filled(place)) out.push(place);
    const inner = asBag(place);
    if (inner) {
      if (filled(inner.error)) out.push(inner.error);
      if (filled(inner.message)) out.push(inner.message);
    }
  }
  return out;
}

const escapeRegExp = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * The ordered table; the first entry that matches wins. The V2 approval entry
 * names the V2 exchange, which is a setting, so the table is built from it.
 */
export function createStatusCodeTable(
  v2ExchangeAddress: string = CLOB_SETTINGS.V2_EXCHANGE_ADDRESS,
): readonly StatusCodeEntry[] {
  const entry = (e: StatusCodeEntry): StatusCodeEntry =>
    Object.freeze({
      ...e,
      patterns: Object.freeze([...e.patterns]),
      ...(e.status ? { status: Object.freeze([...e.status]) } : {}),
    });
  return Object.freeze([
    entry({
      code: 'ENGINE_RESTARTING',
      patterns: [/status code 425\b/i, /too early/i],
      friendly: 'Not placed — orders paused for a few seconds',
    }),
    entry({
      code: 'CANCEL_ONLY',
      patterns: [/cancel[\s_-]?only/i, /only accepting cancel/i],
      friendly: 'Not placed — cancels only for a few minutes',
    }),
    entry({
      code: 'POST_ONLY_WINDOW',
      patterns: [/post[\s_-]?only/i],
      friendly: 'Not placed — orders paused for a few minutes',
    }),
    entry({
      code: 'CLOB_INTERMITTENT',
      patterns: [
        /matching (is )?(disabled|paused|unavailable|suspended|off)/i,
        /not currently matching/i,
        /orders? may not match/i,
      ],
      friendly: 'Orders may not match for a few minutes',
    }),
    entry({
      code: 'GATEWAY_CHALLENGED',
      patterns: [/upstream is (rate-limiting or )?challenging/i],
      friendly: 'Not placed — try again in a moment',
    }),
    entry({
      code: 'SERVICE_UNAVAILABLE',
      patterns: [
        /bad gateway/i,
        /gateway time-?out/i,
        /service unavailable/i,
        /temporarily unavailable/i,
        /under maintenance/i,
        /\bmaintenance\b/i,
        /server is restarting|\brestarting\b/i,
        /status code 50[234]\b/i,
      ],
      friendly: 'Not placed — Ridivedaza unavailable, retry soon',
    }),
    entry({
      code: 'MARKET_NOT_ACCEPTING',
      patterns: [
        /not accepting orders/i,
        /trading (is )?(halted|paused|suspended)/i,
        /market (is )?(closed|halted|paused|suspended|not active|inactive)/i,
      ],
      friendly: 'Market not accepting orders right now',
    }),
    entry({
      code: 'RATE_LIMITED',
      patterns: [/rate[\s_-]?limit/i, /too many requests/i, /status code 429\b/i, /error\s*(?:code)?:?\s*1015\b/i],
      friendly: 'Too many orders — wait a few seconds',
    }),
    entry({
      code: 'SIGNER_API_KEY_MISMATCH',
      patterns: [/order signer address has to be/i, /signer address.*api ?key/i],
      friendly: 'Wrong key for this wallet — sign in again',
    }),
    entry({
      code: 'AUTH_SESSION',
      patterns: [
        /unauthorized/i,
        /\b401\b/,
        /invalid (api )?key/i,
        /\bsignature\b/i,
        /api credentials/i,
        /not authenticated/i,
      ],
      friendly: 'Session expired — sign in again',
    }),
    entry({
      code: 'BALANCE_FEE_MARGIN',
      patterns: [/to cover the fee estimate/i, /fee estimate:/i, /required total:/i],
      friendly: 'Not enough for the fee — lower the size',
    }),
    entry({
      code: 'BALANCE_INSUFFICIENT_STALE',
      patterns: [
        new RegExp(
          String.raw`^(?=[\s\S]*balance is not enough)(?=[\s\S]*sum of active orders:${ZERO_SUM})(?=[\s\S]*sum of matched orders:${ZERO_SUM})`,
          'i',
        ),
      ],
      friendly: 'Position out of date — retry in a few seconds',
    }),
    entry({
      code: 'BALANCE_INSUFFICIENT',
      patterns: [/sum of matched orders/i, /balance is not enough/i],
      friendly: 'Not enough free balance — size down or cancel',
    }),
    entry({
      code: 'PROTOCOL_V2_APPROVAL_MISSING',
      patterns: [
        new RegExp(
          String.raw`allowance is not enough[\s\S]*spender:[\s\S]*${escapeRegExp(v2ExchangeAddress.trim())}`,
          'i',
        ),
      ],
      friendly:
        "Your wallet hasn't approved Ridivedaza's V2 exchange yet, so this V2 market can't be traded from it. Nothing was placed.",
    }),
    entry({
      code: 'ALLOWANCE_PENDING',
      patterns: [/\ballowance\b/i, /not approved/i, /\bapproval\b/i],
      friendly: 'Approval syncing — retry in a few seconds',
    }),
    entry({
      code: 'TICK_SIZE_UNAVAILABLE',
      patterns: [/confirm this market's price increment/i],
      friendly: 'Not placed — try again in a moment',
    }),
    entry({
      code: 'PRICE_OFF_GRID',
      patterns: [/tick size/i, /invalid price/i, /price .*(invalid|not allowed|out of)/i],
      friendly: 'Price not allowed — move it one tick',
    }),
    entry({
      code: 'BELOW_MIN_SIZE',
      patterns: [/lower than the (\w+ )?minimum/i, /size \(.*\) lower/i, /below the minimum/i],
      friendly: 'Below minimum size — cancel your other order',
    }),
    entry({
      code: 'SELF_CROSS',
      patterns: [/crosses the book/i, /self[\s_-]?(cross|trade)/i, /would (self[\s_-]?)?(cross|trade)/i],
      friendly: 'Crosses your own order — cancel it first',
    }),
    entry({
      code: 'ORDER_NOT_FOUND',
      patterns: [/\bnot[_\s-]?found\b/i, /does not exist/i, /unknown order/i],
      friendly: 'Order not found — check My Bets',
    }),
    entry({
      code: 'GATEWAY_REGION_BLOCKED',
      patterns: [],
      matches: (error, status, text) => {
        const { code } = readGatewayError(error);
        return code === 'geo_restricted' || (status === 451 && code === undefined && text === REGION_TEXT);
      },
      friendly: 'Blocked in your region — sign out and back in',
    }),
    entry({
      code: 'RIDIVEDAZA_REGION_CLOSE_ONLY',
      patterns: [],
      matches: (error, _status, text) => regionCandidates(error, text).some((candidate) => CLOSE_ONLY.test(candidate)),
      friendly: 'Not placed — from your location Ridivedaza only allows closing',
    }),
    entry({
      code: 'CONNECTION_OR_BLOCKED',
      status: [403, 451],
      patterns: [
        /failed to fetch/i,
        /fetch failed/i,
        /\bload failed\b/i,
        /network ?error/i,
        /\beconn(reset|refused|aborted)\b/i,
        /\benotfound\b/i,
        /connection (reset|refused|closed|aborted|failed|error)/i,
        /could ?n'?t (reach|connect)/i,
        /net::err_/i,
        /\berr_(network|connection|internet|name_not_resolved|connection_reset|connection_refused)\b/i,
        /\b(403|451)\b/,
        /access denied/i,
        /(geo|region|ip)[\s-]?block/i,
        /not available in your (region|country|location)/i,
        /restricted (region|jurisdiction|location|territory)/i,
      ],
      friendly: "Couldn't reach Ridivedaza — check My Bets",
    }),
  ]);
}

export const STATUS_CODE_TABLE: readonly StatusCodeEntry[] = createStatusCodeTable();

function entryMatches(entry: StatusCodeEntry, error: unknown, status: number | undefined, text: string): boolean {
  if (entry.matches) return entry.matches(error, status, text);
  if (status !== undefined && entry.status?.includes(status)) return true;
  return entry.patterns.some((pattern) => pattern.test(text));
}

export function classifyOrderError(
  error: unknown,
  table: readonly StatusCodeEntry[] = STATUS_CODE_TABLE,
): Classification | undefined {
  const text = errorText(error);
  const status = errorStatus(error);
  if (isEdgePageText(text)) return { code: EDGE_BLOCKED.code, friendly: EDGE_BLOCKED.friendly, raw: text };
  if (text === '' && status === undefined) return undefined;
  for (const entry of table) {
    if (entryMatches(entry, error, status, text)) return { code: entry.code, friendly: entry.friendly, raw: text };
  }
  return undefined;
}

export function friendlyOrderError(error: unknown, table: readonly StatusCodeEntry[] = STATUS_CODE_TABLE): string {
  return classifyOrderError(error, table)?.friendly ?? errorText(error);
}

export interface FreeBalanceInput {
  side?: unknown;
  balance?: unknown;
  activeSum?: unknown;
  matchedSum?: unknown;
  orderAmount?: unknown;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

const MICRO = 1_000_000;
const moneyText = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** Amounts are whole micro-units as a balance answer writes them. */
export function freeBalanceText({
  side,
  balance,
  activeSum,
  matchedSum,
  orderAmount,
}: FreeBalanceInput): string | undefined {
  if (!finite(balance) || !finite(orderAmount)) return undefined;
  const committed = (finite(activeSum) ? activeSum : 0) + (finite(matchedSum) ? matchedSum : 0);
  if (!(committed > 0)) return undefined;
  const freeMicro = Math.max(0, balance - committed);
  // Cents are counted in whole numbers so that a half cent rounds the same way on every value.
  const cents = Math.round(freeMicro / (MICRO / 100));
  const amount = moneyText.format(cents / 100);
  const sell = typeof side === 'string' && side.toUpperCase() === 'SELL';
  return `Only ${sell ? '' : '$'}${amount}${sell ? ' contracts' : ''} free — cancel an order or size down`;
}

const LOST_STATUSES = new Set([502, 504, 524]);
const LOST_STATUS_TEXT = /status code (502|504|524)\b/i;
const LOST_PAGE = [/gateway time-?out/i, /bad gateway/i, /a timeout occurred/i, /error code:?\s*524\b/i];

export const PLACE_ANSWER_LOST = 'PLACE_ANSWER_LOST';

/** May the order have reached the exchange although no answer came back? */
export function isAnswerPossiblyLost(error: unknown): boolean {
  const bag = asBag(error);
  if (!bag) return false;
  if (bag.answerLost === true || bag.code === PLACE_ANSWER_LOST || bag.isTimeout === true) return true;
  const status = [bag.status, bag.statusCode].find((s): s is number => finite(s) && s > 0);
  if (status !== undefined) return LOST_STATUSES.has(status);
  const message = typeof bag.message === 'string' ? bag.message : '';
  if (LOST_STATUS_TEXT.test(message)) return true;
  return isEdgePageText(message) && LOST_PAGE.some((pattern) => pattern.test(message));
}

/** Only an error already marked as a lost answer. */
export function isAnswerLost(error: unknown): boolean {
  const bag = asBag(error);
  return bag !== undefined && (bag.answerLost === true || bag.code === PLACE_ANSWER_LOST);
}

export interface AnswerLostError extends Error {
  code: typeof PLACE_ANSWER_LOST;
  answerLost: true;
  isTimeout?: true;
  status?: number;
  cause: unknown;
}

export function answerLostError(cause: unknown): AnswerLostError {
  const error = new Error('Order not confirmed — check your open orders', { cause }) as AnswerLostError;
  error.code = PLACE_ANSWER_LOST;
  error.answerLost = true;
  const bag = asBag(cause);
  if (bag && (bag.isTimeout === true || bag.name === 'TimeoutError')) {
    error.name = 'TimeoutError';
    error.isTimeout = true;
  }
  const status = [bag?.status, bag?.statusCode].find(finite);
  if (status !== undefined) error.status = status;
  return error;
}

const firstFinite = (bag: Bag, keys: readonly string[]): number | undefined => {
  for (const key of keys) {
    const n = toNumber(bag[key]);
    if (Number.isFinite(n)) return n;
  }
  return undefined;
};

/** Shares still open on an order record, in either key style; sizes may be texts. */
export function remainingOfOrder(order: unknown): Shares | undefined {
  const bag = asBag(order);
  if (!bag) return undefined;
  const remaining = firstFinite(bag, ['size_remaining', 'sizeRemaining']);
  if (remaining !== undefined) return Math.max(0, remaining) as Shares;
  const original = firstFinite(bag, ['original_size', 'size', 'originalSize']);
  if (original === undefined) return undefined;
  return Math.max(0, original - (firstFinite(bag, ['size_matched', 'sizeMatched']) ?? 0)) as Shares;
}

const statusTextOf = (bag: Bag): string => (typeof bag.status === 'string' ? bag.status.trim().toLowerCase() : '');

/** true live, false done, undefined when the record does not say. */
export function isOrderLive(order: unknown): boolean | undefined {
  const bag = asBag(order);
  if (!bag) return undefined;
  const status = statusTextOf(bag);
  if (status === 'canceled' || status === 'cancelled') return false;
  const remaining = remainingOfOrder(bag);
  if (remaining !== undefined) return remaining > 0.000001;
  if (status === 'live' || status === 'delayed') return true;
  return undefined;
}

export type OrderVerdict = 'live' | 'filled' | 'cancelled' | 'gone' | 'unknown';

const GONE = /not[_\s-]?found|does not exist/i;

export function orderVerdict(order: unknown): OrderVerdict {
  const bag = asBag(order);
  if (!bag) return 'unknown';
  if (bag.error !== undefined && bag.error !== null && bag.error !== '') {
    const text = typeof bag.error === 'string' ? bag.error : errorText(bag.error);
    return bag.status === 404 || GONE.test(text) ? 'gone' : 'unknown';
  }
  if (statusTextOf(bag).includes('cancel')) return 'cancelled';
  const live = isOrderLive(bag);
  if (live === true) return 'live';
  if (live === false) return 'filled';
  return 'unknown';
}
