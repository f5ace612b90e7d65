// The tree view's supply from the gateway boards: when to read, how long a
// board may still be shown, how to back off, and when to give up so that the
// page falls back to the gamma feeds.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import {
  boardGamesToEvents,
  HOME_BOARD_PATH,
  isBoardError,
  overlayLive,
  peekBoard,
  readBoard,
  readBoardLive,
  topicBoardPath,
  topicBoardToEvents,
  type BoardError,
  type BoardLive,
  type LightEvent,
} from './board-client';
import { noteGatewayRestriction } from '../../session/connection/region-store';

type Fields = Record<string, unknown>;

export const BOARD_RETRY_STEPS_MS: readonly number[] = Object.freeze([15_000, 30_000, 60_000]);
export const WARMING_BACKOFF_MS = 15_000;
export const FAILURE_BACKOFF_MS = 60_000;
export const TOPIC_MISSING_BACKOFF_MS = 15 * 60_000;
export const LIVE_POLL_MS = 15_000;

interface Timing {
  refreshMs: number;
  staleMs: number;
}
const HOME: Timing = { refreshMs: 10 * 60_000, staleMs: 20 * 60_000 };
const TOPIC: Timing = { refreshMs: 15 * 60_000, staleMs: 45 * 60_000 };

export type BoardPhase = 'ready' | 'reading' | 'unavailable';

export interface BoardFeed<T> {
  available: boolean;
  pending: boolean;
  events: readonly T[];
  complete: boolean;
  generatedAt: number | null;
  asOf: number | null;
  refresh: () => Promise<void>;
  refreshing: boolean;
}

export interface HomeBoardFeed extends BoardFeed<LightEvent> {
  totalGames: number;
  liveGames: number;
}

export interface BoardHookDeps {
  readBoard: (path: string) => Promise<Fields>;
  readBoardLive: () => Promise<BoardLive>;
  peekBoard: (path: string) => Fields | null;
  now: () => number;
  isVisible: () => boolean;
  /** Calls back on every visibility change; answers the unsubscribe. */
  onVisibilityChange: (callback: () => void) => () => void;
  /** A home board 451 marks the region restricted for the whole window. */
  reportRestriction: (status: number, detail: { code: string; message: string; source: 'board' }) => void;
}

const pageDeps: BoardHookDeps = {
  readBoard: (path) => readBoard(path),
  readBoardLive: () => readBoardLive(),
  peekBoard,
  now: Date.now,
  isVisible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
  onVisibilityChange: (callback) => {
    if (typeof document === 'undefined') return () => undefined;
    document.addEventListener('visibilitychange', callback);
    return () => document.removeEventListener('visibilitychange', callback);
  },
  reportRestriction: (status, detail) => void noteGatewayRestriction(status, detail),
};

type TimerKind = 'board' | 'live' | 'stale';

/**
 * Timers that fire only while the page is visible: hidden, they keep their
 * due times unarmed; visible again, they run for the time left (at once
 * when overdue), so an hour in the background sends nothing.
 */
function visibleTimers(deps: Pick<BoardHookDeps, 'now' | 'isVisible'>) {
  const due = new Map<TimerKind, { at: number; run: () => void; handle?: ReturnType<typeof setTimeout> }>();
  const arm = (kind: TimerKind) => {
    const entry = due.get(kind);
    if (!entry || entry.handle !== undefined || !deps.isVisible()) return;
    entry.handle = setTimeout(
      () => {
        if (due.get(kind) !== entry) return;
        due.delete(kind);
        entry.run();
      },
      Math.max(0, entry.at - deps.now()),
    );
  };
  const clear = (kind: TimerKind) => {
    clearTimeout(due.get(kind)?.handle);
    due.delete(kind);
  };
  return {
    set(kind: TimerKind, waitMs: number, run: () => void) {
      clear(kind);
      due.set(kind, { at: deps.now() + waitMs, run });
      arm(kind);
    },
    clear,
    has: (kind: TimerKind) => due.has(kind),
    clearAll() {
      for (const kind of [...due.keys()]) clear(kind);
    },
    visibilityChanged() {
      if (deps.isVisible()) {
        for (const kind of [...due.keys()]) arm(kind);
        return;
      }
      for (const entry of due.values()) {
        clearTimeout(entry.handle);
        entry.handle = undefined;
      }
    },
  };
}

const EMPTY: readonly never[] = Object.freeze([]);

const generatedAtOf = (board: Fields | null): number | null => {
  const at = Number(board?.generatedAt);
  return board && Number.isFinite(at) ? at : null;
};

function staleOrIncomplete(board: Fields, timing: Timing, now: number): boolean {
  const at = generatedAtOf(board);
  return board.complete === false || (at !== null && now - at > timing.staleMs);
}

