// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { sharedWindows } from './test-kit';
import {
  createEventWatchlistProvider,
  normaliseWatchlist,
  useEventWatchlist,
  WATCHLIST_KEY,
  type WatchlistValue,
} from './watchlist';

afterEach(cleanup);

function openWindows(initial: Record<string, unknown> = {}) {
  const shared = sharedWindows(initial);
  let now = 1000;
  const clock = { set: (t: number) => void (now = t) };
  const seen: Record<string, WatchlistValue> = {};
  for (const label of ['main', 'market']) {
    const Provider = createEventWatchlistProvider({ useStoredState: shared.windowHook(label), now: () => now });
    const Probe = () => {
      seen[label] = useEventWatchlist();
      return null;
    };
    render(
      <Provider>
        <Probe />
      </Provider>,
    );
  }
  return { ...shared, seen, clock };
}

describe('normaliseWatchlist', () => {
  it.each([
    ['not a list', { eventId: '1' }, []],
    [
      'an element without id beside one with only id',
      [{ slug: 'x' }, { id: 77, title: 'T', image: 'i.png' }],
      [{ eventId: '77', slug: '', title: 'T', icon: 'i.png', addedAt: 9 }],
    ],
    [
      'eventId wins over id, an icon over an image',
      [{ eventId: 'a', id: 'b', icon: 'c', image: 'd', addedAt: 3 }],
      [{ eventId: 'a', slug: '', title: '', icon: 'c', addedAt: 3 }],
    ],
    ['an empty or odd id is no id', [{ eventId: '' }, { id: {} }, null, 'x'], []],
  ])('%s', (_name, stored, expected) => {
    expect(normaliseWatchlist(stored, 9)).toEqual(expected);
  });
});

describe('EventWatchlistProvider', () => {
  it('a second star keeps the first entry and its time; 123 and "123" are one event', () => {
    const { seen, clock, storage } = openWindows();
    act(() => seen.main!.addToWatchlist({ id: 123, slug: 's', title: 'First' }));
    clock.set(2000);
    act(() => seen.main!.addToWatchlist({ eventId: '123', title: 'Second' }));
    expect(storage.read(WATCHLIST_KEY)).toEqual([
      { eventId: '123', slug: 's', title: 'First', icon: '', addedAt: 1000 },
    ]);
    expect(seen.main!.isWatched(123)).toBe(true);
    expect(seen.main!.isWatched('')).toBe(false);
  });

  it('a star in one window shows in the other, and a toggle there removes it everywhere', () => {
    const { seen } = openWindows();
    act(() => seen.main!.toggleWatchlist({ id: 'e1' }));
    expect(seen.market!.isWatched('e1')).toBe(true);
    act(() => seen.market!.toggleWatchlist({ eventId: 'e1' }));
    expect(seen.main!.entries).toEqual([]);
  });

  it('an event without an id changes nothing; remove drops every copy; clear empties', () => {
    const { seen, storage } = openWindows({ [WATCHLIST_KEY]: [{ id: 1 }, { eventId: '1' }, { id: 2 }] });
    act(() => seen.main!.toggleWatchlist({ title: 'no id' }));
    expect(seen.main!.entries.map((e) => e.eventId)).toEqual(['1', '1', '2']);
    act(() => seen.main!.removeFromWatchlist(1));
    expect(seen.market!.entries.map((e) => e.eventId)).toEqual(['2']);
    act(() => seen.main!.clearWatchlist());
    expect(storage.read(WATCHLIST_KEY)).toEqual([]);
  });

  it('refuses use outside the provider', () => {
    const Bare = () => {
      useEventWatchlist();
      return null;
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow('useEventWatchlist must be used within EventWatchlistProvider');
  });
});
