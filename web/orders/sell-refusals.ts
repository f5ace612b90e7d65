// A sell refused for lack of shares carries the exchange's own figures: its
// balance, the order amount and what the account's orders already hold. They
// tell apart shares reserved by the user's resting sells, shares still
// settling and a position the program sees ahead of the exchange, and the
// placement reacts to each: it waits while a full-size close is released,
// cancels the reserving orders when the caller allowed it, refuses with a
// sentence naming what holds the shares, or shrinks the sell to what is free.

import { floorToDecimals, type Shares } from '../money/units';
import { instantFillBoost, MIN_ORDER_SHARES, type HeldSharesLink } from './balance-checks';
import { throwOnClientError } from './client-answers';
import { errorText, isAnswerPossiblyLost, orderVerdict } from './status-codes';
import { orderWindowState, type OrderWindowState } from './window-state';
import { withTimeout } from './with-timeout';

export const HOLD_FULL_RETRIES = 3;
export const HOLD_FULL_WAIT_MS = 500;
export const RESERVER_CANCEL_TIMEOUT_MS = 15_000;
export const REQUERY_TIMEOUT_MS = 4_000;
export const POSITION_FULLY_RESERVED = 'POSITION_FULLY_RESERVED';
const AMOUNT_TOLERANCE = 0.00000001;
const MICRO = 1_000_000;

// --- the figures of a refusal ---------------------------------------------------

/** The figures a balance refusal writes, each in whole micro-units as written, or absent. */
export interface RefusalFigures {
  balance?: number;
  activeSum?: number;
  matchedSum?: number;
  orderAmount?: number;
  feeEstimate?: number;
  requiredTotal?: number;
}

// A figure is whole digits right after its label; a sign, a fraction or
// letters glued to it make it no figure at all.
const figure = (label: string): RegExp => new RegExp(`${label}\\s*(\\d+)(?![\\w-]|[.,]\\d)`, 'i');
const FIGURES: ReadonlyArray<readonly [keyof RefusalFigures, RegExp]> = [
  ['balance', figure('balance:')],
  ['activeSum', figure('sum of active orders:')],
  ['matchedSum', figure('sum of matched orders:')],
  ['orderAmount', figure('order amount[^:]*:')],
  ['feeEstimate', figure('fee estimate:')],
  ['requiredTotal', figure('required total:')],
];

/** The one reader of a refusal's figures, for the sell branch and the balance incidents. */
export function refusalFigures(text: unknown): RefusalFigures {
  const figures: RefusalFigures = {};
  if (typeof text !== 'string') return figures;
  for (const [key, pattern] of FIGURES) {
    const found = pattern.exec(text);
    if (!found) continue;
    const value = Number(found[1]);
    if (Number.isSafeInteger(value)) figures[key] = value;
  }
  return figures;
}

export interface SellReject {
  balance: Shares;
  orderAmount: Shares;
  active: Shares;
  matched: Shares;
  free: Shares;
}

/** A refusal with both a balance and an order amount, in shares; anything else is nothing. */
export function parseSellReject(text: unknown): SellReject | null {
  const figures = refusalFigures(text);
  if (figures.balance === undefined || figures.orderAmount === undefined) return null;
  const balance = figures.balance / MICRO;
  const active = (figures.activeSum ?? 0) / MICRO;
  const matched = (figures.matchedSum ?? 0) / MICRO;
  return {
    balance: balance as Shares,
    orderAmount: (figures.orderAmount / MICRO) as Shares,
    active: active as Shares,
    matched: matched as Shares,
    free: Math.max(0, balance - active - matched) as Shares,
  };
}

// --- the branch of the placement -------------------------------------------------

export interface ReserverClient {
  cancelMarketOrders?(query: { asset_id: string }): Promise<unknown>;
  getOrder?(id: string): Promise<unknown>;
}

/** Marks shared with the order views, so a cancelled order is not shown or counted while it goes. */
export interface CancelMarks {
  markCancelPending(orderId: string): void;
  clearCancelPending(orderId: string): void;
  markCancelled(orderId: string): void;
  markTokenCancelled(tokenId: string, at: number): void;
}

export const NO_CANCEL_MARKS: CancelMarks = {
  markCancelPending: () => {},
  clearCancelPending: () => {},
  markCancelled: () => {},
  markTokenCancelled: () => {},
};

export interface ReserverOutcome {
  gone: string[];
  live: string[];
}

export interface SellRefusalRequest {
  tokenId: string;
  /** The size first asked for. */
  size: number;
  autoCancelReservers?: boolean;
  reserverOrderIds?: readonly unknown[];
  onReserverCancelSettled?: (outcome: ReserverOutcome) => unknown;
}

/** What the sell branch keeps across the posts of one placement. */
export interface SellLoopState {
  postedSize: number;
  clamped: boolean;
  reserversCancelled: boolean;
  holdFullRetries: number;
  holdFull: boolean;
}

