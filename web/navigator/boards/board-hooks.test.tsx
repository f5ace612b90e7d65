// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { boardError, HOME_BOARD_PATH } from './board-client';
import { createBoardHooks, LIVE_POLL_MS, nextReadAfter, type BoardHookDeps } from './board-hooks';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const MIN = 60_000;
const HOME = { refreshMs: 10 * MIN, staleMs: 20 * MIN };

type Answer = () => Promise<Record<string, unknown>>;

function fakeGateway(answers: Answer[], live: Answer[] = []) {
  let now = 1_000_000;
  let visible = true;
  const listeners = new Set<() => void>();
  const held = new Map<string, Record<string, unknown>>();
  const reads: string[] = [];
  const liveReads: number[] = [];
  const reported: unknown[][] = [];
  const deps: BoardHookDeps = {
    now: () => now,
    peekBoard: (path) => held.get(path) ?? null,
    readBoard: async (path) => {
      reads.push(path);
      const next = answers.shift();
      if (!next) throw boardError('no answer', 0, 'network');
      const board = await next();
      held.set(path, board);
      return board;
    },
    readBoardLive: async () => {
      liveReads.push(now);
      const next = live.shift();
      return (next ? await next() : { at: now, games: {} }) as never;
    },
    isVisible: () => visible,
    onVisibilityChange: (callback) => {
      listeners.add(callback);
      return () => listeners.delete(callback);
    },
    reportRestriction: (...args) => void reported.push(args),
  };
  const setVisible = (value: boolean) => {
    visible = value;
    for (const callback of listeners) callback();
  };
  return { deps, reads, liveReads, reported, setVisible, advance: (ms: number) => (now += ms), now: () => now };
}

const homeBoard = (generatedAt: number, complete = true) => ({
  v: 1,
  tags: [],
  series: [],
  complete,
  generatedAt,
  games: [{ id: 'g1', title: 'A vs B', slug: 'a-vs-b' }],
});

