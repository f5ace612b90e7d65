// The posting of a placement, after its checks: a market buy by dollar
// amount, anything else as a limit order, each post raced against its
// time-out. A post is tried again in place only when trying again can help
// (a stale tick, a short rate limit, a stale allowance, a sell the exchange
// sees differently), each kind a fixed number of times, so a placement
// always ends. An answer that may have been lost is recorded so that the
// identical order is blocked for a while: it may be working on the exchange.

import type { OrderOptions, UserMarketOrder, UserOrder } from '../session/clob/orders';
import { floorToDecimals, type Shares, type TokenPrice } from '../money/units';
import {
  allowanceCooldownKey,
  feeEstimate,
  recordInstantFillOfAnswer,
  requiredAmount,
  type BalanceChecks,
  type PreCheck,
  type SettledOnly,
} from './balance-checks';
import { orderIdOf, throwOnClientError } from './client-answers';
import { negRiskAdapter, settlingExchange, type ContractSettings } from './exchange-contracts';
import {
  dropTick,
  holdAssumedTick,
  marketOrderArguments,
  resolveOrderOptions,
  TRY_AGAIN_TEXT,
  type OrderOptionsClient,
} from './order-options';
import { isRateLimited } from './rate-limit-cooldown';
import {
  handleSellRefusal,
  type ReserverClient,
  type SellLoopState,
  type SellRefusalDeps,
  type SellRefusalRequest,
} from './sell-refusals';
import { answerLostError, errorText, isAnswerPossiblyLost } from './status-codes';
import { orderWindowState, type OrderWindowState } from './window-state';
import { TimeoutError, withTimeout } from './with-timeout';

export const POST_TIMEOUT_MS = 15_000;
export const NOT_CONFIRMED_TEXT = 'Not confirmed — check your open orders';
export const ORDER_LATENCY_EVENT = 'pm-order-latency';
export const QUICK_RATE_LIMIT_RETRIES = 2;
export const QUICK_RATE_LIMIT_WAITS_MS = [150, 400] as const;
/** A server retry-after this long is left to the cool-down, never waited for here. */
export const LONG_RETRY_AFTER_MS = 1_000;
const MARKET_LOOKUP_FAILURE = /failed to (resolve condition id|fetch market info)/i;
const INVALID_PRICE = /invalid price/i;
const ALLOWANCE_SPENDER = /allowance is not enough[\s\S]*?spender:?\s*(0x[0-9a-fA-F]{40})/i;

export type AllowanceVerdict =
  | 'neg-risk-adapter'
  | 'version-unknown'
  | 'other-spender'
  | 'already-retried'
  | 'no-refresh'
  | 'cooldown'
  | 'refresh-retry';

export interface PostClient extends ReserverClient {
  createAndPostOrder(args: UserOrder, options: OrderOptions, orderType?: string): Promise<unknown>;
  createAndPostMarketOrder(args: UserMarketOrder, options: OrderOptions, orderType?: string): Promise<unknown>;
}

export type PostLoopClient = PostClient &
  OrderOptionsClient &
  Parameters<BalanceChecks['refreshAllowance']>[0]['client'];

export interface PostRequest extends SellRefusalRequest {
  side: 'BUY' | 'SELL';
  price: TokenPrice;
  negRisk?: unknown;
  knownNegRisk?: unknown;
  expiration?: number;
  holdFullSellSize?: boolean;
  feeRate?: unknown;
}

export interface LatencyDetail {
  ms: number;
  side: 'BUY' | 'SELL';
  timedOut?: true;
}

export interface PostLoopInput {
  client: PostLoopClient;
  request: PostRequest;
  options: Required<Pick<OrderOptions, 'tickSize' | 'version'>> & Pick<OrderOptions, 'negRisk'>;
  /** The release of the order's hold on an assumed tick; the loop may move the hold. */
  hold: { release?: () => void };
  orderType: string;
  check: PreCheck | null | undefined;
  /** Called with the posted size when the answer may have been lost, before the failure is thrown. */
  onAnswerLost: (postedSize: number) => void;
}

