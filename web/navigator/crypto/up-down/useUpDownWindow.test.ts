// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { windowBounds, type WindowId } from '../catalogue';
import { subscribeSecondTick } from '../clock';
import { scriptedGamma, upDownEvent } from './fixtures';
import { coinsOfWindow, createUpDownLookup } from './lookup';
import { createUseUpDownWindow } from './useUpDownWindow';

const Q = windowBounds('15m', Date.UTC(2026, 11, 3, 15, 5));
const NEXT = { start: Q.end, end: Q.end + 900_000 };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
});

/** A gamma that lists every coin of any window asked for, with or without a price to beat. */
function setup(at: number, priced = () => true, failing = { on: false }) {
  vi.setSystemTime(at);
  const gamma = scriptedGamma(() => []);
  gamma.readEventsBySlug = (q) => {
    const wanted = (Array.isArray(q.slug) ? q.slug : [q.slug]) as string[];
    gamma.slugReads.push(wanted);
    if (failing.on) {
      q.onTransportError?.(500);
      return Promise.resolve([]);
    }
    return Promise.resolve(
      wanted.map((slug) => {
        const start = Number(slug.split('-').at(-1)) * 1000;
        const coin = coinsOfWindow('15m').find((c) => slug.startsWith(`${c.id}-`))!;
        const bounds = { start, end: start + 900_000 };
        return upDownEvent(coin.id, '15m', bounds, priced() ? { priceToBeat: 100 } : {});
      }),
    );
  };
  const lookup = createUpDownLookup({
    readEventsBySlug: (q) => gamma.readEventsBySlug(q),
    readEventsBySeries: (q) => gamma.readEventsBySeries(q),
    now: () => Date.now(),
  });
  const useUpDownWindow = createUseUpDownWindow({ lookup, subscribe: subscribeSecondTick, now: () => Date.now() });
  const hook = renderHook((p: { windowId: WindowId }) => useUpDownWindow(p.windowId), {
    initialProps: { windowId: '15m' as WindowId },
  });
  return { gamma, hook };
}

const startOf = (events: Readonly<Record<string, unknown>> | null) =>
  Date.parse((events?.btc as { startTime: string } | undefined)?.startTime ?? '');

describe('useUpDownWindow', () => {
  it('prefetches the next window and rolls over to it within a second, without loading', async () => {
    const { gamma, hook } = setup(Q.end - 40_000);
    expect(hook.result.current.status).toBe('loading');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current.status).toBe('ready');
    expect(startOf(hook.result.current.events)).toBe(Q.start);
    expect(gamma.slugReads).toHaveLength(1);

    await act(() => vi.advanceTimersByTimeAsync(9_000));
    expect(gamma.slugReads).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1_010));
    expect(gamma.slugReads).toHaveLength(2);
    expect(gamma.slugReads[1]?.[0]).toBe(`btc-updown-15m-${NEXT.start / 1000}`);

    await act(() => vi.advanceTimersByTimeAsync(Q.end - Date.now() + 1_000));
    expect(hook.result.current.current).toEqual(NEXT);
    expect(hook.result.current.status).toBe('ready');
    expect(startOf(hook.result.current.events)).toBe(NEXT.start);
    expect(gamma.slugReads).toHaveLength(2);
    hook.unmount();
  });

  it('returns the choice "next" to "this" at rollover', async () => {
    const { hook } = setup(Q.end - 20_000);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => hook.result.current.setWhich('next'));
    expect(hook.result.current.which).toBe('next');
    expect(hook.result.current.bounds).toEqual(NEXT);
    await act(() => vi.advanceTimersByTimeAsync(21_000));
    expect(hook.result.current.which).toBe('this');
    expect(hook.result.current.bounds).toEqual(NEXT);
    hook.unmount();
  });

  it('re-reads the window once 90 s in when a price to beat is still missing', async () => {
    let priced = false;
    const { gamma, hook } = setup(Q.start + 10_000, () => priced);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(gamma.slugReads).toHaveLength(1);
    priced = true;
    await act(() => vi.advanceTimersByTimeAsync(79_000));
    expect(gamma.slugReads).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(gamma.slugReads).toHaveLength(2);
    expect((hook.result.current.events?.btc as { eventMetadata?: unknown }).eventMetadata).toEqual({
      priceToBeat: 100,
    });
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(gamma.slugReads).toHaveLength(2);
    hook.unmount();
  });

  it("takes the new window's own bounds when it changes to a shorter one that starts alike", async () => {
    const { gamma, hook } = setup(Q.start + 60_000);
    await act(() => vi.advanceTimersByTimeAsync(0));
    hook.rerender({ windowId: '5m' });
    expect(hook.result.current.current).toEqual({ start: Q.start, end: Q.start + 300_000 });
    expect(hook.result.current.next).toEqual({ start: Q.start + 300_000, end: Q.start + 600_000 });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(gamma.slugReads.at(-1)?.[0]).toBe(`btc-updown-5m-${Q.start / 1000}`);
    hook.unmount();
  });

  it('shows a failed window as an error and refreshes it', async () => {
    const failing = { on: true };
    const { hook } = setup(Q.start + 10_000, () => true, failing);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current).toMatchObject({ status: 'error', events: null });
    failing.on = false;
    act(() => hook.result.current.refresh());
    expect(hook.result.current.refreshing).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current).toMatchObject({ status: 'ready', refreshing: false });
    hook.unmount();
  });
});
