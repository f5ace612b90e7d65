// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LiveSweep, NavigatorQuery } from '../gamma';
import type { FilterContext } from '../lists/filter-events';
import { event, yesNo } from '../lists/fixtures/events';
import {
  createNodeLoaders,
  nodeHasEvents,
  nodeIsEmpty,
  nodeKey,
  nodeParams,
  treeNodeKey,
  type NodeLoaderDeps,
} from './node-loaders';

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

describe('useNodeViews', () => {
  const context: FilterContext = {
    isSportsCategory: false,
    isSearching: false,
    effectiveTagSlug: '',
    eventType: 'matches',
    dateFilter: 'all',
    liveOnly: false,
    watchlistOnly: false,
    watchedIds: new Set(),
  };
  const listed = (slug: string) => event(`About ${slug}`, [yesNo(slug, 0.5)], { tags: [{ id: '5', slug }] });
  const idle = { live: [], loaded: false, error: false };

  /** Leagues answering after `ms`; `failures` says how many times a league's read fails first. */
  function leagueReads(ms: number, failures: Record<string, number> = {}) {
    const asked: NavigatorQuery[] = [];
    const readNavigatorEvents = (q: NavigatorQuery) => {
      asked.push(q);
      const slug = q.relatedSlug ?? q.tagSlug ?? '';
      return new Promise<Record<string, unknown>[]>((resolve) =>
        setTimeout(() => {
          if ((failures[slug] ?? 0) > 0) {
            failures[slug]!--;
            q.onTransportError?.('gamma:503');
            resolve([]);
          } else resolve([listed(slug)]);
        }, ms),
      );
    };
    return { asked, readNavigatorEvents };
  }

  const leagues = (count: number) => Array.from({ length: count }, (_, i) => ({ kind: 'league', slug: `l${i}` }));
  const render = (l: ReturnType<typeof loaders>, input: Partial<Parameters<typeof l.useNodeViews>[0]>) =>
    renderHook(() =>
      l.useNodeViews({
        nodes: leagues(3),
        query: {},
        eventType: 'matches',
        liveOnly: false,
        liveSweep: idle,
        context,
        enabled: true,
        ...input,
      }),
    );

  it('publishes nothing before 4 s, then league by league, then settles with all 30', async () => {
    const gamma = leagueReads(1_500);
    const l = loaders(gamma);
    const nodes = leagues(30);
    const { result } = render(l, { nodes });
    await act(() => vi.advanceTimersByTimeAsync(3_900));
    expect(result.current.ready).toBe(false);
    expect(Object.values(result.current.views).some((view) => view.loaded)).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(result.current).toMatchObject({ ready: true, settled: false });
    expect(Object.values(result.current.views).filter((view) => view.loaded)).toHaveLength(10);
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(Object.values(result.current.views).filter((view) => view.loaded)).toHaveLength(15);
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(result.current.settled).toBe(true);
    expect(result.current.views.l29).toMatchObject({ loaded: true, error: false, total: 1 });
    expect(gamma.asked).toHaveLength(30);
  });

  it('shows a league failing twice as an error, and one whose retry succeeds with its events', async () => {
    const l = loaders(leagueReads(100, { l0: 2, l1: 1 }));
    const { result } = render(l, {});
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(result.current.settled).toBe(true);
    expect(result.current.views.l0).toMatchObject({ loaded: true, error: true, total: 0 });
    expect(result.current.views.l1).toMatchObject({ loaded: true, error: false, total: 1 });
    expect(nodeHasEvents(result.current.views.l1)).toBe(true);
    expect(nodeIsEmpty(result.current.views.l0)).toBe(false);
  });

  it('settles at once when every league is cached', async () => {
    const l = loaders(leagueReads(100));
    const first = render(l, {});
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    first.unmount();
    const again = render(l, {});
    expect(again.result.current.settled).toBe(true);
  });

  it('cuts every league from one live sweep, and reads each with the live flag when the sweep failed', async () => {
    const gamma = leagueReads(100);
    const l = loaders(gamma);
    const sweep = { live: [listed('l0'), listed('l2')], loaded: true, error: false };
    const live = render(l, { liveOnly: true, liveSweep: sweep });
    expect(live.result.current.settled).toBe(true);
    expect(live.result.current.views.l0?.total).toBe(1);
    expect(live.result.current.views.l1?.total).toBe(0);
    expect(gamma.asked).toEqual([]);
    live.unmount();

    const fallback = render(l, { liveOnly: true, liveSweep: { live: [], loaded: true, error: true } });
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(fallback.result.current.settled).toBe(true);
    expect(gamma.asked.map((q) => q.live)).toEqual([true, true, true]);
  });
});
