// The gamma reads behind one crypto window's panel: the current event and the
// results of the 8 windows before it in one read, the re-read once the price
// to beat should be out, the next window's event 30 s before the end, and the
// settling re-reads after the end. Every read and timer goes with `dispose`.

import { metadataPriceToBeat, fitsWindow, slugOfEvent } from '../../navigator/crypto/up-down/events';
import {
  nextWindowBounds,
  upDownSlug,
  type Bounds,
  type CryptoCoin,
  type WindowId,
} from '../../navigator/crypto/catalogue';
import {
  cryptoWindowResult,
  nextSettleRead,
  previousWindows,
  shownBounds,
  type ResultCache,
  type WindowResult,
} from './window-model';

export const TARGET_REREAD_AFTER_START_MS = 90_000;
export const NEXT_LOOKUP_BEFORE_END_MS = 30_000;

export type NextStatus = 'idle' | 'loading' | 'ready' | 'missing';

export interface NextWindow {
  status: NextStatus;
  event: unknown;
}

export interface HistoryEntry {
  slug: string;
  bounds: Bounds;
  result: WindowResult | null;
}

export interface WindowEventsState {
  event: unknown;
  loaded: boolean;
  history: readonly HistoryEntry[];
  next: NextWindow;
  result: WindowResult | null;
}

export interface WindowEventsTimers {
  now: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export interface WindowEventsDeps extends WindowEventsTimers {
  /** Gamma events by slug; a failed read gives none. */
  read: (slugs: readonly string[], signal: AbortSignal) => Promise<readonly unknown[]>;
  results: ResultCache;
}

export interface WindowEventsInput {
  coin: CryptoCoin;
  windowId: WindowId;
  /** The bounds the slug names. */
  bounds: Bounds;
  slug: string;
}

const sameSlug = (event: unknown, slug: string) => slugOfEvent(event).trim().toLowerCase() === slug;

export function createWindowEvents(
  input: WindowEventsInput,
  deps: WindowEventsDeps,
  publish: (state: WindowEventsState) => void,
) {
  const { coin, windowId, slug } = input;
  const past = previousWindows(coin, windowId, input.bounds);
  const expectedNext = nextWindowBounds(windowId, input.bounds);
  const nextSlug = upDownSlug(coin, windowId, expectedNext);
  const timers = new Set<unknown>();
  const reads = new Set<AbortController>();
  let disposed = false;
  let ended = false;
  let endedAt = 0;
  let settling = false;
  let gaveUp = false;
  let closedSeen = false;
  let nextRead: Promise<NextWindow> | null = null;
  let state: WindowEventsState = {
    event: null,
    loaded: false,
    history: past.map((p) => ({ ...p, result: deps.results.get(p.slug) ?? null })),
    next: { status: 'idle', event: null },
    result: deps.results.get(slug) ?? null,
  };

  const set = (change: Partial<WindowEventsState>) => {
    if (disposed) return;
    state = { ...state, ...change };
    publish(state);
  };

  const at = (when: number, fn: () => void) => {
    if (disposed) return;
    const handle = deps.setTimeout(
      () => {
        timers.delete(handle);
        if (!disposed) fn();
      },
      Math.max(0, when - deps.now()),
    );
    timers.add(handle);
  };

  async function read(slugs: readonly string[]): Promise<readonly unknown[] | null> {
    const abort = new AbortController();
    reads.add(abort);
    try {
      const events = await deps.read(slugs, abort.signal);
      return disposed || abort.signal.aborted ? null : events;
    } catch {
      return disposed ? null : [];
    } finally {
      reads.delete(abort);
    }
  }

  const bounds = (): Bounds => shownBounds(state.event, input.bounds);

  /** Takes a read of the current event; a read without it keeps the one known. */
  function takeCurrent(events: readonly unknown[]) {
    const event = events.find((e) => sameSlug(e, slug)) ?? state.event;
    const result = cryptoWindowResult(event) ?? state.result;
    if (result) deps.results.set(slug, result);
    set({ event, result });
  }

  async function readCurrent(): Promise<void> {
    const events = await read([slug]);
    if (events) takeCurrent(events);
  }

  async function firstRead() {
    const slugs = [slug, ...past.filter((p) => deps.results.get(p.slug) === undefined).map((p) => p.slug)];
    const events = await read(slugs);
    if (!events) return;
    for (const p of past) {
      const result = cryptoWindowResult(events.find((e) => sameSlug(e, p.slug)));
      if (result) deps.results.set(p.slug, result);
    }
    set({ loaded: true, history: past.map((p) => ({ ...p, result: deps.results.get(p.slug) ?? null })) });
    takeCurrent(events);
    const b = bounds();
    const rereadAt = b.start + TARGET_REREAD_AFTER_START_MS;
    if (metadataPriceToBeat(state.event) === null && deps.now() < rereadAt && rereadAt < b.end)
      at(rereadAt, () => void readCurrent());
    at(b.end - NEXT_LOOKUP_BEFORE_END_MS, () => void findNext());
  }

  /** The next window's event; concurrent callers share one read. */
  function findNext(): Promise<NextWindow> {
    if (nextRead) return nextRead;
    if (nextSlug === null) {
      set({ next: { status: 'missing', event: null } });
      return Promise.resolve(state.next);
    }
    if (state.next.event === null) set({ next: { status: 'loading', event: null } });
    const running = read([nextSlug]).then((events) => {
      if (events === null) return state.next;
      const event = events.find((e) => sameSlug(e, nextSlug) && fitsWindow(e, expectedNext)) ?? null;
      set({ next: event !== null ? { status: 'ready', event } : { status: 'missing', event: null } });
      return state.next;
    });
    nextRead = running.finally(() => {
      nextRead = null;
    });
    return nextRead;
  }

  function settle(lastAt: number | null) {
    const when = nextSettleRead(endedAt, lastAt, deps.now());
    if (when === null) {
      settling = false;
      gaveUp = true;
      return;
    }
    at(when, () => {
      void readCurrent().then(() => {
        if (state.result === null) settle(when);
        else settling = false;
      });
    });
  }

  /** The window's ended flag and the market's closed flag, as the panel sees them now. */
  function update(isEnded: boolean, closed: boolean) {
    if (disposed) return;
    if (isEnded && !ended) {
      ended = true;
      endedAt = Math.min(deps.now(), bounds().end);
      if (state.result === null) {
        settling = true;
        settle(null);
      }
    }
    if (closed && !closedSeen) {
      closedSeen = true;
      // Closed after the settling reads gave up: one more read.
      if (gaveUp && !settling && state.result === null) void readCurrent();
    }
  }

  void firstRead();

  return {
    state: () => state,
    findNext,
    update,
    dispose() {
      disposed = true;
      for (const handle of timers) deps.clearTimeout(handle);
      timers.clear();
      for (const abort of reads) abort.abort();
      reads.clear();
    },
  };
}

export type WindowEvents = ReturnType<typeof createWindowEvents>;
