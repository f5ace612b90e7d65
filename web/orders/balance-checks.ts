// Before an order is signed: does the wallet hold what the order spends, and
// may the settling exchange spend it? A refusal by the exchange costs a round
// trip and reads badly, so what surely cannot succeed is refused here, and a
// stale allowance is re-read once before the post. A read that times out
// never blocks an order; only the exchange's own answer does.

import type { BalanceAllowanceParams } from '../session/clob/client';
import { tokenProtocol } from '../session/frontdoor/protocol-v2';
import { exchangeBalanceCache } from '../bets/exchange-balance-cache';
import { takerFee } from '../bets/fees';
import {
  costOfShares,
  floorToDecimals,
  microOfUsd,
  parseMicroAmount,
  parseShareAmount,
  usdOfMicro,
  type Shares,
  type TokenPrice,
  type Usd,
} from '../money/units';
import { throwOnClientError } from './client-answers';
import { settlingExchange, type ContractSettings } from './exchange-contracts';
import { isMarketOrderType, marketOrderAmount } from './order-options';
import { orderWindowState, type OrderWindowState } from './window-state';
import { TimeoutError, withTimeout } from './with-timeout';

export const BALANCE_FRESH_MS = 5_000;
export const BALANCE_READ_TIMEOUT_MS = 4_000;
export const HELD_READ_TIMEOUT_MS = 8_000;
export const ALLOWANCE_UPDATE_MS = 2_000;
export const ALLOWANCE_POLL_MS = 400;
export const ALLOWANCE_POLLS = 5;
export const ALLOWANCE_COOLDOWN_MS = 600_000;
export const INSTANT_FILL_MS = 15_000;
export const UNSETTLED_SPEND_WINDOW_MS = 90_000;
/** The exchange's smallest order. */
export const MIN_ORDER_SHARES = 5;
const TOLERANCE = 0.00000001;
const DUST_DELTA = 0.000001;
const DEPOSIT_WALLET = 3;

export const NOT_ENOUGH_SHARES_TEXT = 'Not enough shares to sell';
export const NOT_ENOUGH_BALANCE_TEXT = 'Not enough balance to place this order';
export const FEE_NOT_COVERED_TEXT = 'Not enough balance to cover the fee estimate for this order';
export const BALANCE_FETCH_FALLBACK = 'Balance allowance fetch failed';
export const UNSETTLED_BUY_SPEND = 'UNSETTLED_BUY_SPEND';

export type AssetType = 'COLLATERAL' | 'CONDITIONAL' | 'CONDITIONAL-V2';

/** The part of the CLOB client the checks use; either method may be missing. */
export interface BalanceClient {
  getBalanceAllowance?: (params: BalanceAllowanceParams) => Promise<unknown>;
  updateBalanceAllowance?: (params: BalanceAllowanceParams) => Promise<unknown>;
}

export type Allowances = ReadonlyMap<string, string>;

export interface BalanceCacheEntry {
  balance: number | null;
  /** The balance text as the exchange wrote it, for the veto facts. */
  raw: unknown;
  allowances: Allowances | null;
  timestamp: number;
}

export interface SettledOnly {
  shares: Shares;
  requested: Shares;
}

export interface PreCheck {
  allowanceParams: BalanceAllowanceParams;
  allowances: Allowances | null;
  requiredTotal: number;
  cacheKey: string;
  settledOnly: SettledOnly | null;
  advisoryRead: boolean;
}

/** What a sell refusal tells the reconciliation of the exchange's count against ours. */
export interface VetoFacts {
  tokenId: string;
  clobBalance: number | null;
  effectiveBalance: number;
  knownShares: number;
  requestedSize: number;
  balanceShares: number | null;
  balanceUnambiguous: boolean;
}

export interface BalanceRefusal extends Error {
  code?: string;
  pmClobAuthorityVeto?: VetoFacts;
}

export interface OrderAmountInput {
  side: unknown;
  price: unknown;
  size: unknown;
  orderType?: unknown;
}

const isSell = (side: unknown): boolean => typeof side === 'string' && side.trim().toUpperCase() === 'SELL';
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const toUnits = (amount: number): number => microOfUsd(amount as Usd);
const ofUnits = (units: number): number => usdOfMicro(units as never);

