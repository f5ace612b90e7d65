import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { RestResult } from '../../../session/frontdoor/rest-request';
import { coinById, windowBounds, type CoinId, type WindowId } from '../catalogue';
import { createPriceStore } from '../price-store';
import { rowsOf } from './CryptoUpDownBoard';
import { fetchOpenPrices, openPrices } from './open-prices';
import { upDownEvent } from './fixtures';
import { capturedStartPrice, createOpenPrices, readOpenPrice, rowFeedKeys, upDownCents } from './price';

const coin = (id: CoinId) => coinById(id)!;
const twap = (seconds: number) => ({ cryptoMarketConfig: { twapEnabled: true, twapLookbackSeconds: seconds } });

describe('rowFeedKeys', () => {
  it.each([
    [
      'an averaged 15-minute market',
      'btc',
      '15m',
      twap(60),
      { live: 'btc/usd@twap60', start: 'btc/usd@twap60', averaged: 60 },
    ],
    [
      'a window without its market assumes its averaging',
      'eth',
      '5m',
      undefined,
      { live: 'eth/usd@twap60', averaged: 60 },
    ],
    [
      'a 30-second lookback stays on the oracle',
      'btc',
      '4h',
      twap(30),
      { live: 'btc/usd', start: 'btc/usd', lookback: 30 },
    ],
    [
      'the hourly window prices on the exchange',
      'btc',
      '1h',
      {},
      { live: 'btcusdt', start: 'btcusdt', lookback: null },
    ],
    ['hype on the hourly window: the oracle, no start key', 'hype', '1h', {}, { live: 'hype/usd', start: null }],
    [
      'a disabled average counts as none',
      'sol',
      '15m',
      { cryptoMarketConfig: { twapEnabled: false, twapLookbackSeconds: 60 } },
      { live: 'sol/usd', averaged: null, lookback: null },
    ],
  ] as const)('%s', (_name, id, windowId, market, expected) => {
    expect(rowFeedKeys(coin(id), windowId, market)).toMatchObject(expected);
  });
});

describe('capturedStartPrice', () => {
  const start = 1_800_000_000_000;
  const store = createPriceStore();
  store.add('btc/usd@twap60', 97_000, start - 1_000);
  store.add('btc/usd@twap60', 97_010, start);
  for (let s = 30; s >= 1; s -= 1) store.add('btc/usd', s % 2 === 0 ? 97_010 : 97_030, start - s * 1000);
  store.add('btcusdt', 97_100, start + 1_500);
  it.each([
    ['the averaged value stamped at the start', rowFeedKeys(coin('btc'), '15m', twap(60)), start + 10_000, 97_010],
    ['the mean over the lookback', rowFeedKeys(coin('btc'), '4h', twap(30)), start + 10_000, 97_020],
    ['the first price within 2 s of the start', rowFeedKeys(coin('btc'), '1h', {}), start + 10_000, 97_100],
    ['nothing 150 s past the start', rowFeedKeys(coin('btc'), '1h', {}), start + 150_001, null],
    ['nothing without a start key', rowFeedKeys(coin('hype'), '1h', {}), start + 10_000, null],
  ] as const)('%s', (_name, keys, now, expected) => {
    expect(capturedStartPrice(keys, start, now, store)).toBe(expected);
  });
});

describe('upDownCents', () => {
  const market = { outcomes: ['Down', 'Up'], outcomePrices: ['0.3', '0.7'] };
  it.each([
    ['the mid within a 0.10 spread', { bid: 0.55, ask: 0.6, last: 0.9 }, { up: 58, down: 42 }],
    ['the last price on a wide spread', { bid: 0.3, ask: 0.6, last: 0.41 }, { up: 41, down: 59 }],
    ['the mid on a wide spread without a last price', { bid: 0.3, ask: 0.6, last: null }, { up: 45, down: 55 }],
    ['the last price without a bid', { bid: null, ask: 0.6, last: 0.52 }, { up: 52, down: 48 }],
    ['a crossed book falls to the last price', { bid: 0.7, ask: 0.6, last: 0.66 }, { up: 66, down: 34 }],
    ['no quote: the market\'s own "Up" price', undefined, { up: 70, down: 30 }],
  ] as const)('%s', (_name, quote, expected) => {
    expect(upDownCents(quote, market)).toEqual(expected);
  });

  it('knows nothing without a quote or an outcome price', () => {
    expect(upDownCents(undefined, { outcomes: ['Up', 'Down'] })).toBeNull();
  });
});

