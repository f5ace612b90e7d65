// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { boardError, HOME_BOARD_PATH } from './board-client';
import { createBoardHooks, nextReadAfter, type BoardHookDeps } from './board-hooks';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const MIN = 60_000;
const HOME = { refreshMs: 10 * MIN, staleMs: 20 * MIN };

function fakeGateway(answers: (() => Promise<Record<string, unknown>>)[]) {
  let now = 1_000_000;
  const held = new Map<string, Record<string, unknown>>();
  const reads: string[] = [];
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
    readBoardLive: async () => ({ at: now, games: {} }) as never,
  };
  return { deps, reads, advance: (ms: number) => (now += ms), now: () => now };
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
