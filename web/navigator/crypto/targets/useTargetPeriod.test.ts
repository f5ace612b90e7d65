// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { periodBounds, type PeriodId } from '../catalogue';
import { subscribeSecondTick } from '../clock';
import { scriptedGamma } from '../up-down/fixtures';
import { targetEvent } from './fixtures';
import { createTargetReader, PERIOD_FRESH_MS } from './read';
import { createUseTargetPeriod } from './useTargetPeriod';

// Wednesday 4 March 2026, noon in New York.
const NOW = Date.UTC(2026, 2, 4, 17);
const WEEK = periodBounds('1w', NOW);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
});

/** A gamma that lists Bitcoin's event of whichever week it is asked for. */
function setup(at: number, failing = { on: false }) {
  vi.setSystemTime(at);
  const gamma = scriptedGamma(() => [targetEvent('btc', '1w', periodBounds('1w', Date.now()))]);
  const { readEventsBySlug } = gamma;
  gamma.readEventsBySlug = (q) => {
    gamma.failSlugReads(failing.on);
    return readEventsBySlug(q);
  };
  const reader = createTargetReader({
    readEventsBySlug: (q) => gamma.readEventsBySlug(q),
    readEventsBySeries: (q) => gamma.readEventsBySeries(q),
    now: () => Date.now(),
  });
  const useTargetPeriod = createUseTargetPeriod({ reader, subscribe: subscribeSecondTick, now: () => Date.now() });
  const mount = (enabled = true, periodId: PeriodId = '1w') =>
    renderHook((p: { enabled: boolean; periodId: PeriodId }) => useTargetPeriod(p.periodId, p.enabled), {
      initialProps: { enabled, periodId },
    });
  return { gamma, mount };
}

const btcSlug = (events: Readonly<Record<string, unknown>> | null) => (events?.btc as { slug?: string })?.slug;

describe('useTargetPeriod', () => {
  it('reads the period, reads it again after five minutes, and a board shown anew has it at once', async () => {
    const { gamma, mount } = setup(NOW);
    const hook = mount();
    expect(hook.result.current.status).toBe('loading');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current).toMatchObject({ status: 'ready', bounds: WEEK });
    expect(btcSlug(hook.result.current.events)).toBe('what-price-will-bitcoin-hit-march-2-8-2026');
    expect(gamma.slugReads).toHaveLength(1);

    await act(() => vi.advanceTimersByTimeAsync(PERIOD_FRESH_MS - 2_000));
    expect(gamma.slugReads).toHaveLength(1);
    // A second board within the five minutes reads nothing.
    const again = mount();
    expect(again.result.current.status).toBe('ready');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(gamma.slugReads).toHaveLength(1);
    again.unmount();

    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(gamma.slugReads).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(gamma.slugReads).toHaveLength(2);
    hook.unmount();
  });

  it('reads nothing while disabled and reads once enabled', async () => {
    const { gamma, mount } = setup(NOW);
    const hook = mount(false);
    await act(() => vi.advanceTimersByTimeAsync(PERIOD_FRESH_MS + 5_000));
    expect(gamma.slugReads).toHaveLength(0);
    expect(hook.result.current.status).toBe('loading');
    hook.rerender({ enabled: true, periodId: '1w' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(gamma.slugReads).toHaveLength(1);
    expect(hook.result.current.status).toBe('ready');
    hook.unmount();
  });

  it('turns to the next week at the end of this one and reads it', async () => {
    const { gamma, mount } = setup(WEEK.end - 2_000);
    const hook = mount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current.bounds).toEqual(WEEK);
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(hook.result.current.bounds).toEqual(periodBounds('1w', WEEK.end));
    expect(btcSlug(hook.result.current.events)).toBe('what-price-will-bitcoin-hit-march-9-15-2026');
    expect(gamma.slugReads).toHaveLength(2);
    hook.unmount();
  });

  it('shows a failed read as an error, retries only on refresh, and keeps shown events when a later read fails', async () => {
    const failing = { on: true };
    const { gamma, mount } = setup(NOW, failing);
    const hook = mount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current).toMatchObject({ status: 'error', events: null });
    await act(() => vi.advanceTimersByTimeAsync(PERIOD_FRESH_MS + 5_000));
    expect(gamma.slugReads).toHaveLength(1);

    failing.on = false;
    act(() => hook.result.current.refresh());
    expect(hook.result.current.refreshing).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current).toMatchObject({ status: 'ready', refreshing: false });

    failing.on = true;
    act(() => hook.result.current.refresh());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(hook.result.current.status).toBe('ready');
    expect(btcSlug(hook.result.current.events)).toBe('what-price-will-bitcoin-hit-march-2-8-2026');
    hook.unmount();
  });

  it('ignores the answer for a period no longer shown', async () => {
    const { gamma, mount } = setup(NOW);
    const hook = mount(true, '1mo');
    hook.rerender({ enabled: true, periodId: '1w' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(gamma.slugReads.map((r) => r[0])).toEqual([
      'what-price-will-bitcoin-hit-in-march-2026',
      'what-price-will-bitcoin-hit-march-2-8-2026',
    ]);
    expect(hook.result.current.bounds).toEqual(WEEK);
    expect(btcSlug(hook.result.current.events)).toBe('what-price-will-bitcoin-hit-march-2-8-2026');
    hook.unmount();
  });
});