export interface PostLoopDeps extends SellRefusalDeps {
  checks: Pick<BalanceChecks, 'refreshAllowance' | 'dropCacheEntry'>;
  account: string;
  signatureType: number;
  contracts?: ContractSettings;
  dispatchLatency?: (detail: LatencyDetail) => void;
}

export type PlacedAnswer = Record<string, unknown> & {
  orderId: string;
  _signedSize: number;
  _postedSize?: number;
  _settledOnly?: SettledOnly;
};

const asBag = (value: unknown): Record<string, unknown> | undefined =>
  typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : undefined;

function defaultDispatchLatency(detail: LatencyDetail): void {
  if (typeof window === 'undefined' || typeof window.dispatchEvent !== 'function') return;
  window.dispatchEvent(new CustomEvent(ORDER_LATENCY_EVENT, { detail }));
}

const retryAfterOf = (error: unknown): number | undefined => {
  const value = asBag(error)?.retryAfterMs;
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
};

/** The wait before a quick retry of a rate-limited post, or undefined for none. */
export function quickRetryWait(error: unknown, retriesMade: number): number | undefined {
  if (retriesMade >= QUICK_RATE_LIMIT_RETRIES) return undefined;
  const retryAfter = retryAfterOf(error);
  if (retryAfter !== undefined && retryAfter >= LONG_RETRY_AFTER_MS) return undefined;
  return retryAfter !== undefined && retryAfter > 0 ? retryAfter : QUICK_RATE_LIMIT_WAITS_MS[retriesMade];
}

