// Records merges of complete sets the ledger never saw. After such a merge the
// exchange holds fewer of both tokens than the ledger counts; when the two
// shortfalls agree and nothing else explains them, the ledger gets the merge.

import type { HeldReading } from './exchange-balance-cache';
import { replayLedgerFills } from './inventory';
import type { LedgerWriters } from './ledger-writers';
import type { TradeLedger } from './trade-ledger';

export const HEAL_COOLDOWN_MS = 60_000;
export const HEAL_COOLDOWN_KEYS = 64;
export const HEAL_DELAY_MS = 12_000;
const MIN_SHORTFALL = 1;
const MAX_ASYMMETRY = 0.25;
const MAX_COMMITTED = 1;

export type HealReason =
  | 'no-scope'
  | 'same-token'
  | 'cooldown'
  | 'not-confirmed'
  | 'recent-own-fill'
  | 'recent-cancel'
  | 'hydrating'
  | 'empty-ledger'
  | 'not-both-short'
  | 'asymmetric'
  | 'has-committed-reservation'
  | 'merge-healed';

export interface HealResult {
  reconciled: boolean;
  reason: HealReason;
  burned?: number;
  shortYes?: number;
  shortNo?: number;
}

export interface HealRequest {
  wallet?: string | null;
  conditionId?: string | null;
  tokenIds?: readonly (string | null | undefined)[];
  runnerData?: unknown;
}

export interface MergeHealDeps {
  ledger: TradeLedger;
  writers: Pick<LedgerWriters, 'appendMergeEntries'>;
  balance: {
    readHeldBalance(token: string, options?: { nowMs?: number }): HeldReading;
    hasRecentOwnFill(token: string, nowMs?: number): boolean;
  };
  /** Cancels requested recently, by token or market. */
  wasCancelledRecently: (tokenOrMarket: string) => boolean;
  /** Shares of the two tokens that resting or pending SELLs already commit. */
  committedSells?: (request: { tokenIds: readonly string[]; runnerData?: unknown }) => number;
  now?: () => number;
}

export function createMergeHealer(deps: MergeHealDeps) {
  const now = deps.now ?? Date.now;
  const lastHeal = new Map<string, number>();

  function healMergeShortfall(request: HealRequest): HealResult {
    const at = now();
    const wallet = (request.wallet ?? '').toLowerCase();
    const conditionId = (request.conditionId ?? '').toLowerCase();
    const [yes, no] = (request.tokenIds ?? []).map((t) => (typeof t === 'string' ? t : ''));
    if (!wallet || !conditionId || !yes || !no) return { reconciled: false, reason: 'no-scope' };
    if (yes === no) return { reconciled: false, reason: 'same-token' };
    const key = `${wallet}::${conditionId}`;
    const last = lastHeal.get(key);
    if (last !== undefined && at - last < HEAL_COOLDOWN_MS) return { reconciled: false, reason: 'cooldown' };

    const held = [yes, no].map((t) => deps.balance.readHeldBalance(t, { nowMs: at }));
    if (held.some((r) => r.state !== 'confirmed' || r.shares === null))
      return { reconciled: false, reason: 'not-confirmed' };
    if (deps.balance.hasRecentOwnFill(yes, at) || deps.balance.hasRecentOwnFill(no, at))
      return { reconciled: false, reason: 'recent-own-fill' };
    if ([yes, no, conditionId].some((k) => deps.wasCancelledRecently(k)))
      return { reconciled: false, reason: 'recent-cancel' };
    if (!deps.ledger.isHydrated()) return { reconciled: false, reason: 'hydrating' };
    const scope = { wallet, marketKey: conditionId };
    const entries = [yes, no].map((tokenId) => deps.ledger.getEntriesForToken({ ...scope, tokenId }));
    if (entries.every((list) => list.length === 0)) return { reconciled: false, reason: 'empty-ledger' };

    const [shortYes, shortNo] = entries.map(
      (list, i) => replayLedgerFills(list).shares - (held[i]?.shares as number),
    ) as [number, number];
    if (!(shortYes >= MIN_SHORTFALL && shortNo >= MIN_SHORTFALL))
      return { reconciled: false, reason: 'not-both-short', shortYes, shortNo };
    if (Math.abs(shortYes - shortNo) > MAX_ASYMMETRY)
      return { reconciled: false, reason: 'asymmetric', shortYes, shortNo };
    const committed = deps.committedSells?.({ tokenIds: [yes, no], runnerData: request.runnerData }) ?? 0;
    if (committed > MAX_COMMITTED) return { reconciled: false, reason: 'has-committed-reservation', shortYes, shortNo };

    const burned = Math.round(Math.min(shortYes, shortNo) * 1e6) / 1e6;
    deps.writers.appendMergeEntries({
      wallet,
      conditionId,
      tokenIds: [yes, no],
      amountShares: burned,
      txHash: `heal-${at}`,
      timestamp: at,
    });
    lastHeal.delete(key);
    lastHeal.set(key, at);
    while (lastHeal.size > HEAL_COOLDOWN_KEYS) lastHeal.delete(lastHeal.keys().next().value as string);
    return { reconciled: true, reason: 'merge-healed', burned, shortYes, shortNo };
  }

  return { healMergeShortfall };
}

export type MergeHealer = ReturnType<typeof createMergeHealer>;

interface HealRunner {
  conditionId?: string;
  backRoute?: { tokenId?: string } | null;
  layRoute?: { tokenId?: string } | null;
}
interface HealMarket {
  conditionId?: string;
  runners?: readonly HealRunner[] | Readonly<Record<string, HealRunner>>;
}

/**
 * The active-markets provider's part: 12 s after the markets last changed,
 * every runner with two tokens and a condition id is offered to the healer.
 */
export function installMergeHealing(options: {
  heal: MergeHealer['healMergeShortfall'];
  getActiveMarkets: () => Readonly<Record<string, HealMarket>> | null | undefined;
  getWallet: () => string | null | undefined;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  delayMs?: number;
}) {
  const setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let timer: unknown = null;

  function run() {
    timer = null;
    const wallet = options.getWallet();
    for (const market of Object.values(options.getActiveMarkets() ?? {})) {
      const runners = market?.runners ?? [];
      for (const runner of Array.isArray(runners) ? runners : Object.values(runners)) {
        const yes = runner?.backRoute?.tokenId;
        const no = runner?.layRoute?.tokenId;
        const conditionId = runner?.conditionId || market.conditionId;
        if (!yes || !no || !conditionId) continue;
        try {
          options.heal({ wallet, conditionId, tokenIds: [yes, no], runnerData: runner });
        } catch {
          // one runner's failure must not stop the others
        }
      }
    }
  }

  return {
    /** Call after every change of the active markets or the window's market. */
    marketsChanged() {
      if (timer !== null) clearTimer(timer);
      timer = setTimer(run, options.delayMs ?? HEAL_DELAY_MS);
    },
    stop() {
      if (timer !== null) clearTimer(timer);
      timer = null;
    },
  };
}
