// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { BOARD_GRACE_MS } from '../feeds/feed-store';
import { spainFrance, yesNo, event } from '../lists/fixtures/events';
import { defaultFilters, type NavigatorFilters } from '../state/filters';
import { UserSettingsContext, type UserSettingsValue } from '../../settings/UserSettingsProvider';
import { useHomePageStart } from './HomePage';
import { openMatchOdds } from './NavigatorRoot';
import {
  gammaInUse,
  pageModeOf,
  treeStateOf,
  useBoardGraceOver,
  type BoardState,
  type GammaState,
} from './tree-source';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('"MO" on the board', () => {
  it('opens the match-odds market through the action, siblings read lazily and never failing', async () => {
    const match = spainFrance();
    const openMarket = vi.fn(async () => undefined);
    const openEvent = vi.fn();
    const siblings = vi.fn(async () => Promise.reject(new Error('down')));
    openMatchOdds(match, openMarket, openEvent, siblings);
    expect(openEvent).not.toHaveBeenCalled();
    const [market, options] = openMarket.mock.calls[0] as unknown as [Record<string, unknown>, Record<string, unknown>];
    expect(market.conditionId).toBeTruthy();
    expect(options).toMatchObject({ eventId: match.id, eventTitle: 'Spain vs France', event: match });
    expect(siblings).not.toHaveBeenCalled();
    await expect((options.siblingEventIds as () => Promise<string[]>)()).resolves.toEqual([]);
  });

  it('opens the event dialog when the event has no open match-odds market', () => {
    const totals = event('Spain vs France', [
      yesNo('O/U 2.5', 0.5, { sportsMarketType: 'totals', question: 'Spain vs France: O/U 2.5' }),
    ]);
    const openMarket = vi.fn(async () => undefined);
    const openEvent = vi.fn();
    openMatchOdds(totals, openMarket, openEvent);
    expect(openEvent).toHaveBeenCalledWith(totals);
    expect(openMarket).not.toHaveBeenCalled();
  });
});

const board = (over: Partial<BoardState> = {}): BoardState => ({
  available: false,
  pending: true,
  events: [],
  complete: false,
  generatedAt: null,
  refresh: async () => undefined,
  refreshing: false,
  ...over,
});

const gamma = (over: Partial<GammaState> = {}): GammaState => ({
  events: [{ id: 'g1' }],
  pending: false,
  reading: true,
  complete: false,
  partial: false,
  failed: false,
  refreshing: false,
  refresh: async () => undefined,
  ...over,
});

describe('the tree source', () => {
  it('gives way to gamma after 2 s of a pending board for the same slug, and a later board wins back', () => {
    vi.useFakeTimers();
    let now = 0;
    const clock = () => now;
    const { result, rerender } = renderHook(
      ({ b, slug }: { b: BoardState; slug: string }) => gammaInUse(b, useBoardGraceOver(b.pending, slug, clock)),
      { initialProps: { b: board(), slug: 'games' } },
    );
    expect(result.current).toBe(false);
    act(() => {
      now = BOARD_GRACE_MS - 1;
      vi.advanceTimersByTime(BOARD_GRACE_MS - 1);
    });
    expect(result.current).toBe(false);
    // Another slug starts its own grace.
    rerender({ b: board(), slug: 'sports-futures' });
    act(() => {
      now = BOARD_GRACE_MS + 10;
      vi.advanceTimersByTime(11);
    });
    expect(result.current).toBe(false);
    act(() => {
      now = 2 * BOARD_GRACE_MS;
      vi.advanceTimersByTime(BOARD_GRACE_MS);
    });
    expect(result.current).toBe(true);
    rerender({ b: board({ available: true, pending: false }), slug: 'sports-futures' });
    expect(result.current).toBe(false);
  });

  it('uses gamma at once when the board is unavailable and not pending', () => {
    expect(gammaInUse(board({ pending: false }), false)).toBe(true);
  });

  it('maps the board and the gamma scope onto the tree state', () => {
    const shown = board({ available: true, pending: false, events: [{ id: 'b' }], generatedAt: 123 });
    expect(treeStateOf(shown, gamma())).toMatchObject({
      events: [{ id: 'b' }],
      complete: true,
      asOf: 123,
      loading: false,
    });
    expect(treeStateOf(board(), gamma({ failed: true, partial: true }))).toMatchObject({
      events: [{ id: 'g1' }],
      loadingRest: true,
      partial: true,
      error: true,
      complete: false,
      asOf: null,
    });
    expect(treeStateOf(board(), null)).toMatchObject({ events: [], loading: true, error: false });
  });
});

describe('the page mode', () => {
  const f = (over: Partial<NavigatorFilters>) => ({ ...defaultFilters(), ...over });
  it.each([
    ['sports tree', f({ viewMode: 'tree' }), { treeProper: true, gamesTree: true, feedEnabled: false }],
    ['one typed letter', f({ viewMode: 'tree', searchQuery: 'h' }), { treeProper: true, feedEnabled: false }],
    [
      'a two-letter search in the tree',
      f({ viewMode: 'tree', searchQuery: 'ha' }),
      { treeProper: false, treeSearch: true, gamesTree: false, request: null, feedEnabled: true },
    ],
    ['sports futures tree', f({ viewMode: 'tree', selectedEventType: 'futures' }), { topicSlug: 'sports-futures' }],
    ['cards', f({}), { treeProper: false, feedEnabled: true }],
    ['crypto boards', f({ selectedTagSlug: 'crypto' }), { cryptoBoards: true, feedEnabled: false }],
  ])('%s', (_name, filters, mode) => {
    expect(pageModeOf(filters)).toMatchObject(mode);
  });
});

describe('the home page on mount', () => {
  const host = (settings: Record<string, unknown>) => {
    const value = { settings, storedSettings: settings, updateSettings: vi.fn(), updateMultipleSettings: vi.fn() };
    const wrapper = ({ children }: { children: ReactNode }) => (
      <UserSettingsContext.Provider value={value as unknown as UserSettingsValue}>
        {children}
      </UserSettingsContext.Provider>
    );
    return { value, wrapper };
  };

  it('stores the six default ladder columns in a fresh profile and refreshes the tennis ids', () => {
    const { value, wrapper } = host({});
    const tennis = vi.fn();
    renderHook(() => useHomePageStart(tennis), { wrapper });
    expect(value.updateSettings).toHaveBeenCalledWith('ladderColumns.active', [
      'history',
      'pnl',
      'sell',
      'center',
      'buy',
      'traded',
    ]);
    expect(tennis).toHaveBeenCalledWith({ force: true });
  });

  it('keeps columns the user has', () => {
    const { value, wrapper } = host({ ladderColumns: { active: ['buy'] } });
    renderHook(() => useHomePageStart(vi.fn()), { wrapper });
    expect(value.updateSettings).not.toHaveBeenCalled();
  });
});
