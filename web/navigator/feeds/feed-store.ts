// The gamma feed store: one per window, shared by every hook instance. It
// holds one entry per feed, runs their sweeps one after another beside the
// live feed, resumes interrupted sweeps, refreshes each feed on its period,
// follows games that leave the live feed, and merges a scope's feeds into one
// list. Reads never throw to a view: failures are backed off and shown as flags.

import type { QueryParams } from '../../session/requests/query';
import { fieldsOf } from '../../streams/catalogue/read';
import { overlayLive, type BoardLiveState } from '../boards/board-client';
import { foldSubEvents } from '../lists/filter-events';
import {
  eventIdText,
  sweepPages,
  type FeedRow,
  type FeedPlan,
  type PageRead,
  type ScopeFeeds,
  type SweepResult,
} from './sweeps';

/** How long the page waits for a pending board before it turns the feeds on. */
export const BOARD_GRACE_MS = 2_000;
export const NOTIFY_THROTTLE_MS = 250;
export const FAILURE_BACKOFF_MS: readonly number[] = Object.freeze([60_000, 120_000, 300_000]);
export const LIVE_RETRY_MS = 15_000;
export const RESUME_WITHIN_MS = 600_000;
export const KEEP_WINDOW_ENTRIES = 8;
export const KEEP_SLICE_ENTRIES = 6;
export const MAX_EXITS = 2_000;
export const EXIT_BATCH = 20;
export const EXIT_BUCKET_MS = 15_000;
export const HEALTHY_PAGE_MS = 10_000;

const EMPTY: readonly FeedRow[] = Object.freeze([]);

export interface ExitState {
  at: number;
  live: boolean;
  ended: boolean;
  score: string | null;
  period: string | null;
  elapsed: string | null;
}

interface Sweep {
  query: QueryParams;
  startedAt: number;
  cursor: string | null;
  rows: FeedRow[];
  rowIds: Set<string>;
  seen: Set<string>;
  pages: number;
  isRefresh: boolean;
  running: boolean;
  paused: boolean;
  pausedAt: number;
  failed: boolean;
  pageAt: number;
  controller: AbortController;
  promise: Promise<void> | null;
}

export interface FeedEntry {
  key: string;
  plan: FeedPlan;
  rows: readonly FeedRow[];
  everComplete: boolean;
  partial: boolean;
  readAt: number;
  retryAt: number;
  retryStep: number;
  sweep: Sweep | null;
  lastUsed: number;
  rowsRead: number;
  pages: number;
  previousRows: readonly FeedRow[];
  exits: Map<string, ExitState>;
  exitsVersion: number;
}

export interface FeedVisibility {
  isVisible: () => boolean;
  /** Calls back on every change; answers the unsubscribe. */
  onChange: (callback: () => void) => () => void;
}

