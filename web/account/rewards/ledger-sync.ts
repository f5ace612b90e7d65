// Keeps the main window's copy of a wallet's rewards ledger in step: the
// stored ledger first, then the exchange's reward activity paged from a
// little before the newest entry the back end has confirmed, each page
// handed to the back end and merged into what is published. One run at a
// time; a change of wallet or an unmount makes every older run stop at its
// next await without publishing anything.

import {
  cleanRewardEntries,
  mergeRewardEntries,
  normalizeRewardEntry,
  rewardReadStart,
  rewardTimestampSeconds,
  type RewardEntry,
} from '../../session/fees/rewards';
import { makeGenerationToken } from '../../shell/generation-token';

export const FIRST_RUN_DELAY_MS = 5_000;
export const IDLE_DEADLINE_MS = 5_000;
export const RETRY_WAITS_MS = Object.freeze([30_000, 120_000]);
export const TOP_UP_GAP_MS = 60_000;
export const PAGES_PER_RUN = 20;

export interface LedgerState {
  wallet: string | null;
  entries: RewardEntry[] | null;
  isSyncing: boolean;
  syncedAt: number | null;
  failed: boolean;
}

export const INACTIVE_STATE: LedgerState = Object.freeze({
  wallet: null,
  entries: null,
  isSyncing: false,
  syncedAt: null,
  failed: false,
});

/** One page of reward activity, oldest first, as the account service answers it. */
export type RewardPage = unknown[] & { nextCursor?: unknown; errored?: boolean };

export interface RewardActivityReader {
  getRewardActivity: (query: { start: number; cursor?: string }) => Promise<RewardPage>;
}

export interface LedgerCommands {
  read: (wallet: string) => Promise<unknown>;
  merge: (wallet: string, entries: RewardEntry[]) => Promise<unknown>;
}

export interface LedgerSyncDeps {
  commands: LedgerCommands;
  /** The account service of the moment; read at every call. */
  reader: () => RewardActivityReader | null;
  publish: (state: LedgerState) => void;
  now?: () => number;
}

type IdleWindow = {
  requestIdleCallback?: (run: () => void, options?: { timeout: number }) => number;
  cancelIdleCallback?: (id: number) => void;
};

const sameState = (a: LedgerState, b: LedgerState) =>
  a.wallet === b.wallet &&
  a.entries === b.entries &&
  a.isSyncing === b.isSyncing &&
  a.syncedAt === b.syncedAt &&
  a.failed === b.failed;

const nextCursorOf = (page: RewardPage): string | undefined =>
  typeof page.nextCursor === 'string' && page.nextCursor !== '' ? page.nextCursor : undefined;

const stampOf = (record: unknown): unknown =>
  typeof record === 'object' && record !== null ? (record as { timestamp?: unknown }).timestamp : undefined;