/** A sell needs its shares, a market buy its dollar amount, any other buy price × size dollars. */
export function requiredAmount({ side, price, size, orderType }: OrderAmountInput): number {
  if (!finite(size) || !finite(price)) return 0;
  if (isSell(side)) return size;
  if (isMarketOrderType(orderType)) return marketOrderAmount({ size, price }) ?? 0;
  return ofUnits(toUnits(costOfShares(size as Shares, price as TokenPrice)));
}

/** The taker fee a buy may pay at most; a sell pays from its proceeds. */
export function feeEstimate({ side, price, size, feeRate }: OrderAmountInput & { feeRate?: unknown }): Usd {
  if (isSell(side) || !finite(size) || !finite(price)) return 0 as Usd;
  const rate = finite(feeRate) ? feeRate : null;
  return ofUnits(toUnits(takerFee(size as Shares, price as TokenPrice, rate))) as Usd;
}

// --- amounts of an answer ----------------------------------------------------

const DIGITS = /^\d+$/;

/** The answer's allowances by spender, keys trimmed and lower-cased; null without such an object. */
export function allowancesOf(answer: unknown): Allowances | null {
  const raw = (answer as { allowances?: unknown } | null | undefined)?.allowances;
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const map = new Map<string, string>();
  for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
    map.set(key.trim().toLowerCase(), typeof value === 'string' ? value.trim() : '');
  }
  return map;
}

/** An allowance in base units, or undefined when the spender or its value is unknown. */
export function allowanceFor(
  allowances: Allowances | null | undefined,
  spender: string | undefined,
): bigint | undefined {
  if (!allowances || !spender) return undefined;
  const value = allowances.get(spender.trim().toLowerCase());
  return value !== undefined && DIGITS.test(value) ? BigInt(value) : undefined;
}

const covers = (allowance: bigint, requiredTotal: number): boolean => allowance >= BigInt(toUnits(requiredTotal));

/** A short integer text that older answers used for whole units and newer ones for base units. */
const isAmbiguousShortForm = (raw: unknown): boolean =>
  typeof raw === 'string' && /^\d{1,6}$/.test(raw.trim()) && raw.trim() !== '0';

export function allowanceCooldownKey(account: unknown, signatureType: unknown, assetType: unknown, spender: unknown) {
  return [account, signatureType, assetType, spender]
    .map((part) =>
      String(part ?? '')
        .trim()
        .toLowerCase(),
    )
    .join('|');
}

// --- instant fills ---------------------------------------------------------------

/** Adds shares that changed hands at once to the token's net delta (a sell gives a negative delta). */
export function recordInstantFill(
  tokenId: string,
  delta: number,
  at: number = Date.now(),
  state: OrderWindowState = orderWindowState,
): void {
  if (!tokenId || !finite(delta)) return;
  const previous = state.instantFills.get(tokenId);
  const netDelta = previous && at - previous.ts < INSTANT_FILL_MS ? previous.netDelta + delta : delta;
  if (Math.abs(netDelta) < DUST_DELTA) state.instantFills.delete(tokenId);
  else state.instantFills.set(tokenId, { netDelta, ts: at });
}

/**
 * Shares a sell may count on beyond what the exchange shows. When this check
 * read the balance itself and the exchange already counts the fill, the
 * record has served and is dropped.
 */
export function instantFillBoost(
  tokenId: string,
  clobBalance: number | null,
  allowSelfClear: boolean,
  at: number = Date.now(),
  state: OrderWindowState = orderWindowState,
): number {
  const record = state.instantFills.get(tokenId);
  if (!record) return 0;
  if (at - record.ts >= INSTANT_FILL_MS) {
    state.instantFills.delete(tokenId);
    return 0;
  }
  if (allowSelfClear && record.netDelta > 0 && clobBalance !== null && clobBalance + TOLERANCE >= record.netDelta) {
    state.instantFills.delete(tokenId);
    return 0;
  }
  return Math.max(0, record.netDelta);
}

