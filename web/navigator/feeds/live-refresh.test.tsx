// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { isLiveIsh, LIVE_REFRESH_MS, refreshMarketIds, useLiveRefresh, type LiveRefreshDeps } from './live-refresh';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const NOW = Date.UTC(2026, 2, 7, 12);
const HOUR = 3_600_000;
const live = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: 'A vs B',
  live: true,
  markets: [
    { id: `${id}-ml`, sportsMarketType: 'moneyline' },
    { id: `${id}-t`, sportsMarketType: 'totals' },
  ],
  ...extra,
});

function fakes(onScreen: (id: string) => boolean = () => true) {
  let hidden = false;
  const deps: LiveRefreshDeps & {
    readEventsById: ReturnType<typeof vi.fn>;
    readMarketsById: ReturnType<typeof vi.fn>;
  } = {
    readEventsById: vi.fn(async ({ ids }) => ids.map((id: string) => ({ id, score: '1-0' }))),
    readMarketsById: vi.fn(async ({ ids }) => ids.map((id: string) => ({ id }))),
    isEventOnScreen: onScreen,
    now: () => NOW,
    hidden: () => hidden,
  };
  return { deps, setHidden: (h: boolean) => (hidden = h) };
}

const cycle = () => act(async () => void (await vi.advanceTimersByTimeAsync(LIVE_REFRESH_MS)));

describe('the live refresh', () => {
  it.each([
    ['live', live('1'), true],
    ['ended', live('1', { ended: true }), false],
    [
      'a match that began two hours ago',
      { id: '2', title: 'C vs D', gameStartTime: new Date(NOW - 2 * HOUR).toISOString() },
      true,
    ],
    [
      'a match that began seven hours ago',
      { id: '3', title: 'C vs D', gameStartTime: new Date(NOW - 7 * HOUR).toISOString() },
      false,
    ],
  ])('%s is refreshed: %s', (_name, event, yes) => {
    expect(isLiveIsh(event, NOW)).toBe(yes);
  });

  it('asks for the moneyline markets, else all of at most three', () => {
    expect(refreshMarketIds(live('1'))).toEqual(['1-ml']);
    expect(refreshMarketIds({ markets: [{ id: 'a' }, { id: 'b' }] })).toEqual(['a', 'b']);
    expect(refreshMarketIds({ markets: [{ id: 'a' }, { id: 'b' }, { id: 'c' }, { id: 'd' }] })).toEqual([]);
  });

  it('reads only the live events on screen every 15 s, markets at most every 30 s', async () => {
    vi.useFakeTimers();
    const { deps } = fakes((id) => id !== 'off');
    const apply = vi.fn();
    renderHook(() => useLiveRefresh(true, [live('on'), live('off')], 1, apply, deps));
    await cycle();
    expect(deps.readEventsById).toHaveBeenCalledWith(expect.objectContaining({ ids: ['on'], freshEvery: 15_000 }));
    expect(deps.readMarketsById).toHaveBeenCalledWith(expect.objectContaining({ ids: ['on-ml'] }));
    expect(apply).toHaveBeenCalledWith([{ id: 'on', score: '1-0' }], [{ id: 'on-ml' }]);
    await cycle();
    expect(deps.readEventsById).toHaveBeenCalledTimes(2);
    expect(deps.readMarketsById).toHaveBeenCalledTimes(1);
  });

  it('reads nothing while hidden, and at once on return', async () => {
    vi.useFakeTimers();
    const { deps, setHidden } = fakes();
    setHidden(true);
    renderHook(() => useLiveRefresh(true, [live('1')], 1, vi.fn(), deps));
    await cycle();
    await cycle();
    expect(deps.readEventsById).not.toHaveBeenCalled();
    setHidden(false);
    await act(async () => {
      document.dispatchEvent(new Event('visibilitychange'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(deps.readEventsById).toHaveBeenCalledTimes(1);
  });

  it('drops a cycle that ends after the feed restarted', async () => {
    vi.useFakeTimers();
    const { deps } = fakes();
    let answer: (v: unknown[]) => void = () => undefined;
    deps.readEventsById.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const apply = vi.fn();
    const { rerender } = renderHook(({ g }) => useLiveRefresh(true, [live('1')], g, apply, deps), {
      initialProps: { g: 1 },
    });
    await cycle();
    rerender({ g: 2 });
    await act(async () => answer([{ id: '1' }]));
    expect(apply).not.toHaveBeenCalled();
  });
});