export async function postWithRetries(input: PostLoopInput, deps: PostLoopDeps): Promise<PlacedAnswer> {
  const { client, request, hold, orderType, check } = input;
  const state: OrderWindowState = deps.state ?? orderWindowState;
  const dispatchLatency = deps.dispatchLatency ?? defaultDispatchLatency;
  let options = input.options;
  const settledOnly = check?.settledOnly ?? null;
  const loop: SellLoopState = {
    postedSize: settledOnly ? settledOnly.shares : request.size,
    clamped: false,
    reserversCancelled: false,
    holdFullRetries: 0,
    holdFull: request.holdFullSellSize === true,
  };
  let tickReread = false;
  let rateLimitRetries = 0;
  let allowanceRetried = false;

  const orderOf = (): UserOrder => ({
    tokenID: request.tokenId,
    side: request.side,
    price: request.price,
    size: loop.postedSize,
    ...(request.expiration !== undefined ? { expiration: request.expiration } : {}),
  });

  async function post(order: UserOrder): Promise<unknown> {
    const market = marketOrderArguments({ order, tickSize: options.tickSize, orderType });
    try {
      const posting = market
        ? client.createAndPostMarketOrder(market, options, market.orderType)
        : client.createAndPostOrder(order, options, orderType);
      return throwOnClientError(
        await withTimeout(Promise.resolve(posting), POST_TIMEOUT_MS, 'order placement'),
        'Order placement failed',
      );
    } catch (error) {
      if (market && MARKET_LOOKUP_FAILURE.test(errorText(error))) throw new Error(TRY_AGAIN_TEXT, { cause: error });
      throw error;
    }
  }

  /** A fresh tick, when it differs from the one used: the hold moves to it. */
  async function tickChanged(): Promise<boolean> {
    dropTick(client, request.tokenId);
    hold.release?.();
    hold.release = undefined;
    try {
      const fresh = await resolveOrderOptions({
        client,
        tokenId: request.tokenId,
        negRisk: request.negRisk,
        knownNegRisk: request.knownNegRisk,
        price: request.price,
      });
      if (fresh.tickSize === options.tickSize) {
        if (fresh.tickSizeAssumed) hold.release = holdAssumedTick(client, request.tokenId, fresh.tickSize);
        return false;
      }
      if (fresh.tickSizeAssumed) hold.release = holdAssumedTick(client, request.tokenId, fresh.tickSize);
      options = { ...options, tickSize: fresh.tickSize };
      return true;
    } catch {
      return false;
    }
  }

  function allowanceVerdict(spender: string): AllowanceVerdict {
    const adapter = negRiskAdapter(deps.contracts);
    if (adapter !== undefined && spender.toLowerCase() === adapter.toLowerCase()) return 'neg-risk-adapter';
    const exchange = settlingExchange(options.version, options.negRisk, deps.contracts);
    if (exchange === undefined) return 'version-unknown';
    if (spender.toLowerCase() !== exchange.toLowerCase()) return 'other-spender';
    if (allowanceRetried) return 'already-retried';
    if (typeof client.updateBalanceAllowance !== 'function' || !check) return 'no-refresh';
    const until = state.allowanceCooldowns.get(cooldownKeyFor(exchange));
    if (until !== undefined && until > deps.now()) return 'cooldown';
    return 'refresh-retry';
  }

  const cooldownKeyFor = (spender: string): string =>
    allowanceCooldownKey(deps.account, deps.signatureType, check?.allowanceParams.asset_type, spender);

  async function refreshed(spender: string): Promise<boolean> {
    if (!check) return false;
    allowanceRetried = true;
    const sized = { side: request.side, price: request.price, size: loop.postedSize, orderType };
    const requiredTotal = requiredAmount(sized) + feeEstimate({ ...sized, feeRate: request.feeRate });
    let lifted = false;
    try {
      lifted = await deps.checks.refreshAllowance({
        client,
        allowanceParams: check.allowanceParams,
        spender,
        requiredTotal,
        cooldownKey: cooldownKeyFor(spender),
      });
    } catch {
      lifted = false;
    }
    deps.checks.dropCacheEntry(check.cacheKey);
    return lifted;
  }

  let answer: unknown;
  for (;;) {
    const order = orderOf();
    const startedAt = deps.now();
    try {
      answer = await post(order);
      dispatchLatency({ ms: Math.round(deps.now() - startedAt), side: request.side });
      break;
    } catch (error) {
      const timedOut = error instanceof TimeoutError;
      if (timedOut) dispatchLatency({ ms: Math.round(deps.now() - startedAt), timedOut: true, side: request.side });
      const text = errorText(error);

      if (!timedOut && !tickReread && INVALID_PRICE.test(text)) {
        tickReread = true;
        if (await tickChanged()) continue;
      }

      if (!timedOut && isRateLimited(error)) {
        const wait = quickRetryWait(error, rateLimitRetries);
        if (wait !== undefined) {
          rateLimitRetries += 1;
          await deps.sleep(wait);
          continue;
        }
      }

      const spender = timedOut ? undefined : ALLOWANCE_SPENDER.exec(text)?.[1];
      if (spender !== undefined && allowanceVerdict(spender) === 'refresh-retry' && (await refreshed(spender)))
        continue;

      if (
        request.side === 'SELL' &&
        !timedOut &&
        !loop.clamped &&
        (await handleSellRefusal({ error, request, client, loop, settledOnlyShares: settledOnly?.shares }, deps))
      )
        continue;

      if (isAnswerPossiblyLost(error)) {
        input.onAnswerLost(loop.postedSize);
        throw answerLostError(error);
      }
      throw error;
    }
  }

  const orderId = orderIdOf(answer);
  if (!orderId) {
    // A success without an id may still hide a placed order: the same click waits like after a lost answer.
    input.onAnswerLost(loop.postedSize);
    throw new Error(NOT_CONFIRMED_TEXT);
  }
  recordInstantFillOfAnswer(request.tokenId, request.side, answer, deps.now(), state);
  // An answer with an order id is an object.
  const bag = asBag(answer) ?? {};
  const market = marketOrderArguments({ order: orderOf(), tickSize: options.tickSize, orderType }) !== undefined;
  const signedSize = market ? loop.postedSize : floorToDecimals(loop.postedSize as Shares, 2);
  const placed: PlacedAnswer = { ...bag, orderId, _signedSize: signedSize };
  if (request.holdFullSellSize === true || settledOnly) placed._postedSize = loop.postedSize;
  if (settledOnly) placed._settledOnly = { shares: signedSize as Shares, requested: settledOnly.requested };
  return placed;
}