/** Records the instant fill of a placement whose answer says it matched at once. */
export function recordInstantFillOfAnswer(
  tokenId: string,
  side: unknown,
  answer: unknown,
  at: number = Date.now(),
  state: OrderWindowState = orderWindowState,
): void {
  const bag = answer as { status?: unknown; takingAmount?: unknown; makingAmount?: unknown } | null;
  if (typeof bag?.status !== 'string' || bag.status.trim().toLowerCase() !== 'matched') return;
  // Decimal texts of whole units: "10" is ten shares, never ten base units.
  const amount = Number(isSell(side) ? bag.makingAmount : bag.takingAmount);
  if (!(amount > 0)) return;
  recordInstantFill(tokenId, isSell(side) ? -amount : amount, at, state);
}

export function clearAllowanceCooldowns(state: OrderWindowState = orderWindowState): void {
  state.allowanceCooldowns.clear();
}

// --- the checks ----------------------------------------------------------------------

export interface HeldSharesLink {
  recordHeldRead(token: string, shares: unknown, source?: 'get' | 'refresh' | 'reject', at?: number): void;
  hasRecentOwnFill(token: string, nowMs?: number): boolean;
}

export interface BalanceChecksDeps {
  /** The funder, else the wallet address. */
  account: string;
  signatureType: number;
  state?: OrderWindowState;
  held?: HeldSharesLink;
  /** Dollars of the wallet's matched buys not yet settled on chain. */
  unsettledBuySpend?: (query: { wallet: string; now: number; windowMs: number }) => { usd: number };
  isV2Token?: (tokenId: string) => boolean;
  contracts?: ContractSettings;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

export interface CheckInput extends OrderAmountInput {
  client: BalanceClient | null | undefined;
  tokenId: string;
  knownPositionShares?: unknown;
  feeRate?: unknown;
}

export interface RefreshInput {
  client: BalanceClient;
  allowanceParams: BalanceAllowanceParams;
  spender: string;
  requiredTotal: number;
  cooldownKey: string;
}

function refusal(message: string, extra: Partial<BalanceRefusal> = {}): BalanceRefusal {
  return Object.assign(new Error(message), extra);
}

const defaultSleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

export function createBalanceChecks(deps: BalanceChecksDeps) {
  const state = deps.state ?? orderWindowState;
  const held = deps.held ?? exchangeBalanceCache;
  const now = deps.now ?? Date.now;
  const sleep = deps.sleep ?? defaultSleep;
  const isV2Token = deps.isV2Token ?? ((token: string) => tokenProtocol(token) === 'v2');
  const deposit = deps.signatureType === DEPOSIT_WALLET;
  const cache = new Map<string, BalanceCacheEntry>();
  const revalidations = new Map<string, Promise<{ balance: number | null; allowances: Allowances | null }>>();

  const conditionalType = (tokenId: string): AssetType => (isV2Token(tokenId) ? 'CONDITIONAL-V2' : 'CONDITIONAL');

  function balanceParams(side: unknown, tokenId: string): BalanceAllowanceParams {
    return isSell(side) ? { asset_type: conditionalType(tokenId), token_id: tokenId } : { asset_type: 'COLLATERAL' };
  }

  const cacheKeyOf = (params: BalanceAllowanceParams): string => `${params.asset_type}:${params.token_id ?? ''}`;

  /** Stores an answer already checked for errors, and tells the held-share cache what it saw. */
  function store(params: BalanceAllowanceParams, answer: unknown, startedAt: number): BalanceCacheEntry {
    const raw = (answer as { balance?: unknown } | null)?.balance;
    const entry: BalanceCacheEntry = {
      balance: parseMicroAmount(raw),
      raw,
      allowances: allowancesOf(answer),
      timestamp: startedAt,
    };
    cache.set(cacheKeyOf(params), entry);
    if (params.asset_type !== 'COLLATERAL' && params.token_id && entry.balance !== null) {
      held.recordHeldRead(params.token_id, parseShareAmount(raw), 'get', startedAt);
    }
    return entry;
  }

  async function read(client: BalanceClient, params: BalanceAllowanceParams, ms: number, label: string) {
    const startedAt = now();
    const answer = throwOnClientError(
      await withTimeout(Promise.resolve(client.getBalanceAllowance?.(params)), ms, label),
      BALANCE_FETCH_FALLBACK,
    );
    return store(params, answer, startedAt);
  }

  /** One read for the params; concurrent callers for one asset share it. */
  function revalidate(client: BalanceClient, params: BalanceAllowanceParams) {
    const key = cacheKeyOf(params);
    const running = revalidations.get(key);
    if (running) return running;
    const promise = read(client, params, BALANCE_READ_TIMEOUT_MS, 'balance revalidate')
      .then(({ balance, allowances }) => ({ balance, allowances }))
      .finally(() => revalidations.delete(key));
    revalidations.set(key, promise);
    return promise;
  }

  async function checkBalanceBeforePost(input: CheckInput): Promise<PreCheck | undefined> {
    const { client, tokenId, side, price, size } = input;
    if (!client || typeof client.getBalanceAllowance !== 'function') return undefined;
    const required = requiredAmount(input);
    if (!(required > 0)) return undefined;
    const fee = feeEstimate(input);
    const needed = ofUnits(toUnits(required) + toUnits(fee));
    const params = balanceParams(side, tokenId);
    const cacheKey = cacheKeyOf(params);
    const startedAt = now();

    let balance: number | null = null;
    let raw: unknown;
    let allowances: Allowances | null = null;
    let readItself = false;
    const cached = cache.get(cacheKey);
    if (cached && cached.balance !== null && cached.balance + TOLERANCE >= needed) {
      balance = cached.balance;
      raw = cached.raw;
      if (startedAt - cached.timestamp >= BALANCE_FRESH_MS) revalidate(client, params).catch(() => {});
    } else {
      try {
        const entry = await read(client, params, BALANCE_READ_TIMEOUT_MS, 'balance pre-check');
        ({ balance, raw, allowances } = entry);
        readItself = true;
      } catch (error) {
        if (!(error instanceof TimeoutError)) throw error;
      }
    }

    let effective = balance;
    let veto: VetoFacts | undefined;
    const sell = isSell(side);
    if (sell && effective !== null) {
      const boost = instantFillBoost(tokenId, balance, readItself, startedAt, state);
      if (boost > 0) effective += boost;
      const known = finite(input.knownPositionShares) ? input.knownPositionShares : 0;
      if (known > 0) {
        if (held.hasRecentOwnFill(tokenId, startedAt)) {
          effective = Math.max(effective, known);
        } else if (effective + TOLERANCE < required && known + TOLERANCE >= required) {
          veto = {
            tokenId,
            clobBalance: balance,
            effectiveBalance: effective,
            knownShares: known,
            requestedSize: size as number,
            balanceShares: parseShareAmount(raw),
            balanceUnambiguous: raw !== undefined && raw !== null && !isAmbiguousShortForm(raw),
          };
        }
      }
    }

    let settledOnly: SettledOnly | null = null;
    if (effective !== null && effective + TOLERANCE < required) {
      if (sell && veto) {
        const settled = floorToDecimals((veto.balanceShares ?? 0) as Shares, 2);
        const requested = floorToDecimals(required as Shares, 2);
        if (settled + TOLERANCE < requested) {
          if (settled + TOLERANCE >= MIN_ORDER_SHARES) {
            settledOnly = { shares: settled, requested: required as Shares };
          } else if (!deposit) {
            throw refusal(`Not sold — only ${settled.toFixed(2)} settled, retry shortly`, {
              pmClobAuthorityVeto: veto,
            });
          }
        }
      } else if (!deposit) {
        throw refusal(sell ? NOT_ENOUGH_SHARES_TEXT : NOT_ENOUGH_BALANCE_TEXT);
      }
    }

    if (!sell && effective !== null && effective + TOLERANCE >= required) {
      const spend = deps.unsettledBuySpend?.({
        wallet: deps.account,
        now: startedAt,
        windowMs: UNSETTLED_SPEND_WINDOW_MS,
      }).usd;
      if (finite(spend) && spend > 0) {
        const restUnits = Math.max(0, toUnits(effective) - toUnits(spend));
        if (restUnits < toUnits(required) && !deposit) {
          // Cut to the cent, never rounded up: $4.996 free is not $5.00 free.
          const cents = Math.floor(restUnits / 10_000);
          throw refusal(`Only $${(cents / 100).toFixed(2)} free right now — retry shortly`, {
            code: UNSETTLED_BUY_SPEND,
          });
        }
      }
      if (fee > 0 && effective + TOLERANCE < needed && !deposit) throw refusal(FEE_NOT_COVERED_TEXT);
    }

    return {
      allowanceParams: params,
      allowances,
      requiredTotal: needed,
      cacheKey,
      settledOnly,
      advisoryRead: deposit && (effective === null || effective + TOLERANCE < needed),
    };
  }

  async function refreshAllowance({
    client,
    allowanceParams,
    spender,
    requiredTotal,
    cooldownKey,
  }: RefreshInput): Promise<boolean> {
    const deadline = now() + ALLOWANCE_UPDATE_MS;
    let lifted = false;
    let updated = true;
    try {
      throwOnClientError(
        await withTimeout(
          Promise.resolve(client.updateBalanceAllowance?.(allowanceParams)),
          ALLOWANCE_UPDATE_MS,
          'allowance update',
        ),
        'Allowance update failed',
      );
    } catch (error) {
      if (!(error instanceof TimeoutError)) throw error;
      updated = false;
    }
    for (let poll = 0; updated && poll < ALLOWANCE_POLLS && deadline - now() > ALLOWANCE_POLL_MS; poll += 1) {
      await sleep(ALLOWANCE_POLL_MS);
      const left = deadline - now();
      if (left <= 0) break;
      try {
        const entry = await read(client, allowanceParams, left, 'allowance re-index read');
        const allowance = allowanceFor(entry.allowances, spender);
        if (allowance !== undefined && covers(allowance, requiredTotal)) {
          lifted = true;
          break;
        }
      } catch {
        break;
      }
    }
    if (!lifted) state.allowanceCooldowns.set(cooldownKey, now() + ALLOWANCE_COOLDOWN_MS);
    return lifted;
  }

  function cooldownActive(key: string): boolean {
    const until = state.allowanceCooldowns.get(key);
    if (until === undefined) return false;
    if (until > now()) return true;
    state.allowanceCooldowns.delete(key);
    return false;
  }

  async function ensureAllowanceBeforePost({
    client,
    check,
    negRisk,
    orderVersion,
  }: {
    client: BalanceClient | null | undefined;
    check: PreCheck | null | undefined;
    negRisk: unknown;
    orderVersion: unknown;
  }): Promise<void> {
    if (!check || !client || typeof client.updateBalanceAllowance !== 'function') return;
    const spender = settlingExchange(orderVersion, negRisk, deps.contracts);
    const allowance = allowanceFor(check.allowances, spender);
    if (spender === undefined || allowance === undefined || check.advisoryRead) return;
    if (covers(allowance, check.requiredTotal)) return;
    const cooldownKey = allowanceCooldownKey(
      deps.account,
      deps.signatureType,
      check.allowanceParams.asset_type,
      spender,
    );
    if (cooldownActive(cooldownKey)) return;
    try {
      await refreshAllowance({
        client,
        allowanceParams: check.allowanceParams,
        spender,
        requiredTotal: check.requiredTotal,
        cooldownKey,
      });
    } catch {
      // The order goes ahead either way; a refusal comes back from the exchange itself.
    }
    cache.delete(check.cacheKey);
  }

  /** The exchange's count of the account's shares of a token, for the held-share cache. */
  async function readHeldShares(client: BalanceClient | null | undefined, tokenId: string): Promise<number> {
    if (!client || typeof client.getBalanceAllowance !== 'function') throw new Error('no client');
    const params = { asset_type: conditionalType(tokenId), token_id: tokenId };
    const startedAt = now();
    const answer = throwOnClientError(
      await withTimeout(client.getBalanceAllowance(params), HELD_READ_TIMEOUT_MS, 'clob-held balance fetch'),
      BALANCE_FETCH_FALLBACK,
    );
    const raw = (answer as { balance?: unknown }).balance;
    cache.set(cacheKeyOf(params), {
      balance: parseMicroAmount(raw),
      raw,
      allowances: allowancesOf(answer),
      timestamp: startedAt,
    });
    const shares = parseShareAmount(raw);
    if (shares === null) throw new Error(BALANCE_FETCH_FALLBACK);
    return shares;
  }

  return {
    balanceParams,
    cacheKeyOf,
    cacheEntry: (key: string): BalanceCacheEntry | undefined => cache.get(key),
    dropCacheEntry: (key: string): void => void cache.delete(key),
    revalidate,
    checkBalanceBeforePost,
    ensureAllowanceBeforePost,
    refreshAllowance,
    readHeldShares,
  };
}

export type BalanceChecks = ReturnType<typeof createBalanceChecks>;