export interface SellRefusalDeps {
  held: Pick<HeldSharesLink, 'recordHeldRead'>;
  marks?: CancelMarks;
  state?: OrderWindowState;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

export interface SellRefusalInput {
  error: unknown;
  request: SellRefusalRequest;
  client: ReserverClient;
  loop: SellLoopState;
  /** The shares a pre-check limited the sell to, when it did. */
  settledOnlyShares?: number;
}

export interface FullyReservedError extends Error {
  code: typeof POSITION_FULLY_RESERVED;
}

function fullyReserved(reserved: number, active: number, holdingFull: boolean): FullyReservedError {
  const shares = floorToDecimals(reserved as Shares, 2);
  const rest =
    active <= AMOUNT_TOLERANCE
      ? ' shares already sold — settling now'
      : holdingFull
        ? ' shares being released — retry shortly'
        : ' shares held by an open order — cancel it';
  return Object.assign(new Error(`${shares}${rest}`), {
    code: POSITION_FULLY_RESERVED as typeof POSITION_FULLY_RESERVED,
  });
}

async function cancelReservers(
  request: SellRefusalRequest,
  client: ReserverClient,
  deps: SellRefusalDeps,
): Promise<boolean> {
  const marks = deps.marks ?? NO_CANCEL_MARKS;
  const ids = [
    ...new Set(
      (request.reserverOrderIds ?? []).map((id) => (typeof id === 'string' ? id.trim() : '')).filter((id) => id !== ''),
    ),
  ];
  for (const id of ids) marks.markCancelPending(id);
  marks.markTokenCancelled(request.tokenId, deps.now());

  const gone: string[] = [];
  const live: string[] = [];
  const uncertain: string[] = [];
  let confirmed = false;
  try {
    const answer = throwOnClientError(
      await withTimeout(
        Promise.resolve(client.cancelMarketOrders?.({ asset_id: request.tokenId })),
        RESERVER_CANCEL_TIMEOUT_MS,
        'reserver auto-cancel',
      ),
      'Cancel failed',
    ) as { canceled?: unknown; not_canceled?: unknown } | null | undefined;
    const cancelled = new Set(Array.isArray(answer?.canceled) ? answer.canceled.map(String) : []);
    const notCancelled = answer?.not_canceled;
    const refused = Array.isArray(notCancelled)
      ? new Set(notCancelled.map(String))
      : new Set(Object.keys(notCancelled ?? {}));
    for (const id of ids) (refused.has(id) ? live : cancelled.has(id) ? gone : uncertain).push(id);
    confirmed = refused.size === 0;
  } catch (error) {
    (isAnswerPossiblyLost(error) ? uncertain : live).push(...ids);
  }

  const verdicts = await Promise.all(
    uncertain.map(async (id) => {
      try {
        return orderVerdict(
          await withTimeout(Promise.resolve(client.getOrder?.(id)), REQUERY_TIMEOUT_MS, 'order re-query'),
        );
      } catch {
        return 'unknown' as const;
      }
    }),
  );
  for (const id of gone) marks.markCancelled(id);
  uncertain.forEach((id, i) => {
    const verdict = verdicts[i];
    if (verdict === 'cancelled') marks.markCancelled(id);
    (verdict === 'cancelled' || verdict === 'filled' || verdict === 'gone' ? gone : live).push(id);
  });
  for (const id of live) marks.clearCancelPending(id);
  try {
    await request.onReserverCancelSettled?.({ gone, live });
  } catch {
    // the caller's bookkeeping never changes the placement
  }
  return confirmed;
}

/**
 * The sell branch of a failed post (a SELL, not a time-out, not clamped yet).
 * Resolves true when the order should be posted again (the loop's state
 * says with which size), false when the failure goes on; throws when every
 * share is held.
 */
export async function handleSellRefusal(
  { error, request, client, loop, settledOnlyShares }: SellRefusalInput,
  deps: SellRefusalDeps,
): Promise<boolean> {
  const reject = parseSellReject(errorText(error));
  if (!reject) return false;
  const at = deps.now();
  deps.held.recordHeldRead(request.tokenId, reject.balance, 'reject', at);

  const free = floorToDecimals(reject.free, 2);
  const reservedSum = reject.active + reject.matched;
  const reserved = reservedSum > AMOUNT_TOLERANCE;
  const settling =
    !reserved && instantFillBoost(request.tokenId, reject.balance, true, at, deps.state ?? orderWindowState) > 0;

  if (loop.holdFull && reserved && loop.holdFullRetries < HOLD_FULL_RETRIES) {
    loop.holdFullRetries += 1;
    await deps.sleep(HOLD_FULL_WAIT_MS);
    return true;
  }

  if (reserved && request.autoCancelReservers === true && !loop.reserversCancelled) {
    loop.reserversCancelled = true;
    if (await cancelReservers(request, client, deps)) {
      loop.holdFull = true;
      loop.postedSize = settledOnlyShares ?? request.size;
      return true;
    }
  }

  if (reserved && free < MIN_ORDER_SHARES) throw fullyReserved(reservedSum, reject.active, loop.holdFull);

  if (free > AMOUNT_TOLERANCE && free + AMOUNT_TOLERANCE < loop.postedSize && !settling) {
    loop.clamped = true;
    loop.postedSize = free;
    return true;
  }
  return false;
}
