// The layer between the bet service and the CLOB client: a ready order
// (token, side, price, size) becomes a signed order posted to the exchange.
// Everything that can refuse an order without asking the exchange comes
// first and sends nothing; a double click becomes one order; an order whose
// answer may have been lost is not repeated for a while.

import { exchangeBalanceCache } from '../bets/exchange-balance-cache';
import type { TokenPrice } from '../money/units';
import { clobAuthService, normalizeApiCreds, type ApiCredentials } from '../session/clob/auth-service';
import { isV2FeatureOff, tokenProtocol, V2_ORDERS_OFF_TEXT } from '../session/frontdoor/protocol-v2';
import { builderCode as buildBuilderCode } from '../shell/roles';
import {
  clearAllowanceCooldowns,
  createBalanceChecks,
  type BalanceChecksDeps,
  type BalanceClient,
} from './balance-checks';
import type { ContractSettings } from './exchange-contracts';
import {
  holdAssumedTick,
  orderDedupeKey,
  refreshOffTick,
  resolveOrderOptions,
  type OrderOptionsClient,
} from './order-options';
import { refreshBuilderFeeRate, warmOrderPlacementCaches, type WarmClient } from './order-warmup';
import { postWithRetries, type LatencyDetail, type PlacedAnswer, type PostClient } from './post-loop';
import { rateLimitCooldown, type RateLimitCooldown } from './rate-limit-cooldown';
import { makeCancelRequests } from './cancel-requests';
import { pageCancelMarks } from './cancel-marks';
import type { CancelMarks, ReserverOutcome } from './sell-refusals';
import { classifyOrderError } from './status-codes';
import { orderWindowState, type OrderWindowState } from './window-state';

export const IN_FLIGHT_COLLAPSE_MS = 30;
export const AMBIGUOUS_GUARD_MS = 20_000;
export const INVALID_ORDER_TEXT = 'Not placed — invalid order';
export const STILL_CONNECTING_TEXT = 'Still connecting — try again in a moment';
export const NOT_READY_TEXT = 'Trading not ready — try again';
export const AMBIGUOUS_TEXT = 'Last order may be working — check open orders';
export const PLACE_AMBIGUOUS_PENDING = 'PLACE_AMBIGUOUS_PENDING';

const ADDRESS = /^0x[0-9a-fA-F]{40}$/;
/** Failures after which the built clients are not trusted any more. */
const CLIENT_RESET_CODES = new Set(['ALLOWANCE_PENDING', 'AUTH_SESSION']);

export interface TradingAuth {
  signerAddress?: string | null;
  /** 0 plain wallet, 1 proxy, 2 safe, 3 deposit wallet. */
  signatureType?: number;
  funderAddress?: string | null;
}

export interface PlaceBetRequest {
  tokenId: string;
  side: string;
  price: number;
  size: number;
  orderType?: string;
  tickSize?: unknown;
  negRisk?: unknown;
  knownNegRisk?: unknown;
  expiration?: number;
  knownPositionShares?: unknown;
  holdFullSellSize?: boolean;
  feeRate?: unknown;
  autoCancelReservers?: boolean;
  reserverOrderIds?: readonly unknown[];
  onReserverCancelSettled?: (outcome: ReserverOutcome) => unknown;
}

export type TradingClient = OrderOptionsClient & BalanceClient & WarmClient & PostClient;

export interface TradingBundle {
  client: TradingClient;
  signer: unknown;
  signerAddress: string;
  apiCreds: ApiCredentials | null;
  builderConfig: unknown;
}

export interface AuthClients {
  createAuthenticatedClobClient(request: {
    apiCreds?: unknown;
    signatureType?: unknown;
    funderAddress?: string;
  }): Promise<{
    client?: unknown;
    signer?: unknown;
    signerAddress?: string;
    apiCreds?: unknown;
    builderConfig?: unknown;
  }>;
  /** Forgets the built clients, so the next request signs in with fresh credentials. */
  clearAuthClientCache?(): void;
}

export interface HeldReaderLink extends NonNullable<BalanceChecksDeps['held']> {
  setHeldBalanceReader(fn: ((tokenId: string) => Promise<number>) | null, forWallet?: string | null): unknown;
}