async function tick(gateway: ReturnType<typeof fakeGateway>, ms: number) {
  await act(async () => {
    gateway.advance(ms);
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('the home board hook', () => {
  it('is pending, then gives up at once on "board_warming" and reads again 15 s later', async () => {
    vi.useFakeTimers();
    const gateway = fakeGateway([
      () => Promise.reject(boardError('warming', 503, 'board_warming')),
      async () => homeBoard(1_000_000),
    ]);
    const { useNavigatorBoard } = createBoardHooks(gateway.deps);
    const { result } = renderHook(() => useNavigatorBoard(true));
    expect(result.current.pending).toBe(true);
    await tick(gateway, 0);
    expect(result.current).toMatchObject({ pending: false, available: false });
    await tick(gateway, 14_999);
    expect(gateway.reads).toHaveLength(1);
    await tick(gateway, 1);
    expect(gateway.reads).toEqual([HOME_BOARD_PATH, HOME_BOARD_PATH]);
    expect(result.current).toMatchObject({ available: true, complete: true, totalGames: 1 });
  });

  it('keeps a young board through a network failure', async () => {
    vi.useFakeTimers();
    const gateway = fakeGateway([async () => homeBoard(1_000_000)]);
    const { useNavigatorBoard } = createBoardHooks(gateway.deps);
    const { result } = renderHook(() => useNavigatorBoard(true));
    await tick(gateway, 0);
    expect(result.current.available).toBe(true);
    await tick(gateway, 10 * MIN);
    expect(gateway.reads).toHaveLength(2);
    expect(result.current.available).toBe(true);
    // Failures back off 60 s each; the board goes once its last good read is 20 min old.
    await tick(gateway, 9 * MIN);
    expect(result.current.available).toBe(true);
    await tick(gateway, MIN);
    expect(result.current).toMatchObject({ available: false, pending: false });
  });

  it('follows a board 19 min 50 s old: a re-render as it turns stale, then 25 s + 1 ms, 30 s, 60 s, 10 min', async () => {
    vi.useFakeTimers();
    const board = homeBoard(1_000_000 - 19 * MIN - 50_000);
    const gateway = fakeGateway(Array.from({ length: 5 }, () => async () => board));
    const { useNavigatorBoard } = createBoardHooks(gateway.deps);
    const { result } = renderHook(() => useNavigatorBoard(true));
    await tick(gateway, 0);
    const start = gateway.now();
    const readTimes: number[] = [];
    const seen = () => {
      while (readTimes.length < gateway.reads.length - 1) readTimes.push(gateway.now() - start);
    };
    expect(result.current).toMatchObject({ available: true, asOf: null });
    await tick(gateway, 10_001);
    expect(gateway.reads).toHaveLength(1);
    expect(result.current.asOf).toBe(board.generatedAt);
    for (const step of [14_999, 1, 29_999, 1, 59_999, 1, 10 * MIN - 1, 1]) {
      await tick(gateway, step);
      seen();
    }
    expect(readTimes).toEqual([25_001, 55_001, 115_001, 115_001 + 10 * MIN]);
  });

  it('arms nothing while hidden and runs an overdue read at once on return', async () => {
    vi.useFakeTimers();
    const gateway = fakeGateway([async () => homeBoard(1_000_000), async () => homeBoard(1_000_000 + 60 * MIN)]);
    const { useNavigatorBoard } = createBoardHooks(gateway.deps);
    const { result } = renderHook(() => useNavigatorBoard(true));
    await tick(gateway, 0);
    const liveBefore = gateway.liveReads.length;
    act(() => gateway.setVisible(false));
    await tick(gateway, 60 * MIN);
    expect(gateway.reads).toHaveLength(1);
    expect(gateway.liveReads).toHaveLength(liveBefore);
    await act(async () => gateway.setVisible(true));
    await tick(gateway, 0);
    expect(gateway.reads).toHaveLength(2);
    expect(result.current.generatedAt).toBe(1_000_000 + 60 * MIN);
  });

  it('re-arms a timer hidden before it was due for the time left', async () => {
    vi.useFakeTimers();
    const gateway = fakeGateway([
      () => Promise.reject(boardError('warming', 503, 'board_warming')),
      async () => homeBoard(1_000_000),
    ]);
    const { useNavigatorBoard } = createBoardHooks(gateway.deps);
    renderHook(() => useNavigatorBoard(true));
    await tick(gateway, 0);
    await tick(gateway, 5_000);
    act(() => gateway.setVisible(false));
    await tick(gateway, 5_000);
    act(() => gateway.setVisible(true));
    await tick(gateway, 4_999);
    expect(gateway.reads).toHaveLength(1);
    await tick(gateway, 1);
    expect(gateway.reads).toHaveLength(2);
  });

  it.each([
    ['the board', [() => Promise.reject(boardError('restricted', 451, 'geo_restricted'))], []],
    [
      'a live poll while the board still answers',
      Array.from({ length: 3 }, () => async () => homeBoard(1_000_000)),
      [async () => ({ at: 1, games: {} }), () => Promise.reject(boardError('restricted', 451, 'geo_restricted'))],
    ],
  ] as [string, Answer[], Answer[]][])(
    'a 451 from %s reports the region and latches the home board for the page',
    async (_name, answers, live) => {
      vi.useFakeTimers();
      const gateway = fakeGateway(answers, live);
      const { useNavigatorBoard } = createBoardHooks(gateway.deps);
      const first = renderHook(() => useNavigatorBoard(true));
      await tick(gateway, LIVE_POLL_MS);
      expect(first.result.current).toMatchObject({ available: false, pending: false });
      expect(gateway.reported).toEqual([[451, { code: 'geo_restricted', message: 'restricted', source: 'board' }]]);
      const reads = gateway.reads.length;
      first.unmount();
      const again = renderHook(() => useNavigatorBoard(true));
      expect(again.result.current.pending).toBe(false);
      await tick(gateway, 20 * MIN);
      expect(gateway.reads).toHaveLength(reads);
    },
  );
});

describe('the topic board hook', () => {
  it('leaves a 404 topic alone for 15 min, across remounts', async () => {
    vi.useFakeTimers();
    const gateway = fakeGateway([
      () => Promise.reject(boardError('missing', 404, 'topic_not_found')),
      async () => ({ v: 1, complete: true, generatedAt: 1_000_000, events: [] }),
    ]);
    const { useTopicBoard } = createBoardHooks(gateway.deps);
    const first = renderHook(() => useTopicBoard(true, 'crypto'));
    await tick(gateway, 0);
    expect(first.result.current.available).toBe(false);
    first.unmount();
    const again = renderHook(() => useTopicBoard(true, 'crypto'));
    expect(again.result.current.pending).toBe(false);
    await tick(gateway, 15 * MIN - 1);
    expect(gateway.reads).toHaveLength(1);
    await tick(gateway, 1);
    expect(gateway.reads).toHaveLength(2);
    expect(again.result.current.available).toBe(true);
  });

  it('latches topics on a 451 without reporting the region', async () => {
    vi.useFakeTimers();
    const gateway = fakeGateway([() => Promise.reject(boardError('restricted', 451, 'geo_restricted'))]);
    const { useTopicBoard } = createBoardHooks(gateway.deps);
    const { result } = renderHook(() => useTopicBoard(true, 'sports-futures'));
    await tick(gateway, 60 * MIN);
    expect(gateway.reads).toHaveLength(1);
    expect(gateway.reported).toEqual([]);
    expect(result.current.available).toBe(false);
  });

  it('does nothing while disabled', async () => {
    vi.useFakeTimers();
    const gateway = fakeGateway([]);
    const { useNavigatorBoard } = createBoardHooks(gateway.deps);
    const { result } = renderHook(() => useNavigatorBoard(false));
    await tick(gateway, MIN);
    expect(gateway.reads).toEqual([]);
    expect(result.current).toMatchObject({ available: false, pending: false });
  });
});

describe('the next read of a shown board', () => {
  const now = 100 * MIN;
  it.each([
    ['a fresh board', now, true, 0, { waitMs: 10 * MIN, step: 0 }],
    ['a board 19 min 50 s old', now - 19 * MIN - 50_000, true, 0, { waitMs: 10_000 + 1 + 15_000, step: 1 }],
    ['a stale board on its second retry', now - 30 * MIN, true, 1, { waitMs: 30_000, step: 2 }],
    ['a stale board past the retries', now - 30 * MIN, true, 3, { waitMs: 10 * MIN, step: 4 }],
    ['an incomplete board', now, false, 0, { waitMs: 15_000, step: 1 }],
  ])('%s', (_name, generatedAt, complete, step, next) => {
    expect(nextReadAfter(homeBoard(generatedAt, complete), HOME, step, now)).toEqual(next);
  });
});
