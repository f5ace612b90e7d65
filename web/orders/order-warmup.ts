// Filling the client's caches when a market opens, so the first click needs
// no read at all: the collateral balance, the builder's fee rate, the order
// version, and per token its tick, neg-risk flag, fee rate and fee exponent.
// Every step fails quietly; a wrong-shaped answer never stays in a cache.

import type { BalanceChecks, BalanceClient } from './balance-checks';
import { BALANCE_FRESH_MS } from './balance-checks';
import { clientErrorText } from './client-answers';
import { withTimeout } from './with-timeout';

export const WARM_READ_TIMEOUT_MS = 4_000;
export const BUILDER_FEE_TEXT =
  'Could not read the current fee rate from Ridivedaza, so the order size could not be calculated safely. Nothing was placed. Try again in a moment.';

type Bag = Record<string, unknown>;
const FAILED = Symbol('failed');

/** The parts of the CLOB client the warm-up touches; each is optional. */
export interface WarmClient extends BalanceClient {
  getTickSize?: (tokenId: string) => Promise<unknown>;
  getNegRisk?: (tokenId: string) => Promise<unknown>;
  getFeeRateBps?: (tokenId: string) => Promise<unknown>;
  getFeeExponent?: (tokenId: string) => Promise<unknown>;
  resolveVersion?: (tokenId?: string) => Promise<unknown>;
  ensureBuilderFeeRateCached?: (code: string) => Promise<unknown>;
  negRisk?: Record<string, unknown>;
  feeRates?: Record<string, unknown>;
  feeInfos?: Record<string, unknown>;
  tokenConditionMap?: Record<string, unknown>;
  builderFeeRates?: Record<string, unknown>;
}

const isBag = (value: unknown): value is Bag => typeof value === 'object' && value !== null;
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** Calls a method that may throw or be missing; an error-shaped answer counts as a failure. */
async function call<T>(read: (() => Promise<T>) | undefined, label: string): Promise<T> {
  if (!read) throw new Error(`${label}: not offered`);
  const answer = await withTimeout(Promise.resolve().then(read), WARM_READ_TIMEOUT_MS, label);
  if (clientErrorText(answer) !== undefined) throw new Error(`${label} failed`);
  return answer;
}

const validBuilderRate = (entry: unknown): boolean => isBag(entry) && finite(entry.maker) && finite(entry.taker);

/**
 * Makes sure the builder's fee rate is cached and well-formed. Callers start
 * it without waiting and ignore its failure; it fails only so that a caller
 * who does wait knows the rate is missing.
 */
export async function refreshBuilderFeeRate(
  client: WarmClient,
  code: string | undefined,
  label = 'builder fee',
): Promise<void> {
  const rates = client.builderFeeRates;
  if (typeof client.ensureBuilderFeeRateCached !== 'function' || !code || !isBag(rates)) return;
  if (code in rates && !validBuilderRate(rates[code])) delete rates[code];
  try {
    await withTimeout(Promise.resolve(client.ensureBuilderFeeRateCached(code)), WARM_READ_TIMEOUT_MS, label);
  } catch {
    // judged by the cache below
  }
  if (!validBuilderRate(rates[code])) {
    delete rates[code];
    throw new Error(BUILDER_FEE_TEXT);
  }
}

/** Reads each token's fee exponent not yet known; the first failure ends it. */
async function warmFeeExponents(client: WarmClient, tokenIds: readonly string[]): Promise<void> {
  const { feeInfos, tokenConditionMap } = client;
  if (typeof client.getFeeExponent !== 'function' || !isBag(feeInfos) || !isBag(tokenConditionMap)) return;
  for (const token of tokenIds) {
    if (token in feeInfos) continue;
    try {
      await call(() => client.getFeeExponent!(token), 'warm market info');
    } catch {
      // A half-learned condition must not outlive a failed descriptor read.
      if (!(token in feeInfos)) delete tokenConditionMap[token];
      return;
    }
  }
}

export interface WarmupDeps {
  getClient: () => Promise<{ client: WarmClient | null | undefined }>;
  checks: Pick<BalanceChecks, 'cacheEntry' | 'cacheKeyOf' | 'revalidate'>;
  builderCode?: string;
  now?: () => number;
}

export function distinctTokenIds(tokenIds: unknown): string[] {
  const list = Array.isArray(tokenIds) ? (tokenIds as unknown[]) : [tokenIds];
  const ids = list
    .map((id) => (typeof id === 'string' || typeof id === 'number' ? String(id).trim() : ''))
    .filter((id) => id !== '');
  return [...new Set(ids)];
}

export async function warmOrderPlacementCaches(
  { tokenIds }: { tokenIds: unknown },
  { getClient, checks, builderCode, now = Date.now }: WarmupDeps,
): Promise<void> {
  const ids = distinctTokenIds(tokenIds);
  if (ids.length === 0) return;
  let client: WarmClient | null | undefined;
  try {
    ({ client } = await getClient());
  } catch {
    return;
  }
  if (!client) return;
  const warm = client;

  let collateral: Promise<unknown> = Promise.resolve();
  if (typeof warm.getBalanceAllowance === 'function') {
    const params = { asset_type: 'COLLATERAL' };
    const entry = checks.cacheEntry(checks.cacheKeyOf(params));
    if (!entry || now() - entry.timestamp >= BALANCE_FRESH_MS) collateral = checks.revalidate(warm, params);
  }
  const collateralDone = collateral.catch(() => {});
  const builder = refreshBuilderFeeRate(warm, builderCode, 'warm builder fee').catch(() => {});

  await Promise.all([
    call(warm.resolveVersion && (() => warm.resolveVersion!()), 'warm version').catch(() => {}),
    warmFeeExponents(warm, ids).catch(() => {}),
  ]);

  for (const token of ids) {
    await call(warm.getTickSize && (() => warm.getTickSize!(token)), 'warm tick-size').catch(() => {});
    const negRisk = await call(warm.getNegRisk && (() => warm.getNegRisk!(token)), 'warm neg-risk').catch(() => FAILED);
    if (negRisk !== FAILED && typeof negRisk !== 'boolean' && isBag(warm.negRisk)) delete warm.negRisk[token];
    const feeRate = await call(warm.getFeeRateBps && (() => warm.getFeeRateBps!(token)), 'warm fee-rate').catch(
      () => FAILED,
    );
    if (feeRate !== FAILED && !finite(feeRate) && isBag(warm.feeRates)) delete warm.feeRates[token];
  }

  await Promise.all([builder, collateralDone]);
}