describe('readOpenPrice', () => {
  it('asks with the event span and averaging, leaving empty parameters out', async () => {
    const urls: string[] = [];
    const request = (url: string) => {
      urls.push(url);
      return Promise.resolve({ status: 200, data: { openPrice: 97_123.5 } } as RestResult);
    };
    const q = {
      symbol: 'BTC',
      eventStartTime: '2026-12-01T15:00:00.000Z',
      endDate: '2026-12-01T15:15:00.000Z',
      variant: 'fifteen',
    };
    expect(await readOpenPrice(request, 'https://site.test/', { ...q, lookbackSeconds: 60 })).toBe(97_123.5);
    expect(await readOpenPrice(request, 'https://site.test', { ...q, variant: '', lookbackSeconds: null })).toBe(
      97_123.5,
    );
    const [averaged, plain] = urls.map((u) => new URL(u));
    expect(averaged?.pathname).toBe('/api/crypto/crypto-price');
    expect(Object.fromEntries(averaged!.searchParams)).toEqual({
      ...q,
      twapEnabled: 'true',
      twapLookbackSeconds: '60',
    });
    expect(plain?.searchParams.has('variant')).toBe(false);
    expect(plain?.searchParams.has('twapEnabled')).toBe(false);
  });

  it('fails on another status and has no price for a zero', async () => {
    const q = { symbol: 'BTC', eventStartTime: 'a', endDate: 'b', variant: 'v', lookbackSeconds: null };
    const answer = (status: number, data: unknown) => () => Promise.resolve({ status, data } as RestResult);
    await expect(readOpenPrice(answer(503, null), 'https://s', q)).rejects.toThrow('crypto-price 503');
    expect(await readOpenPrice(answer(200, { openPrice: 0 }), 'https://s', q)).toBeNull();
  });
});

describe('fetchOpenPrices', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    expect(vi.getTimerCount()).toBe(0);
    vi.useRealTimers();
  });

  const timers = {
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
    now: () => Date.now(),
  };

  function board(coinId: CoinId, windowId: WindowId, minutesIn: number, event: object = {}) {
    const bounds = windowBounds(windowId, Date.UTC(2026, 11, 2, 15, 30));
    vi.setSystemTime(bounds.start + minutesIn * 60_000);
    return rowsOf(windowId, { [coinId]: { ...upDownEvent(coinId, windowId, bounds, { twap: null }), ...event } });
  }

  it('fetches the open price of a board opened 3 minutes in, retrying 10 s apart at most 8 times', async () => {
    const rows = board('btc', '15m', 3);
    expect(capturedStartPrice(rows[0]!.keys, rows[0]!.span.start, Date.now(), createPriceStore())).toBeNull();
    let calls = 0;
    const request = () => {
      calls += 1;
      return Promise.resolve({
        status: calls < 3 ? 503 : 200,
        data: { openPrice: calls < 5 ? 0 : 97_500 },
      } as RestResult);
    };
    const redraw = vi.fn();
    const prices = createOpenPrices(() => Date.now());
    const stop = fetchOpenPrices(rows, '15m', { request, site: 'https://s', timers, prices, redraw });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls).toBe(5);
    expect(redraw).toHaveBeenCalledTimes(1);
    expect(prices.price(rows[0]!.slug)).toBe(97_500);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toBe(5);
    stop();
  });

  it('gives up after 8 attempts', async () => {
    const rows = board('eth', '15m', 4);
    let calls = 0;
    const request = () => {
      calls += 1;
      return Promise.reject(new Error('down'));
    };
    const prices = createOpenPrices(() => Date.now());
    const stop = fetchOpenPrices(rows, '15m', { request, site: 'https://s', timers, prices, redraw: vi.fn() });
    await vi.advanceTimersByTimeAsync(200_000);
    expect(calls).toBe(8);
    stop();
  });

  it('gives back an attempt still in flight when the board goes, and skips a published price', async () => {
    const rows = board('hype', '1h', 5);
    const published = board('btc', '1h', 5, { eventMetadata: { priceToBeat: 97_000 } });
    const urls: string[] = [];
    const request = (url: string) => {
      urls.push(url);
      return new Promise<RestResult>(() => undefined);
    };
    const prices = createOpenPrices(() => Date.now());
    const stop = fetchOpenPrices([...rows, ...published], '1h', {
      request,
      site: 'https://s',
      timers,
      prices,
      redraw: vi.fn(),
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(urls).toHaveLength(1);
    expect(new URL(urls[0]!).searchParams.get('symbol')).toBe('HYPE');
    expect(new URL(urls[0]!).searchParams.get('variant')).toBe('hourly');
    stop();
    expect(prices.record(rows[0]!.slug, rows[0]!.span.end)).toMatchObject({ attempts: 0, busy: false });
    // The page's own records stay untouched by these boards.
    expect(openPrices.price(rows[0]!.slug)).toBeNull();
  });
});
