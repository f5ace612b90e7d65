// A market the main window already holds, left in web storage for a few
// seconds so that the window it opens seeds its model at once instead of
// reading everything again; and the timing of that opening.

const PREFIX = 'zv:pending-market:';
export const HANDOFF_VALID_MS = 30_000;
export const READS_BEHIND_WAIT_MS = 800;
const PHASES_FALLBACK_MS = 2_000;
const HEAD_CHARS = 64;

export interface MarketLike {
  marketId?: string;
  id?: string;
  runners?: unknown;
  [field: string]: unknown;
}

export interface PendingMarketHandoff {
  t: number;
  market: MarketLike;
  openedAt?: number;
  readsBehind?: boolean;
  readsMs?: number;
}

export type HandoffStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

export interface HandoffEvents {
  addEventListener(type: 'storage', listener: (event: { key?: string | null; newValue?: string | null }) => void): void;
  removeEventListener(
    type: 'storage',
    listener: (event: { key?: string | null; newValue?: string | null }) => void,
  ): void;
}

export interface HandoffDeps {
  storage?: HandoffStorage | null;
  now?: () => number;
  events?: HandoffEvents | null;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const idOf = (m: MarketLike | null | undefined) =>
  typeof m?.marketId === 'string' && m.marketId ? m.marketId : typeof m?.id === 'string' && m.id ? m.id : '';
const hasRunners = (m: MarketLike) =>
  Array.isArray(m.runners) ? m.runners.length > 0 : typeof m.runners === 'object' && m.runners !== null;

function defaultStorage(): HandoffStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function createPendingMarketHandoff(deps: HandoffDeps = {}) {
  const storage = deps.storage === undefined ? defaultStorage() : deps.storage;
  const now = deps.now ?? Date.now;
  const events =
    deps.events === undefined
      ? typeof window === 'undefined'
        ? null
        : (window as unknown as HandoffEvents)
      : deps.events;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));

  const validAt = (t: unknown, at = now()): t is number => isFiniteNumber(t) && Math.abs(at - t) <= HANDOFF_VALID_MS;

  function parse(text: string | null | undefined): PendingMarketHandoff | null {
    if (!text) return null;
    try {
      const v: unknown = JSON.parse(text);
      if (typeof v !== 'object' || v === null) return null;
      const h = v as PendingMarketHandoff;
      return validAt(h.t) && typeof h.market === 'object' && h.market !== null ? h : null;
    } catch {
      return null;
    }
  }

  function read(marketId: string): PendingMarketHandoff | null {
    try {
      return parse(storage?.getItem(PREFIX + marketId));
    } catch {
      return null;
    }
  }

  function write(market: MarketLike, fields: Omit<PendingMarketHandoff, 't' | 'market'>) {
    const id = idOf(market);
    if (!id || !storage) return false;
    // `t` first, so a sweep reads the time from the head of the text.
    const value: PendingMarketHandoff = { t: now(), market };
    for (const [k, v] of Object.entries(fields))
      if (v !== undefined && v !== false) (value as unknown as Record<string, unknown>)[k] = v;
    try {
      storage.setItem(PREFIX + id, JSON.stringify(value));
      return true;
    } catch {
      return false;
    }
  }

  return {
    writePendingMarket(
      market: MarketLike | null | undefined,
      { openedAt, readsBehind = false, readsMs }: { openedAt?: number; readsBehind?: boolean; readsMs?: number } = {},
    ): void {
      if (!market || !idOf(market) || !hasRunners(market)) return;
      write(market, { openedAt, readsBehind, readsMs });
    },

    /** Rewrites an existing handoff once the opener finished its reads. */
    refreshPendingMarket(market: MarketLike | null | undefined, { openedAt }: { openedAt?: number } = {}): boolean {
      const id = idOf(market);
      if (!market || !id || !read(id)) return false;
      const readsMs = isFiniteNumber(openedAt) ? Math.max(0, now() - openedAt) : undefined;
      return write(market, { openedAt, readsMs });
    },

    /** Removes every handoff whose time cannot be read or lies outside its validity. */
    sweepPendingMarkets(): number {
      if (!storage) return 0;
      let removed = 0;
      try {
        const keys: string[] = [];
        for (let i = 0; i < storage.length; i++) {
          const key = storage.key(i);
          if (key?.startsWith(PREFIX)) keys.push(key);
        }
        const at = now();
        for (const key of keys) {
          const head = (storage.getItem(key) ?? '').slice(0, HEAD_CHARS);
          const t = /^\{"t":(-?\d+(?:\.\d+)?)/.exec(head)?.[1];
          if (t === undefined || !validAt(Number(t), at)) {
            storage.removeItem(key);
            removed++;
          }
        }
      } catch {
        // storage gone: the new window reads everything itself
      }
      return removed;
    },

    /** The handoff of a market, removed as it is read; null when none is valid. */
    takePendingMarket(marketId: string): PendingMarketHandoff | null {
      if (!marketId || !storage) return null;
      let text: string | null = null;
      try {
        text = storage.getItem(PREFIX + marketId);
        storage.removeItem(PREFIX + marketId);
      } catch {
        return null;
      }
      return parse(text);
    },

    /**
     * Calls back once the handoff is ready: at once, or, while the opener is
     * still reading, when it rewrites the handoff or 800 ms after the opening.
     */
    whenPendingMarketReady(marketId: string, callback: () => void): () => void {
      const pending = read(marketId);
      if (!pending?.readsBehind) {
        callback();
        return () => undefined;
      }
      let done = false;
      let timer: unknown = null;
      const finish = () => {
        if (done) return;
        done = true;
        if (timer !== null) clearTimer(timer);
        events?.removeEventListener('storage', onStorage);
        callback();
      };
      const onStorage = (event: { key?: string | null; newValue?: string | null }) => {
        if (event.key !== PREFIX + marketId) return;
        const next = parse(event.newValue);
        if (next && !next.readsBehind) finish();
      };
      events?.addEventListener('storage', onStorage);
      const from = isFiniteNumber(pending.openedAt) ? pending.openedAt : pending.t;
      timer = setTimer(finish, Math.max(0, from + READS_BEHIND_WAIT_MS - now()));
      return () => {
        done = true;
        if (timer !== null) clearTimer(timer);
        events?.removeEventListener('storage', onStorage);
      };
    },
  };
}