export interface FeedStoreDeps {
  readPage: PageRead;
  /** Events by id (at most 20), null when aborted; throws on failure. */
  readEventsById: (ids: readonly string[], signal: AbortSignal, freshEvery: number) => Promise<unknown[] | null>;
  now?: () => number;
  visibility?: FeedVisibility;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

export interface FeedFlags {
  active: boolean;
  events: readonly FeedRow[];
  pending: boolean;
  reading: boolean;
  complete: boolean;
  partial: boolean;
  failed: boolean;
  refreshing: boolean;
}

export interface FeedScheduler {
  run: () => void;
  /** Stops this scheduler and lets go of the scope's feeds. */
  dispose: () => void;
}

const documentVisibility: FeedVisibility = {
  isVisible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
  onChange: (callback) => {
    if (typeof document === 'undefined') return () => undefined;
    document.addEventListener('visibilitychange', callback);
    return () => document.removeEventListener('visibilitychange', callback);
  },
};

const idOf = eventIdText;

const textOrNull = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : typeof value === 'number' ? String(value) : null;

/**
 * A scope's rows: the window or slice feeds in order, then the live feed,
 * first row of each id kept, sub-events folded into their games; with a live
 * feed, the games that left it show their exit state and live rows win.
 */
export function mergeFeedRows(
  windowRows: readonly (readonly FeedRow[])[],
  live: { rows: readonly FeedRow[]; exits: ReadonlyMap<string, ExitState> } | null,
): readonly FeedRow[] {
  const seen = new Set<string>();
  const all: FeedRow[] = [];
  for (const rows of live ? [...windowRows, live.rows] : windowRows)
    for (const row of rows) {
      if (seen.has(row.id)) continue;
      seen.add(row.id);
      all.push(row);
    }
  const rows: readonly FeedRow[] = all.length === 0 ? EMPTY : foldSubEvents(all);
  if (!live || rows.length === 0) return rows;
  const games: Record<string, BoardLiveState> = {};
  for (const [id, exit] of live.exits) games[id] = exit;
  for (const row of live.rows) games[row.id] = row;
  return overlayLive(rows, { games });
}

export function createFeedStore({
  readPage,
  readEventsById,
  now = Date.now,
  visibility = documentVisibility,
  setTimer = (callback, ms) => setTimeout(callback, ms),
  clearTimer = (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
}: FeedStoreDeps) {
  const entries = new Map<string, FeedEntry>();
  let inUse = new Set<string>();
  let scheduler: Scheduler | null = null;
  const listeners = new Set<() => void>();
  let version = 0;
  let lastNotifyAt = -Infinity;
  let notifyTimer: unknown = null;
  let refreshing = false;
  let lookupController = new AbortController();

  // ---- notifications -------------------------------------------------------

  function notifyNow(): void {
    if (notifyTimer !== null) {
      clearTimer(notifyTimer);
      notifyTimer = null;
    }
    version++;
    lastNotifyAt = now();
    for (const listener of [...listeners]) listener();
  }

  function notifySoon(): void {
    if (notifyTimer !== null) return;
    const since = now() - lastNotifyAt;
    if (since >= NOTIFY_THROTTLE_MS) return notifyNow();
    notifyTimer = setTimer(() => {
      notifyTimer = null;
      notifyNow();
    }, NOTIFY_THROTTLE_MS - since);
  }

  // ---- entries -------------------------------------------------------------

  function entryFor(plan: FeedPlan, at: number): FeedEntry {
    let entry = entries.get(plan.key);
    if (!entry) {
      entry = {
        key: plan.key,
        plan,
        rows: EMPTY,
        everComplete: false,
        partial: false,
        readAt: 0,
        retryAt: 0,
        retryStep: 0,
        sweep: null,
        lastUsed: at,
        rowsRead: 0,
        pages: 0,
        previousRows: EMPTY,
        exits: new Map(),
        exitsVersion: 0,
      };
      entries.set(plan.key, entry);
    }
    entry.plan = plan;
    entry.lastUsed = at;
    return entry;
  }

  function evict(): void {
    for (const [group, keep] of [
      ['window', KEEP_WINDOW_ENTRIES],
      ['slice', KEEP_SLICE_ENTRIES],
    ] as const) {
      const members = [...entries.values()].filter((entry) => entry.plan.group === group);
      const removable = members
        .filter((entry) => !inUse.has(entry.key) && !entry.sweep?.running)
        .sort((a, b) => a.lastUsed - b.lastUsed);
      for (let excess = members.length - keep; excess > 0 && removable.length > 0; excess--) {
        entries.delete(removable.shift()!.key);
      }
    }
  }

  const liveEntry = (): FeedEntry | undefined => entries.get('live');

  function dueAt(entry: FeedEntry, at: number): number {
    const sweep = entry.sweep;
    if (sweep?.running) return Infinity;
    if (sweep?.failed && at - sweep.startedAt < entry.plan.refreshMs) return entry.retryAt;
    if (sweep?.paused && at - sweep.pausedAt < RESUME_WITHIN_MS) return at;
    if (sweep) {
      entry.sweep = null;
      if (!entry.everComplete && !entry.partial) entry.rows = EMPTY;
    }
    if (entry.retryAt) return entry.retryAt;
    return entry.readAt ? entry.readAt + entry.plan.refreshMs : at;
  }

  // ---- sweeps --------------------------------------------------------------

  function newSweep(entry: FeedEntry, at: number): Sweep {
    return {
      query: entry.plan.params(at),
      startedAt: at,
      cursor: null,
      rows: [],
      rowIds: new Set(),
      seen: new Set(),
      pages: 0,
      isRefresh: entry.rows.length > 0 || entry.plan.group === 'live',
      running: false,
      paused: false,
      pausedAt: 0,
      failed: false,
      pageAt: at,
      controller: new AbortController(),
      promise: null,
    };
  }

  function start(entry: FeedEntry): Promise<void> {
    const at = now();
    const held = entry.sweep;
    const sweep = held && (held.paused || held.failed) && !held.running ? held : newSweep(entry, at);
    Object.assign(sweep, {
      running: true,
      paused: false,
      failed: false,
      pageAt: at,
      controller: new AbortController(),
    });
    entry.sweep = sweep;
    entry.lastUsed = at;
    notifySoon();
    const plan = entry.plan;
    const result = sweepPages({
      query: sweep.query,
      maxPages: plan.maxPages,
      signal: sweep.controller.signal,
      readPage,
      cursor: sweep.cursor,
      pagesRead: sweep.pages,
      seen: sweep.seen,
      onAttempt: () => {
        sweep.pageAt = now();
      },
      onPage: (events, pages, next) => {
        if (entry.sweep !== sweep) return;
        const first = sweep.pages === 0;
        sweep.pages = pages;
        sweep.cursor = next ?? sweep.cursor;
        for (const event of events) {
          const id = idOf(event);
          if (id === null || sweep.rowIds.has(id)) continue;
          sweep.rowIds.add(id);
          const row = plan.slim(event);
          if (row) sweep.rows.push(row);
        }
        if (sweep.isRefresh) return;
        entry.rows = sweep.rows.slice();
        if (first) notifyNow();
        else notifySoon();
      },
    }).catch((error: unknown): SweepResult => ({
      complete: false,
      pages: sweep.pages,
      cursor: sweep.cursor,
      reason: 'failed',
      error,
    }));
    sweep.promise = result.then((outcome) => finish(entry, sweep, outcome));
    return sweep.promise;
  }

  function clearWindowExits(sweep: Sweep): void {
    const live = liveEntry();
    if (!live || live.exits.size === 0) return;
    let changed = false;
    for (const id of sweep.rowIds) {
      const exit = live.exits.get(id);
      if (exit && !exit.ended && exit.at < sweep.startedAt) {
        live.exits.delete(id);
        changed = true;
      }
    }
    if (changed) live.exitsVersion++;
  }

  function finish(entry: FeedEntry, sweep: Sweep, result: SweepResult): void {
    if (entry.sweep !== sweep) return;
    sweep.running = false;
    const at = now();
    const isLive = entry.plan.group === 'live';
    if (result.reason === 'aborted') {
      if (!sweep.paused) {
        sweep.paused = true;
        sweep.pausedAt = at;
      }
      notifySoon();
      return;
    }
    if (result.complete) {
      entry.sweep = null;
      if (isLive) entry.previousRows = entry.rows;
      entry.rows = sweep.rows;
      Object.assign(entry, { readAt: at, everComplete: true, partial: false, retryAt: 0, retryStep: 0 });
      entry.rowsRead = sweep.rowIds.size;
      entry.pages = result.pages;
      if (isLive) {
        let changed = false;
        for (const row of entry.rows) changed = entry.exits.delete(row.id) || changed;
        if (changed) entry.exitsVersion++;
        void lookUpExits(entry);
      } else if (entry.plan.group === 'window') clearWindowExits(sweep);
    } else if (result.reason === 'failed') {
      if (isLive) {
        entry.sweep = null;
        entry.retryAt = at + LIVE_RETRY_MS;
        if (!entry.everComplete) entry.partial = true;
      } else {
        sweep.failed = true;
        entry.retryAt = at + FAILURE_BACKOFF_MS[Math.min(entry.retryStep, FAILURE_BACKOFF_MS.length - 1)]!;
        entry.retryStep++;
        if (!sweep.isRefresh) {
          entry.rows = sweep.rows.slice();
          entry.partial = true;
        }
      }
    } else {
      entry.sweep = null;
      entry.readAt = at;
      entry.rowsRead = sweep.rowIds.size;
      entry.pages = result.pages;
      if (isLive) {
        entry.previousRows = entry.rows;
        entry.rows = sweep.rows;
        Object.assign(entry, { everComplete: true, partial: false, retryAt: 0, retryStep: 0 });
      } else if (!(entry.everComplete && sweep.isRefresh && !entry.partial)) {
        if (entry.rows.length === 0 || sweep.rows.length >= entry.rows.length) {
          entry.rows = sweep.rows;
          if (entry.plan.group === 'window') clearWindowExits(sweep);
        }
        entry.partial = true;
      }
    }
    notifyNow();
    scheduler?.run();
  }

  function pause(entry: FeedEntry): void {
    const sweep = entry.sweep;
    if (!sweep?.running) return;
    if (!sweep.paused) {
      sweep.paused = true;
      sweep.pausedAt = now();
    }
    sweep.controller.abort();
  }

  // ---- exits ---------------------------------------------------------------

  async function lookUpExits(live: FeedEntry): Promise<void> {
    const current = new Set(live.rows.map((row) => row.id));
    const wasLive = new Set<string>();
    for (const row of live.previousRows) wasLive.add(row.id);
    for (const key of inUse) {
      const entry = entries.get(key);
      if (entry?.plan.group !== 'window') continue;
      for (const row of entry.rows) if (row.live) wasLive.add(row.id);
    }
    const ids = [...wasLive].filter((id) => !current.has(id) && !live.exits.has(id));
    const signal = lookupController.signal;
    for (let from = 0; from < ids.length; from += EXIT_BATCH) {
      const batch = ids.slice(from, from + EXIT_BATCH);
      let answer: unknown[] | null;
      try {
        answer = await readEventsById(batch, signal, EXIT_BUCKET_MS);
      } catch {
        return;
      }
      if (!Array.isArray(answer)) return;
      const byId = new Map<string, Record<string, unknown>>();
      for (const event of answer) {
        const id = idOf(event);
        const fields = fieldsOf(event);
        if (id !== null && fields) byId.set(id, fields);
      }
      const at = now();
      for (const id of batch) {
        const fields = byId.get(id);
        live.exits.set(id, {
          at,
          live: fields?.live === true,
          ended: fields?.ended === true || fields?.closed === true,
          score: textOrNull(fields?.score),
          period: textOrNull(fields?.period),
          elapsed: textOrNull(fields?.elapsed),
        });
      }
      for (const oldest of live.exits.keys()) {
        if (live.exits.size <= MAX_EXITS) break;
        live.exits.delete(oldest);
      }
      live.exitsVersion++;
      notifySoon();
    }
  }

  // ---- the scheduler -------------------------------------------------------

  class Scheduler implements FeedScheduler {
    private timer: unknown = null;
    private stopVisibility: (() => void) | null = null;

    constructor(readonly feeds: ScopeFeeds) {}

    install(): void {
      scheduler = this;
      this.stopVisibility = visibility.onChange(() => this.run());
      this.run();
    }

    private disarm(): void {
      if (this.timer !== null) clearTimer(this.timer);
      this.timer = null;
    }

    run(): void {
      this.disarm();
      if (scheduler !== this || !visibility.isVisible()) return;
      const at = now();
      let earliest = Infinity;
      if (this.feeds.live) {
        const entry = entries.get(this.feeds.live.key);
        if (entry && !entry.sweep?.running) {
          const due = dueAt(entry, at);
          if (due <= at) void start(entry);
          else earliest = Math.min(earliest, due);
        }
      }
      const windows = this.feeds.windows.map((plan) => entries.get(plan.key)).filter((e): e is FeedEntry => !!e);
      if (!windows.some((entry) => entry.sweep?.running)) {
        for (const entry of windows) {
          const due = dueAt(entry, at);
          if (due <= at) {
            void start(entry);
            break;
          }
          earliest = Math.min(earliest, due);
        }
      }
      if (Number.isFinite(earliest)) this.timer = setTimer(() => this.run(), Math.max(0, earliest - at));
    }

    dispose(): void {
      this.disarm();
      this.stopVisibility?.();
      this.stopVisibility = null;
      if (scheduler !== this) return;
      scheduler = null;
      inUse = new Set();
      // A following set-up may claim the same feeds; only those left unclaimed are paused.
      queueMicrotask(() => {
        for (const entry of entries.values()) if (!inUse.has(entry.key)) pause(entry);
      });
    }
  }

  const feedKeys = (feeds: ScopeFeeds): string[] => [
    ...feeds.windows.map((plan) => plan.key),
    ...(feeds.live ? [feeds.live.key] : []),
  ];

  /** Sets the shown scope's feeds and starts reading them. */
  function use(feeds: ScopeFeeds): FeedScheduler {
    const at = now();
    for (const plan of [...feeds.windows, ...(feeds.live ? [feeds.live] : [])]) entryFor(plan, at);
    inUse = new Set(feedKeys(feeds));
    evict();
    const next = new Scheduler(feeds);
    next.install();
    notifySoon();
    return next;
  }

  // ---- reading the store ---------------------------------------------------

  let mergeMemo: { inputs: readonly (readonly FeedRow[])[]; exitsVersion: number; rows: readonly FeedRow[] } | null =
    null;

  function merged(feeds: ScopeFeeds): readonly FeedRow[] {
    const windowRows = feeds.windows.map((plan) => entries.get(plan.key)?.rows ?? EMPTY);
    const live = feeds.live ? entries.get(feeds.live.key) : undefined;
    const inputs = live ? [...windowRows, live.rows] : windowRows;
    const exitsVersion = live?.exitsVersion ?? -1;
    if (
      mergeMemo &&
      mergeMemo.exitsVersion === exitsVersion &&
      mergeMemo.inputs.length === inputs.length &&
      mergeMemo.inputs.every((rows, index) => rows === inputs[index])
    )
      return mergeMemo.rows;
    const rows = mergeFeedRows(windowRows, live ?? null);
    mergeMemo = { inputs, exitsVersion, rows };
    return rows;
  }

  const INACTIVE: FeedFlags = Object.freeze({
    active: false,
    events: EMPTY,
    pending: false,
    reading: false,
    complete: false,
    partial: false,
    failed: false,
    refreshing: false,
  });

  function flags(feeds: ScopeFeeds): FeedFlags {
    if (feeds.windows.length === 0 && !feeds.live) return { ...INACTIVE, refreshing };
    const counted = [...feeds.windows, ...(feeds.liveOnly && feeds.live ? [feeds.live] : [])]
      .map((plan) => entries.get(plan.key))
      .filter((entry): entry is FeedEntry => !!entry);
    const events = merged(feeds);
    const reading = counted.some(
      (entry) => !entry.everComplete && !!entry.sweep && (entry.sweep.running || entry.sweep.paused),
    );
    const complete = counted.length > 0 && counted.every((entry) => entry.everComplete && !entry.partial);
    const partial = !reading && counted.some((entry) => entry.partial);
    const failed = partial && events.length === 0;
    return {
      active: true,
      events,
      pending: events.length === 0 && !complete && !failed,
      reading,
      complete,
      partial,
      failed,
      refreshing,
    };
  }

  /** Reads every feed of the scope again now; a sweep healthy within 10 s is awaited, not restarted. */
  async function refresh(feeds: ScopeFeeds): Promise<void> {
    refreshing = true;
    notifyNow();
    try {
      for (const plan of [...feeds.windows, ...(feeds.live ? [feeds.live] : [])]) {
        if (!inUse.has(plan.key)) break;
        const entry = entries.get(plan.key);
        if (!entry) continue;
        const sweep = entry.sweep;
        if (sweep?.running) {
          if (now() - sweep.pageAt < HEALTHY_PAGE_MS) {
            await sweep.promise;
            continue;
          }
          pause(entry);
          await sweep.promise;
          if (entry.sweep?.running) continue;
        }
        if (!inUse.has(plan.key)) break;
        // The scheduler may have started it meanwhile: one sweep per feed.
        if (entry.sweep?.running) {
          await entry.sweep.promise;
          continue;
        }
        entry.retryAt = 0;
        await start(entry);
      }
    } finally {
      refreshing = false;
      notifyNow();
    }
  }

  return {
    use,
    flags,
    refresh,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    version: () => version,
    /** The entry of a feed key (for the page's diagnostics and tests). */
    entry: (key: string): FeedEntry | undefined => entries.get(key),
    /** Stops every sweep and look-up (the page is going away). */
    dispose(): void {
      for (const entry of entries.values()) pause(entry);
      lookupController.abort();
      lookupController = new AbortController();
    },
  };
}

export type FeedStore = ReturnType<typeof createFeedStore>;
