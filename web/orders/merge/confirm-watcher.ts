// After a relayed merge comes back still pending, the wallet's two token
// balances are read again on a fixed schedule until both fell by the merged
// amount; then the merge goes into the trade ledger. One watcher per page.

import type { LedgerWriters } from '../../bets/ledger-writers';

export const CONFIRM_DELAYS_MS: readonly number[] = Object.freeze([2000, 5000, 10_000, 20_000, 45_000]);
export const BURN_EPSILON = 0.01;
export const MAX_PENDING_WATCHES = 32;

export type WatchResult =
  | { confirmed: true; reason: 'burn-observed'; attempt: number }
  | { confirmed: false; reason: 'invalid' | 'superseded' | 'gave-up' };

export interface WatchInput {
  owner: string;
  wallet?: string | null;
  conditionId: string;
  tokenIds: readonly [string, string] | readonly string[];
  amountShares: number;
  txHash: string;
  before: Readonly<Record<string, number | null | undefined>>;
  contractAddress?: string;
}

export type BalanceRead = (args: {
  owner: string;
  tokenIds: string[];
  contractAddress?: string | undefined;
}) => Promise<Record<string, number> | null>;

export interface ConfirmWatcherDeps {
  readBalances: BalanceRead;
  appendMergeEntries: LedgerWriters['appendMergeEntries'];
  now?: () => number;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
  delays?: readonly number[];
  log?: (message: string, detail?: unknown) => void;
}

export interface MergeConfirmWatcher {
  watch(input: WatchInput): Promise<WatchResult>;
  cancel(txHash: string, result?: WatchResult): void;
  pendingCount(): number;
  cancelAll(): void;
}

const SUPERSEDED: WatchResult = Object.freeze({ confirmed: false, reason: 'superseded' });
const INVALID: WatchResult = Object.freeze({ confirmed: false, reason: 'invalid' });
const GAVE_UP: WatchResult = Object.freeze({ confirmed: false, reason: 'gave-up' });

interface Entry {
  attempt: number;
  timer: unknown;
  settle: (result: WatchResult) => void;
  cancelled: boolean;
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const present = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

export function mergeConfirmWatcher({
  readBalances,
  appendMergeEntries,
  now = Date.now,
  setTimer = (run, ms) => setTimeout(run, ms),
  clearTimer = (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  delays = CONFIRM_DELAYS_MS,
  log = () => undefined,
}: ConfirmWatcherDeps): MergeConfirmWatcher {
  // In insertion order, so the first key is the oldest pending watch.
  const entries = new Map<string, Entry>();

  const cancel = (txHash: string, result: WatchResult = SUPERSEDED) => {
    const entry = entries.get(txHash);
    if (!entry) return;
    entry.cancelled = true;
    clearTimer(entry.timer);
    entries.delete(txHash);
    entry.settle(result);
  };

  const watch = (input: WatchInput): Promise<WatchResult> => {
    const { owner, wallet, conditionId, tokenIds, amountShares, txHash, before, contractAddress } = input ?? {};
    const [yes, no] = Array.isArray(tokenIds) ? tokenIds : [];
    if (
      !present(owner) ||
      !present(conditionId) ||
      !present(yes) ||
      !present(no) ||
      !present(txHash) ||
      !isNumber(amountShares) ||
      amountShares <= 0 ||
      !isNumber(before?.[yes]) ||
      !isNumber(before?.[no]) ||
      yes === no
    )
      return Promise.resolve(INVALID);
    const yesBefore = before[yes] as number;
    const noBefore = before[no] as number;

    cancel(txHash);
    while (entries.size >= MAX_PENDING_WATCHES) {
      const oldest = entries.keys().next().value;
      if (oldest === undefined) break;
      cancel(oldest);
    }

    return new Promise<WatchResult>((resolve) => {
      let settled = false;
      const entry: Entry = {
        attempt: 0,
        timer: undefined,
        cancelled: false,
        settle: (result) => {
          if (settled) return;
          settled = true;
          resolve(result);
        },
      };
      const finish = (result: WatchResult) => {
        if (entries.get(txHash) === entry) entries.delete(txHash);
        entry.settle(result);
      };

      const read = async () => {
        if (entry.cancelled) return finish(SUPERSEDED);
        entry.attempt += 1;
        let balances: Record<string, number> | null = null;
        try {
          balances = await readBalances({ owner, tokenIds: [yes, no], contractAddress });
        } catch (error) {
          log('merge watch: the balance read failed', error);
        }
        if (entry.cancelled) return finish(SUPERSEDED);
        const yesNow = balances?.[yes];
        const noNow = balances?.[no];
        const need = amountShares - BURN_EPSILON;
        if (isNumber(yesNow) && isNumber(noNow) && yesBefore - yesNow >= need && noBefore - noNow >= need) {
          try {
            appendMergeEntries({
              wallet: present(wallet) ? wallet : owner,
              conditionId,
              tokenIds: [yes, no],
              amountShares,
              txHash,
              timestamp: now(),
            });
          } catch (error) {
            log('merge watch: the ledger entry failed', error);
          }
          return finish({ confirmed: true, reason: 'burn-observed', attempt: entry.attempt });
        }
        if (entry.attempt >= delays.length) return finish(GAVE_UP);
        schedule();
      };

      const schedule = () => {
        entry.timer = setTimer(() => void read(), delays[entry.attempt] ?? 0);
      };

      entries.set(txHash, entry);
      schedule();
    });
  };

  return Object.freeze({
    watch,
    cancel,
    pendingCount: () => entries.size,
    cancelAll: () => {
      for (const txHash of [...entries.keys()]) cancel(txHash);
    },
  });
}
