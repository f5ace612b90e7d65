// Orders just placed that REST has not listed yet. The stream normally shows
// a placement at once; when neither the stream nor a read has shown an order
// for 30 s, reads are forced so that a lost placement shows up, and after
// 60 s the order counts as lost. The watch is page-wide: every window's
// order service reports into the one provider that reads.

import { pageTimers, type BackgroundTimers } from './background-timers';

export const WATCH_CHECK_MS = 5_000;
export const WATCH_STALE_MS = 30_000;
export const WATCH_LOST_MS = 60_000;
export const WATCH_FORCED_READ_GAP_MS = 10_000;
export const WATCH_FORGET_MS = 5 * 60_000;
export const RESYNC_GAP_MS = 10_000;

export interface WatchedPlacement {
  orderId: string;
  conditionId: string;
  marketId: string;
  tokenId: string;
  side: string;
  price: number | undefined;
  size: number | undefined;
  expectedInstantFill: boolean;
  placedAtMs: number;
  forcedFetchAtMs: number;
}

export type WatchState = 'watching' | 'stale' | 'lost' | 'gone';

export interface WatchInput {
  orderId?: unknown;
  conditionId?: unknown;
  marketId?: unknown;
  tokenId?: unknown;
  side?: unknown;
  price?: unknown;
  size?: unknown;
  expectedInstantFill?: boolean;
}

export interface ResyncRequest {
  marketId?: string;
  tokenId?: string;
  reason?: string;
  incidentId?: string;
}

/** What the reading provider offers the watch. */
export interface WatchProvider {
  /** Runs the three reads now. */
  readAll(reason: string): void;
  /** Resets the signatures and runs the three reads. */
  resync(request: ResyncRequest): void;
}

const text = (value: unknown): string =>
  typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';
const finiteOrUndefined = (value: unknown): number | undefined => {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : undefined;
};

export function createPlacementWatch({
  now = Date.now,
  timers = pageTimers,
}: { now?: () => number; timers?: BackgroundTimers } = {}) {
  const watched = new Map<string, WatchedPlacement>();
  const lastResync = new Map<string, number>();
  let provider: WatchProvider | null = null;
  let timer: unknown = null;

  function check(): void {
    const at = now();
    let forced = false;
    for (const [id, entry] of watched) {
      const age = at - entry.placedAtMs;
      if (age >= WATCH_FORGET_MS) {
        watched.delete(id);
        continue;
      }
      if (age >= WATCH_STALE_MS && at - entry.forcedFetchAtMs >= WATCH_FORCED_READ_GAP_MS) {
        entry.forcedFetchAtMs = at;
        forced = true;
      }
    }
    // one round of reads per check, however many orders asked for it
    if (forced) provider?.readAll('placement-watch');
  }

  return {
    watchPlacement(input: WatchInput): boolean {
      const orderId = text(input?.orderId);
      if (!orderId) return false;
      watched.set(orderId, {
        orderId,
        conditionId: text(input.conditionId),
        marketId: text(input.marketId),
        tokenId: text(input.tokenId),
        side: text(input.side).toUpperCase(),
        price: finiteOrUndefined(input.price),
        size: finiteOrUndefined(input.size),
        expectedInstantFill: input.expectedInstantFill === true,
        placedAtMs: now(),
        forcedFetchAtMs: 0,
      });
      return true;
    },

    /** Ids seen in a read leave the watch. */
    clear(ids: Iterable<unknown>): void {
      for (const id of ids) {
        const key = text(id);
        if (key) watched.delete(key);
      }
    },

    stateOf(orderId: string): WatchState {
      const entry = watched.get(orderId);
      if (!entry) return 'gone';
      const age = now() - entry.placedAtMs;
      return age >= WATCH_LOST_MS ? 'lost' : age >= WATCH_STALE_MS ? 'stale' : 'watching';
    },

    watched: (): readonly WatchedPlacement[] => [...watched.values()].map((entry) => ({ ...entry })),

    requestResync(request: ResyncRequest = {}): boolean {
      if (!provider) return false;
      const key = text(request.marketId) || '*';
      const at = now();
      const last = lastResync.get(key);
      if (last !== undefined && at - last < RESYNC_GAP_MS) return false;
      lastResync.set(key, at);
      provider.resync(request);
      return true;
    },

    /** The reading provider registers itself; the result unregisters it. */
    register(next: WatchProvider): () => void {
      provider = next;
      if (timer === null) timer = timers.setInterval(check, WATCH_CHECK_MS);
      return () => {
        if (provider !== next) return;
        provider = null;
        if (timer !== null) timers.clearInterval(timer);
        timer = null;
      };
    },

    check,
  };
}

export type PlacementWatch = ReturnType<typeof createPlacementWatch>;

/** The page's watch. */
export const placementWatch: PlacementWatch = createPlacementWatch();

export const watchPlacement = (input: WatchInput): boolean => placementWatch.watchPlacement(input);
export const requestResync = (request?: ResyncRequest): boolean => placementWatch.requestResync(request);