export function createLedgerSync({ commands, reader, publish, now = Date.now }: LedgerSyncDeps) {
  const generation = makeGenerationToken();
  const cancels = new Set<() => void>();
  let state: LedgerState = INACTIVE_STATE;
  let wallet: string | null = null;
  // What is published, as last merged; empty means the stored ledger is still to be read.
  let cache: RewardEntry[] = [];
  // The ledger as the back end last answered it: a page whose merge failed
  // is not on disk, so the next run must start early enough to read it again.
  let confirmed: RewardEntry[] = [];
  let running: object | null = null;
  let lastStartMs = 0;

  const set = (patch: Partial<LedgerState>) => {
    const next = { ...state, ...patch };
    if (sameState(next, state)) return;
    state = next;
    publish(state);
  };

  const cancelAll = () => {
    for (const cancel of [...cancels]) cancel();
    cancels.clear();
  };

  /** Resolves true after `ms`, or false at once when cancelled. */
  const wait = (ms: number) =>
    new Promise<boolean>((resolve) => {
      const cancel = () => {
        clearTimeout(id);
        cancels.delete(cancel);
        resolve(false);
      };
      const id = setTimeout(() => {
        cancels.delete(cancel);
        resolve(true);
      }, ms);
      cancels.add(cancel);
    });

  /** Resolves true at an idle moment (at most the deadline away), at once where there are no idle callbacks. */
  const idle = () =>
    new Promise<boolean>((resolve) => {
      const view = globalThis as IdleWindow;
      if (typeof view.requestIdleCallback !== 'function') return resolve(true);
      const cancel = () => {
        view.cancelIdleCallback?.(id);
        cancels.delete(cancel);
        resolve(false);
      };
      const id = view.requestIdleCallback(
        () => {
          cancels.delete(cancel);
          resolve(true);
        },
        { timeout: IDLE_DEADLINE_MS },
      );
      cancels.add(cancel);
    });

  async function fetchPage(token: number, start: number, cursor: string | undefined): Promise<RewardPage | null> {
    for (let attempt = 0; ; attempt++) {
      let page: RewardPage | null = null;
      try {
        const service = reader();
        page = service ? await service.getRewardActivity(cursor === undefined ? { start } : { start, cursor }) : null;
      } catch {
        page = null;
      }
      if (!generation.isCurrent(token)) return null;
      if (Array.isArray(page) && page.errored !== true) return page;
      const pause = RETRY_WAITS_MS[attempt];
      if (pause === undefined) return null;
      if (!(await wait(pause)) || !generation.isCurrent(token)) return null;
    }
  }

  async function run(token: number): Promise<void> {
    const owner = wallet;
    if (!owner || typeof reader()?.getRewardActivity !== 'function' || !generation.isCurrent(token) || running) return;
    const self = {};
    running = self;
    lastStartMs = now();
    set({ isSyncing: true });
    let completed = false;
    try {
      if (cache.length === 0) {
        const stored = await commands.read(owner).catch(() => null);
        if (!generation.isCurrent(token)) return;
        cache = cleanRewardEntries(Array.isArray(stored) ? stored : [], { nowMs: now() });
        confirmed = cache;
        set({ entries: cache });
      }
      const start = rewardReadStart(confirmed, now());
      let cursor: string | undefined;
      for (let n = 0; n < PAGES_PER_RUN; n++) {
        const page = await fetchPage(token, start, cursor);
        if (!page || !generation.isCurrent(token)) return;
        const next = nextCursorOf(page);
        const fresh = page.map(normalizeRewardEntry).filter((e): e is RewardEntry => e !== null);
        if (fresh.length > 0) {
          const stored = await commands.merge(owner, fresh).catch(() => null);
          if (!generation.isCurrent(token)) return;
          const answered = Array.isArray(stored) ? stored : [];
          if (Array.isArray(stored)) confirmed = cleanRewardEntries(stored, { nowMs: now() });
          cache = mergeRewardEntries(cache, [...answered, ...fresh], { nowMs: now() });
          set({ entries: cache });
        }
        if (next === undefined) {
          completed = true;
          return;
        }
        if (page.some((r) => (rewardTimestampSeconds(stampOf(r)) ?? start) < start)) {
          completed = true;
          return;
        }
        cursor = next;
      }
    } finally {
      if (running === self) running = null;
      if (generation.isCurrent(token))
        set({ isSyncing: false, failed: !completed, ...(completed ? { syncedAt: now() } : {}) });
    }
  }

  const stop = () => {
    generation.bump();
    cancelAll();
    running = null;
  };

  return {
    /** The active wallet (lower case) or null; a new one starts over after the first-run delay and an idle moment. */
    activate(next: string | null) {
      if (next === wallet && next !== null) return;
      stop();
      wallet = next;
      cache = [];
      confirmed = [];
      lastStartMs = 0;
      set(next ? { ...INACTIVE_STATE, wallet: next } : INACTIVE_STATE);
      if (!next) return;
      const token = generation.capture();
      void (async () => {
        if (!(await wait(FIRST_RUN_DELAY_MS)) || !(await idle())) return;
        await run(token);
      })();
    },
    topUp() {
      if (!wallet || running || (lastStartMs !== 0 && now() - lastStartMs < TOP_UP_GAP_MS)) return;
      cancelAll();
      void run(generation.capture());
    },
    stop() {
      stop();
      wallet = null;
    },
    state: () => state,
  };
}

export type LedgerSync = ReturnType<typeof createLedgerSync>;