/** The wait before the next read of a shown board, and the retry step after it. */
export function nextReadAfter(
  board: Fields,
  timing: Timing,
  step: number,
  now: number,
): { waitMs: number; step: number } {
  if (staleOrIncomplete(board, timing, now)) {
    const wait = BOARD_RETRY_STEPS_MS[step] ?? timing.refreshMs;
    return { waitMs: wait, step: step + 1 };
  }
  const at = generatedAtOf(board);
  const turnsStale = at === null ? Number.POSITIVE_INFINITY : at + timing.staleMs + 1 + BOARD_RETRY_STEPS_MS[0]!;
  if (turnsStale - now < timing.refreshMs) return { waitMs: Math.max(0, turnsStale - now), step: 1 };
  return { waitMs: timing.refreshMs, step: 0 };
}

/** Window-wide: a failure seen by one instance delays the others. */
interface SharedState {
  latched: boolean;
  notBefore: number;
  lastRead: Map<string, number>;
  pathNotBefore: Map<string, number>;
  live: BoardLive | null;
}

export function createBoardHooks(deps: BoardHookDeps = pageDeps) {
  const home: SharedState = { latched: false, notBefore: 0, lastRead: new Map(), pathNotBefore: new Map(), live: null };
  const topic: SharedState = {
    latched: false,
    notBefore: 0,
    lastRead: new Map(),
    pathNotBefore: new Map(),
    live: null,
  };

  function initialPhase(shared: SharedState, path: string, timing: Timing): BoardPhase {
    if (shared.latched) return 'unavailable';
    const last = shared.lastRead.get(path);
    if (deps.peekBoard(path) && last !== undefined && deps.now() - last < timing.staleMs) return 'ready';
    const notBefore = Math.max(shared.notBefore, shared.pathNotBefore.get(path) ?? 0);
    return notBefore > deps.now() ? 'unavailable' : 'reading';
  }

  function useBoard(enabled: boolean, path: string, shared: SharedState, timing: Timing, withLive: boolean) {
    const active = enabled && path !== '';
    const [state, setState] = useState<{ phase: BoardPhase; board: Fields | null; live: BoardLive | null }>(() => ({
      phase: active ? initialPhase(shared, path, timing) : 'unavailable',
      board: active ? deps.peekBoard(path) : null,
      live: shared.live,
    }));
    const [refreshing, setRefreshing] = useState(false);
    const run = useRef<{ read: () => Promise<void>; poll: () => Promise<void>; showing: () => boolean } | null>(null);

    useEffect(() => {
      if (!active) {
        setState({ phase: 'unavailable', board: null, live: null });
        return undefined;
      }
      let alive = true;
      let showing = initialPhase(shared, path, timing) === 'ready';
      let step = 0;
      const timers = visibleTimers(deps);
      let inFlight: Promise<void> | null = null;
      let polling: Promise<void> | null = null;

      // asOf is worked out at render time; this brings the render when the
      // shown board turns stale, without a read.
      const watchStaleness = (board: Fields) => {
        const at = generatedAtOf(board);
        if (at === null || board.complete === false) return timers.clear('stale');
        const turnsStale = at + timing.staleMs + 1;
        if (turnsStale <= deps.now()) return timers.clear('stale');
        timers.set('stale', turnsStale - deps.now(), () => {
          if (alive) setState((was) => ({ ...was }));
        });
      };
      const show = (board: Fields) => {
        showing = true;
        setState((was) =>
          was.phase === 'ready' && was.board === board && was.live === shared.live
            ? was
            : { phase: 'ready', board, live: shared.live },
        );
        watchStaleness(board);
      };
      const hide = () => {
        showing = false;
        timers.clear('live');
        timers.clear('stale');
        setState({ phase: 'unavailable', board: null, live: null });
      };
      const initial = deps.peekBoard(path);
      setState({ phase: initialPhase(shared, path, timing), board: initial, live: shared.live });
      if (showing && initial) watchStaleness(initial);

      const latch = (error: BoardError) => {
        shared.latched = true;
        timers.clearAll();
        if (withLive) {
          try {
            deps.reportRestriction(451, { code: error.code, message: error.message, source: 'board' });
          } catch {
            // The region report is advice; the latch holds without it.
          }
        }
        hide();
      };
      const schedule = (waitMs: number) => timers.set('board', waitMs, () => void read());
      const pollOnce = async () => {
        if (!withLive || !alive || shared.latched) return;
        timers.clear('live');
        try {
          shared.live = await deps.readBoardLive();
          if (alive && showing) setState((was) => (was.phase === 'ready' ? { ...was, live: shared.live } : was));
        } catch (error) {
          if (isBoardError(error) && error.status === 451) return latch(error);
        }
        if (alive && showing && !shared.latched) timers.set('live', LIVE_POLL_MS, () => void poll());
      };
      const poll = () => {
        polling ??= pollOnce().finally(() => (polling = null));
        return polling;
      };
      const readOnce = async () => {
        timers.clear('board');
        if (!alive || shared.latched) return;
        const withOverlay = withLive && shared.live === null;
        const [boardAnswer, liveAnswer] = await Promise.allSettled([
          deps.readBoard(path),
          withOverlay ? deps.readBoardLive() : Promise.resolve(null),
        ]);
        if (!alive) return;
        if (liveAnswer.status === 'fulfilled' && liveAnswer.value) shared.live = liveAnswer.value;
        if (boardAnswer.status === 'fulfilled') {
          const board = boardAnswer.value;
          shared.lastRead.set(path, deps.now());
          shared.notBefore = 0;
          shared.pathNotBefore.delete(path);
          show(board);
          const next = nextReadAfter(board, timing, step, deps.now());
          step = next.step;
          schedule(next.waitMs);
          if (withLive && !timers.has('live') && polling === null) {
            const overlayRead = withOverlay && liveAnswer.status === 'fulfilled';
            if (overlayRead) timers.set('live', LIVE_POLL_MS, () => void poll());
            else void poll();
          }
          return;
        }
        const error = boardAnswer.reason as unknown;
        const restricted = [error, liveAnswer.status === 'rejected' ? liveAnswer.reason : null].find(
          (reason): reason is BoardError => isBoardError(reason) && reason.status === 451,
        );
        if (restricted) return latch(restricted);
        const status = isBoardError(error) ? error.status : 0;
        const code = isBoardError(error) ? error.code : '';
        let wait = FAILURE_BACKOFF_MS;
        if (!withLive && status === 404) {
          wait = TOPIC_MISSING_BACKOFF_MS;
          shared.pathNotBefore.set(path, deps.now() + wait);
        } else if (code === 'board_warming') {
          wait = WARMING_BACKOFF_MS;
          if (withLive) shared.notBefore = deps.now() + wait;
          else shared.pathNotBefore.set(path, deps.now() + wait);
        } else shared.notBefore = deps.now() + wait;
        const last = shared.lastRead.get(path);
        const young = last !== undefined && deps.now() - last < timing.staleMs;
        if (!(showing && young) || status === 404) hide();
        schedule(wait);
      };
      const read = () => {
        inFlight ??= readOnce().finally(() => (inFlight = null));
        return inFlight;
      };
      run.current = { read, poll, showing: () => showing };
      const stopWatching = deps.onVisibilityChange(() => timers.visibilityChanged());
      const notBefore = Math.max(shared.notBefore, shared.pathNotBefore.get(path) ?? 0);
      if (!shared.latched) schedule(Math.max(0, notBefore - deps.now()));
      if (!shared.latched && showing && withLive) void poll();
      return () => {
        alive = false;
        run.current = null;
        timers.clearAll();
        stopWatching();
        setRefreshing(false);
      };
    }, [active, path]);

    const refresh = useCallback(async () => {
      const current = run.current;
      if (!current || shared.latched) return;
      setRefreshing(true);
      try {
        await Promise.allSettled([current.read(), withLive && current.showing() ? current.poll() : Promise.resolve()]);
      } finally {
        if (run.current === current) setRefreshing(false);
      }
    }, []);

    const available = active && state.phase === 'ready' && state.board !== null;
    const board = available ? state.board : null;
    const generatedAt = generatedAtOf(board);
    const stale = board !== null && staleOrIncomplete(board, timing, deps.now());
    return {
      available,
      pending: active && state.phase === 'reading',
      board,
      live: state.live,
      complete: available && board?.complete !== false,
      generatedAt,
      asOf: stale ? generatedAt : null,
      refresh,
      refreshing,
    };
  }

  function useNavigatorBoard(enabled: boolean): HomeBoardFeed {
    const feed = useBoard(enabled, HOME_BOARD_PATH, home, HOME, true);
    const events = useMemo(
      () => (feed.board ? overlayLive(boardGamesToEvents(feed.board), feed.live) : (EMPTY as readonly LightEvent[])),
      [feed.board, feed.live],
    );
    const open = events.filter((event) => event.ended !== true);
    const { board: _board, live: _live, ...rest } = feed;
    return { ...rest, events, totalGames: open.length, liveGames: open.filter((event) => event.live).length };
  }

  function useTopicBoard(enabled: boolean, slug: string | null | undefined): BoardFeed<LightEvent> {
    const path = slug ? topicBoardPath(slug) : '';
    const feed = useBoard(enabled, path, topic, TOPIC, false);
    const events = useMemo(
      () => (feed.board ? topicBoardToEvents(feed.board) : (EMPTY as readonly LightEvent[])),
      [feed.board],
    );
    const { board: _board, live: _live, ...rest } = feed;
    return { ...rest, events };
  }

  return { useNavigatorBoard, useTopicBoard };
}

export const { useNavigatorBoard, useTopicBoard } = createBoardHooks();
