// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LiveSweep, NavigatorQuery } from '../gamma';
import { createNodeLoaders, nodeKey, nodeParams, treeNodeKey, type NodeLoaderDeps } from './node-loaders';

const START = Date.UTC(2026, 11, 16, 12);
const keep = (events: Record<string, unknown>[]) => events;

function loaders(overrides: Partial<NodeLoaderDeps> = {}) {
  const asked: NavigatorQuery[] = [];
  let inFlight = 0;
  let most = 0;
  const readNavigatorEvents = vi.fn((q: NavigatorQuery) => {
    asked.push(q);
    most = Math.max(most, ++inFlight);
    return new Promise<Record<string, unknown>[]>((resolve) =>
      setTimeout(() => {
        inFlight--;
        resolve([{ id: `${q.relatedSlug ?? q.tagSlug}-1`, slug: 'x' }]);
      }, 100),
    );
  });
  const made = createNodeLoaders({
    readNavigatorEvents,
    readLiveSweep: () => new Promise(() => undefined),
    now: Date.now,
    slim: keep,
    ...overrides,
  });
  return { ...made, asked, readNavigatorEvents, most: () => most };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('readNodePage', () => {
  const q = { order: 'volume24hr', ascending: false, frequencySlug: 'daily', excludedTagIds: ['1', '2'] };

  it('names its cache entries exactly', () => {
    expect(nodeKey('nba', q, 'matches')).toBe('league:nba:volume24hr:false:daily:1|2:matches');
    expect(treeNodeKey({ kind: 'sport', slug: 'basketball' }, q, 'futures', true)).toBe(
      'sport:basketball:volume24hr:false:daily:1|2:futures:live',
    );
  });

  it('reads 30 leagues five at a time and serves them from the cache for a minute', async () => {
    const l = loaders();
    const leagues = Array.from({ length: 30 }, (_, i) => `league-${i}`);
    const read = (slug: string) => l.readNodePage(nodeKey(slug, q, 'matches'), nodeParams({ kind: 'league', slug }, q));
    const first = Promise.all(leagues.map(read));
    await vi.advanceTimersByTimeAsync(100);
    expect(l.readNavigatorEvents).toHaveBeenCalledTimes(10);
    await vi.advanceTimersByTimeAsync(1_000);
    expect((await first).every((page) => !page.failed && page.events.length === 1)).toBe(true);
    expect(l.most()).toBe(5);
    expect(l.asked[0]).toMatchObject({
      relatedSlug: 'league-0',
      limit: 24,
      offset: 0,
      endDateMin: new Date(START - 48 * 3_600_000).toISOString(),
    });

    await vi.advanceTimersByTimeAsync(58_000);
    expect((await read('league-3')).events).toEqual([{ id: 'league-3-1', slug: 'x' }]);
    expect(l.readNavigatorEvents).toHaveBeenCalledTimes(30);
    expect(l.cachedNodeEvents(nodeKey('league-3', q, 'matches'))).not.toBeNull();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(l.cachedNodeEvents(nodeKey('league-3', q, 'matches'))).toBeNull();
  });

  it('reports a transport error with nothing read as failed and does not keep it', async () => {
    const l = loaders({
      readNavigatorEvents: (query) => {
        query.onTransportError?.('gamma:503');
        return Promise.resolve([]);
      },
    });
    expect(await l.readNodePage('league:x', {})).toEqual({ events: [], failed: true });
    expect(l.cachedNodeEvents('league:x')).toBeNull();
  });

  it('reads nothing for a node dropped while it waited its turn', async () => {
    const l = loaders();
    const controller = new AbortController();
    const pages = Array.from({ length: 6 }, (_, i) =>
      l.readNodePage(`k${i}`, { relatedSlug: `s${i}` }, i === 5 ? controller.signal : undefined),
    );
    controller.abort();
    await vi.advanceTimersByTimeAsync(500);
    expect(await pages[5]).toEqual({ events: [], failed: false });
    expect(l.readNavigatorEvents).toHaveBeenCalledTimes(5);
  });
});

describe('useLiveSweep', () => {
  const sweepOf = (answers: (LiveSweep | 'hang')[]) => {
    let call = 0;
    return vi.fn(() => {
      const answer = answers[call++] ?? 'hang';
      return answer === 'hang'
        ? new Promise<LiveSweep>((resolve) =>
            setTimeout(() => resolve({ events: [{ id: 'late' }], failed: false }), 20_000),
          )
        : Promise.resolve(answer);
    });
  };

  it('is loaded with error after 8 s and ignores the late answer', async () => {
    const { useLiveSweep } = loaders({ readLiveSweep: sweepOf(['hang']) });
    const { result } = renderHook(() => useLiveSweep({}, true));
    expect(result.current).toMatchObject({ loaded: false });
    await act(() => vi.advanceTimersByTimeAsync(8_000));
    expect(result.current).toEqual({ live: [], loaded: true, error: true });
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(result.current.error).toBe(true);
  });

  it('keeps a good sweep 15 s and never keeps a failure with no events', async () => {
    const readLiveSweep = sweepOf([
      { events: [], failed: true },
      { events: [{ id: 'g1' }], failed: false },
    ]);
    const { useLiveSweep } = loaders({ readLiveSweep });
    const view = () => renderHook(() => useLiveSweep({ frequencySlug: 'daily' }, true));
    const failed = view();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(failed.result.current).toEqual({ live: [], loaded: true, error: true });
    failed.unmount();

    const good = view();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(good.result.current).toEqual({ live: [{ id: 'g1' }], loaded: true, error: false });
    good.unmount();

    const cached = view();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(cached.result.current.live).toEqual([{ id: 'g1' }]);
    expect(readLiveSweep).toHaveBeenCalledTimes(2);
  });
});
