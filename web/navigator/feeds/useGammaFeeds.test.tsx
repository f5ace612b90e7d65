// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFeedStore } from './feed-store';
import type { NavigatorScope, PageRead } from './sweeps';
import { useDayKey, useGammaFeeds } from './useGammaFeeds';

const setHidden = (hidden: boolean) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, value: hidden ? 'hidden' : 'visible' });
  document.dispatchEvent(new Event('visibilitychange'));
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setHidden(false);
});

describe('useDayKey', () => {
  it('moves one second after local midnight, and on becoming visible after a missed midnight', () => {
    vi.setSystemTime(new Date(2026, 11, 16, 23, 59, 0));
    const { result } = renderHook(() => useDayKey(true));
    expect(result.current).toBe('2026-12-16');
    act(() => void vi.advanceTimersByTime(60_000));
    expect(result.current).toBe('2026-12-16');
    act(() => void vi.advanceTimersByTime(1_000));
    expect(result.current).toBe('2026-12-17');

    // A suspended machine misses the timer: the date is read again when the page is shown.
    vi.setSystemTime(new Date(2026, 11, 19, 9, 0, 0));
    act(() => setHidden(false));
    expect(result.current).toBe('2026-12-19');
  });
});

describe('useGammaFeeds', () => {
  const pages: Record<string, { events: unknown[]; nextCursor: string | null }> = {
    politics: { events: [{ id: '1', slug: 'one', title: 'Who wins?' }], nextCursor: null },
    crypto: { events: [{ id: '2', slug: 'two', title: 'Up or down?' }], nextCursor: null },
  };
  const readPage: PageRead = (query) => Promise.resolve(pages[String(query.tag_slug)] ?? null);

  it("shows a scope's rows, moves with the scope, and is inactive without one", async () => {
    vi.setSystemTime(new Date(2026, 11, 16, 12, 0, 0));
    const store = createFeedStore({ readPage, readEventsById: () => Promise.resolve([]) });
    const { result, rerender } = renderHook(
      ({ scope }: { scope: NavigatorScope | null }) => useGammaFeeds(scope, { store }),
      {
        initialProps: { scope: { kind: 'topic', slug: 'politics' } as NavigatorScope | null },
      },
    );
    expect(result.current).toMatchObject({ active: true, pending: true });
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(result.current).toMatchObject({ complete: true, pending: false });
    expect(result.current.events.map((row) => row.id)).toEqual(['1']);

    rerender({ scope: { kind: 'topic', slug: 'crypto' } });
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(result.current.events.map((row) => row.id)).toEqual(['2']);

    rerender({ scope: null });
    expect(result.current).toMatchObject({ active: false, events: [], pending: false, complete: false });
  });
});