export interface MarketOpenPhases {
  navMs: number;
  seedMs: number;
  paintMs: number;
  readsMs: number;
  owed: number;
}

/**
 * Reports how long a market window took to open, once, after two animation
 * frames or 2 s, whichever comes first. `send` errors are ignored: the back
 * end may not know the command yet.
 */
export function recordMarketOpenPhases({
  openedAt,
  readsMs,
  owed = 0,
  now = Date.now,
  send,
  timeOrigin = typeof performance === 'undefined' ? now() : performance.timeOrigin,
  requestFrame = typeof requestAnimationFrame === 'undefined' ? null : requestAnimationFrame,
  setTimer = (fn, ms) => setTimeout(fn, ms),
}: {
  openedAt?: number;
  readsMs?: number;
  owed?: number;
  now?: () => number;
  send: (phases: MarketOpenPhases) => unknown;
  timeOrigin?: number;
  requestFrame?: ((fn: () => void) => unknown) | null;
  setTimer?: (fn: () => void, ms: number) => unknown;
}): void {
  if (!isFiniteNumber(openedAt)) return;
  const calledAt = now();
  const ms = (v: number) => Math.max(0, Math.round(v));
  let sent = false;
  const report = () => {
    if (sent) return;
    sent = true;
    const phases: MarketOpenPhases = {
      navMs: ms(timeOrigin - openedAt),
      seedMs: ms(calledAt - openedAt),
      paintMs: ms(now() - openedAt),
      readsMs: isFiniteNumber(readsMs) ? ms(readsMs) : 0,
      owed: isFiniteNumber(owed) ? owed : 0,
    };
    try {
      const result = send(phases);
      if (result && typeof (result as Promise<unknown>).catch === 'function')
        (result as Promise<unknown>).catch(() => undefined);
    } catch {
      // the timing is a nicety; nothing depends on it
    }
  };
  requestFrame?.(() => requestFrame(report));
  setTimer(report, PHASES_FALLBACK_MS);
}

export type OwedPart = 'books' | 'clobInfo' | 'catalogue';

/** Reads what the seed lacked; failures are ignored (the stream fills the gaps). */
export async function settleOwedReads({
  owed,
  market,
  service,
  freshBook,
  queueUpdate,
}: {
  owed: readonly OwedPart[] | null | undefined;
  market: MarketLike;
  service: {
    readClobInfoUpdate?: (market: MarketLike) => Promise<unknown> | unknown;
    readCatalogueUpdate?: (market: MarketLike) => Promise<unknown> | unknown;
  };
  freshBook?: { resumed(market: MarketLike): void } | null;
  queueUpdate: (update: unknown) => void;
}): Promise<void> {
  const reads = (owed ?? []).map(async (part) => {
    try {
      if (part === 'books') freshBook?.resumed(market);
      const read =
        part === 'clobInfo' ? service.readClobInfoUpdate : part === 'catalogue' ? service.readCatalogueUpdate : null;
      if (read) {
        const update = await read(market);
        if (update !== undefined && update !== null) queueUpdate(update);
      }
    } catch {
      // ignored: the window keeps what it has
    }
  });
  await Promise.all(reads);
}
