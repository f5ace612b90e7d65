// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { RestResult } from '../../session/frontdoor/rest-request';
import { createUseCryptoPrices, createUseTokenQuotes } from './hooks';
import { pageTimers, type ApiCredentialsLike, type PointSink } from './price-feeds';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
});

describe('useCryptoPrices', () => {
  it('opens one feed per set of credentials, publishes its points and closes on leaving', () => {
    let creds: ApiCredentialsLike | null = null;
    const opened: { creds: ApiCredentialsLike | null; sink: PointSink; closed: boolean }[] = [];
    const useCryptoPrices = createUseCryptoPrices({
      useCredentials: () => creds,
      openFeed: (credentials, sink) => {
        const feed = { creds: credentials, sink, closed: false };
        opened.push(feed);
        return { close: () => void (feed.closed = true) };
      },
      timers: pageTimers,
    });
    const { result, rerender, unmount } = renderHook(({ on }) => useCryptoPrices(on), { initialProps: { on: false } });
    expect(opened).toHaveLength(0);

    rerender({ on: true });
    expect(opened).toHaveLength(1);
    act(() => {
      opened[0]?.sink('btc/usd', 97_000, 1_000, false);
      opened[0]?.sink('btc/usd', 97_001, 2_000, false);
    });
    expect(result.current.prices).toEqual({});
    act(() => void vi.advanceTimersByTime(500));
    expect(result.current.prices).toEqual({ 'btc/usd': { value: 97_001, ts: 2_000 } });
    expect(result.current.priceAt('btc/usd', 1_500)).toBe(97_001);

    creds = { apiKey: 'k', secret: 's', passphrase: 'p' };
    rerender({ on: true });
    expect(opened.map((f) => f.closed)).toEqual([true, false]);
    expect(opened[1]?.creds).toEqual(creds);
    // The prices live on through the switch of feeds.
    expect(result.current.prices['btc/usd']?.value).toBe(97_001);

    unmount();
    expect(opened.every((f) => f.closed)).toBe(true);
  });
});

describe('useTokenQuotes', () => {
  it('clears the quotes of a new set and polls it', async () => {
    const bodies: unknown[] = [];
    const useTokenQuotes = createUseTokenQuotes({
      clobHost: 'https://clob.test',
      timers: pageTimers,
      request: (url, options) => {
        bodies.push(options.body);
        const ids = (options.body as { token_id: string }[]).map((e) => e.token_id);
        const data = url.endsWith('/prices')
          ? Object.fromEntries(ids.map((id) => [id, { BUY: '0.5', SELL: '0.52' }]))
          : [];
        return Promise.resolve({ status: 200, ok: true, data, headers: {}, url } satisfies RestResult);
      },
    });
    const { result, rerender } = renderHook(({ ids }) => useTokenQuotes(ids, true), { initialProps: { ids: ['a'] } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toEqual({ a: { bid: 0.5, ask: 0.52, last: null } });

    rerender({ ids: ['b', 'b'] });
    expect(result.current).toEqual({});
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toEqual({ b: { bid: 0.5, ask: 0.52, last: null } });

    rerender({ ids: [] });
    expect(result.current).toEqual({});
  });
});