export interface BetRequestsInput {
  apiCreds?: unknown;
  walletAddress?: string;
  tradingAuth?: TradingAuth | null;
  identityConfirmed?: boolean;
}

export interface BetRequestsDeps {
  auth?: AuthClients;
  state?: OrderWindowState;
  cooldown?: RateLimitCooldown;
  held?: HeldReaderLink;
  unsettledBuySpend?: BalanceChecksDeps['unsettledBuySpend'];
  isV2Token?: (tokenId: string) => boolean;
  v2OrdersOff?: () => boolean;
  builderCode?: string;
  contracts?: ContractSettings;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  cancelMarks?: CancelMarks;
  dispatchLatency?: (detail: LatencyDetail) => void;
}

interface Refusal extends Error {
  code?: string;
}

const refusal = (message: string, code?: string): Refusal =>
  Object.assign(new Error(message), code === undefined ? {} : { code });

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const sideOf = (side: unknown): 'BUY' | 'SELL' | undefined => {
  const upper = text(side).toUpperCase();
  return upper === 'BUY' || upper === 'SELL' ? upper : undefined;
};
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function makeBetRequests(input: BetRequestsInput, deps: BetRequestsDeps = {}) {
  const apiCreds = normalizeApiCreds(input.apiCreds);
  const auth = input.tradingAuth ?? {};
  if (!text(auth.signerAddress)) return undefined;

  const auths = deps.auth ?? clobAuthService;
  const state = deps.state ?? orderWindowState;
  const cooldown = deps.cooldown ?? rateLimitCooldown;
  const held = deps.held ?? exchangeBalanceCache;
  const now = deps.now ?? Date.now;
  const isV2Token = deps.isV2Token ?? ((token: string) => tokenProtocol(token) === 'v2');
  const v2OrdersOff = deps.v2OrdersOff ?? (() => isV2FeatureOff('orders'));
  const builderCode = deps.builderCode ?? buildBuilderCode;
  const signatureType = finite(auth.signatureType) ? auth.signatureType : 0;
  const account = text(auth.funderAddress) || text(input.walletAddress);
  const identityConfirmed = input.identityConfirmed;

  const inFlight = new Map<string, { promise: Promise<PlacedAnswer>; startedAt: number }>();
  const checks = createBalanceChecks({
    account,
    signatureType,
    state,
    held,
    unsettledBuySpend: deps.unsettledBuySpend,
    isV2Token,
    contracts: deps.contracts,
    now,
    sleep: deps.sleep,
  });

  async function clientForTrading(): Promise<TradingBundle> {
    // Wallets whose funder differs from the signer cannot sign for an account not yet known.
    if (signatureType >= 1 && signatureType <= 3 && (identityConfirmed === false || !ADDRESS.test(account))) {
      throw refusal(STILL_CONNECTING_TEXT);
    }
    const bundle = await auths.createAuthenticatedClobClient({ apiCreds, signatureType, funderAddress: account });
    if (!bundle?.client) throw refusal(NOT_READY_TEXT);
    return {
      client: bundle.client as TradingClient,
      signer: bundle.signer,
      signerAddress: text(bundle.signerAddress),
      apiCreds: normalizeApiCreds(bundle.apiCreds),
      builderConfig: bundle.builderConfig,
    };
  }

  if (identityConfirmed === false) held.setHeldBalanceReader(null, account);
  else
    held.setHeldBalanceReader(
      async (tokenId) => checks.readHeldShares((await clientForTrading()).client, tokenId),
      account,
    );
  cooldown.setIdentity(account);

  async function placement(request: PlaceBetRequest, side: 'BUY' | 'SELL', version: 2 | 3, key: string) {
    const tokenId = text(String(request.tokenId));
    const price = request.price as TokenPrice;
    const orderType = text(request.orderType).toUpperCase() || 'GTC';
    const params = checks.balanceParams(side, tokenId);
    const hold: { release?: () => void } = {};
    try {
      const { client } = await clientForTrading();
      const [resolved, check] = await Promise.all([
        resolveOrderOptions({
          client,
          tokenId,
          tickSize: request.tickSize,
          negRisk: request.negRisk,
          knownNegRisk: request.knownNegRisk,
          price,
        }),
        checks.checkBalanceBeforePost({
          client,
          tokenId,
          side,
          price,
          size: request.size,
          orderType,
          knownPositionShares: request.knownPositionShares,
          feeRate: request.feeRate,
        }),
      ]);
      if (resolved.tickSizeAssumed) hold.release = holdAssumedTick(client, tokenId, resolved.tickSize);
      await checks.ensureAllowanceBeforePost({ client, check, negRisk: resolved.negRisk, orderVersion: version });
      const refreshed = await refreshOffTick({
        client,
        tokenId,
        negRisk: request.negRisk,
        knownNegRisk: request.knownNegRisk,
        price,
        options: resolved,
        release: hold.release,
      });
      hold.release = refreshed.release;
      void refreshBuilderFeeRate(client, builderCode).catch(() => {});
      return await postWithRetries(
        {
          client,
          request: { ...request, tokenId, side, price },
          options: { tickSize: refreshed.options.tickSize, negRisk: refreshed.options.negRisk, version },
          hold,
          orderType,
          check,
          onAnswerLost: (postedSize) => {
            const at = now();
            state.ambiguousPlacements.set(key, at);
            if (postedSize !== request.size)
              state.ambiguousPlacements.set(orderDedupeKey({ ...request, size: postedSize }), at);
          },
        },
        {
          checks,
          account,
          signatureType,
          contracts: deps.contracts,
          held,
          marks: deps.cancelMarks ?? pageCancelMarks,
          state,
          now,
          sleep: deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms))),
          dispatchLatency: deps.dispatchLatency,
        },
      );
    } catch (error) {
      checks.dropCacheEntry(checks.cacheKeyOf(params));
      if (cooldown.isRateLimited(error)) cooldown.arm(error);
      else if (CLIENT_RESET_CODES.has(classifyOrderError(error)?.code ?? '')) auths.clearAuthClientCache?.();
      throw error;
    } finally {
      hold.release?.();
    }
  }

  async function placeBet(request: PlaceBetRequest): Promise<PlacedAnswer> {
    const side = sideOf(request?.side);
    const tokenId = request?.tokenId;
    if (!finite(request?.price) || !finite(request?.size) || !side || !text(String(tokenId ?? '')))
      throw refusal(INVALID_ORDER_TEXT);
    const v2 = isV2Token(text(String(tokenId)));
    if (v2 && v2OrdersOff()) throw refusal(V2_ORDERS_OFF_TEXT);
    const version = v2 ? 3 : 2;
    const cooling = cooldown.status(now());
    if (cooling.active && side !== 'SELL') throw refusal(cooling.message);

    const key = orderDedupeKey(request);
    const lostAt = state.ambiguousPlacements.get(key);
    if (lostAt !== undefined) {
      if (now() - lostAt < AMBIGUOUS_GUARD_MS) throw refusal(AMBIGUOUS_TEXT, PLACE_AMBIGUOUS_PENDING);
      state.ambiguousPlacements.delete(key);
    }
    const running = inFlight.get(key);
    if (running && now() - running.startedAt < IN_FLIGHT_COLLAPSE_MS) return running.promise;

    const promise = placement(request, side, version, key);
    const record = { promise, startedAt: now() };
    inFlight.set(key, record);
    const forget = () => {
      if (inFlight.get(key) === record) inFlight.delete(key);
    };
    promise.then(forget, forget);
    return promise;
  }

  const cancels = makeCancelRequests({
    client: clientForTrading,
    placeBet,
    cooldown,
    isV2Token,
    v2OrdersOff,
    v2OffText: V2_ORDERS_OFF_TEXT,
    now,
  });

  return {
    placeBet,
    ...cancels,
    clientForTrading,
    warmOrderPlacementCaches: ({ tokenIds }: { tokenIds: unknown }) =>
      warmOrderPlacementCaches({ tokenIds }, { getClient: clientForTrading, checks, builderCode, now }),
    clearAllowanceCooldowns: () => clearAllowanceCooldowns(state),
    /** The layer's balance checks, for the posting loop and the sell reconciliation. */
    checks,
  };
}

export type BetRequests = NonNullable<ReturnType<typeof makeBetRequests>>;
