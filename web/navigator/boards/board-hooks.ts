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
  type BoardLive,
  type LightEvent,
} from './board-client';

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
}

const pageDeps: BoardHookDeps = {
  readBoard: (path) => readBoard(path),
  readBoardLive: () => readBoardLive(),
  peekBoard,
  now: Date.now,
};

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
    const run = useRef<{ read: () => Promise<void>; poll: () => Promise<void> } | null>(null);

    useEffect(() => {
      if (!active) {
        setState({ phase: 'unavailable', board: null, live: null });
        return undefined;
      }
      let alive = true;
      let showing = initialPhase(shared, path, timing) === 'ready';
      let step = 0;
      let boardTimer: ReturnType<typeof setTimeout> | undefined;
      let liveTimer: ReturnType<typeof setTimeout> | undefined;
      let inFlight: Promise<void> | null = null;
      setState({ phase: initialPhase(shared, path, timing), board: deps.peekBoard(path), live: shared.live });

      const latch = () => {
        shared.latched = true;
        clearTimeout(boardTimer);
        clearTimeout(liveTimer);
        showing = false;
        setState({ phase: 'unavailable', board: null, live: null });
      };
      const schedule = (waitMs: number) => {
        clearTimeout(boardTimer);
        boardTimer = setTimeout(() => void read(), waitMs);
      };
      const poll = async () => {
        if (!withLive || !alive || shared.latched) return;
        clearTimeout(liveTimer);
        try {
          shared.live = await deps.readBoardLive();
          if (alive && showing) setState((was) => ({ ...was, live: shared.live }));
        } catch (error) {
          if (isBoardError(error) && error.status === 451) return latch();
        }
        if (alive && showing && !shared.latched) liveTimer = setTimeout(() => void poll(), LIVE_POLL_MS);
      };
      const readOnce = async () => {
        clearTimeout(boardTimer);
        if (!alive || shared.latched) return;
        try {
          const board = await deps.readBoard(path);
          if (!alive) return;
          shared.lastRead.set(path, deps.now());
          shared.notBefore = 0;
          shared.pathNotBefore.delete(path);
          const first = !showing;
          showing = true;
          setState((was) =>
            was.phase === 'ready' && was.board === board ? was : { phase: 'ready', board, live: shared.live },
          );
          const next = nextReadAfter(board, timing, step, deps.now());
          step = next.step;
          schedule(next.waitMs);
          if (withLive && first) void poll();
        } catch (error) {
          if (!alive) return;
          const status = isBoardError(error) ? error.status : 0;
          const code = isBoardError(error) ? error.code : '';
          if (status === 451) return latch();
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
          if (!(showing && young) || status === 404) {
            showing = false;
            clearTimeout(liveTimer);
            setState({ phase: 'unavailable', board: null, live: null });
          }
          schedule(wait);
        }
      };
      const read = () => {
        inFlight ??= readOnce().finally(() => (inFlight = null));
        return inFlight;
      };
      run.current = { read, poll };
      const notBefore = Math.max(shared.notBefore, shared.pathNotBefore.get(path) ?? 0);
      if (!shared.latched) schedule(Math.max(0, notBefore - deps.now()));
      return () => {
        alive = false;
        run.current = null;
        clearTimeout(boardTimer);
        clearTimeout(liveTimer);
        setRefreshing(false);
      };
    }, [active, path]);

    const refresh = useCallback(async () => {
      const current = run.current;
      if (!current || shared.latched) return;
      setRefreshing(true);
      try {
        await Promise.allSettled([current.read(), withLive ? current.poll() : Promise.resolve()]);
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
