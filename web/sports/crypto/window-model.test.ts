import { describe, expect, it } from 'vitest';

import { coinById } from '../../navigator/crypto/catalogue';
import {
  addChartSample,
  chartGeometry,
  createResultCache,
  cryptoWindowResult,
  nextSettleRead,
  previousWindows,
  priceVsTarget,
  type ChartSample,
} from './window-model';
import { parseCryptoWindowSlug } from './window-slug';

const utc = (iso: string) => Date.parse(iso);

describe('parseCryptoWindowSlug', () => {
  it.each([
    // epoch windows: on the grid, in any case and with spaces around
    ['btc-updown-15m-1781622000', 'btc', '15m', '2026-06-16T15:00:00Z', '2026-06-16T15:15:00Z'],
    ['  ETH-UpDown-5m-1781622300 ', 'eth', '5m', '2026-06-16T15:05:00Z', '2026-06-16T15:10:00Z'],
    // hourly: New York's hour in summer (UTC-4) and winter (UTC-5)
    ['bitcoin-up-or-down-july-4-2026-3pm-et', 'btc', '1h', '2026-07-04T19:00:00Z', '2026-07-04T20:00:00Z'],
    ['solana-up-or-down-january-15-2026-12am-et', 'sol', '1h', '2026-01-15T05:00:00Z', '2026-01-15T06:00:00Z'],
    ['xrp-up-or-down-january-15-2026-12pm-et', 'xrp', '1h', '2026-01-15T17:00:00Z', '2026-01-15T18:00:00Z'],
    // daily: noon to noon New York time, ending on the date; one across the spring change is 23 hours
    ['bitcoin-up-or-down-on-july-4-2026', 'btc', '1d', '2026-07-03T16:00:00Z', '2026-07-04T16:00:00Z'],
    ['dogecoin-up-or-down-on-january-15-2026', 'doge', '1d', '2026-01-14T17:00:00Z', '2026-01-15T17:00:00Z'],
    ['ethereum-up-or-down-on-march-8-2026', 'eth', '1d', '2026-03-07T17:00:00Z', '2026-03-08T16:00:00Z'],
  ])('%s names %s %s', (slug, coin, windowId, start, end) => {
    const parsed = parseCryptoWindowSlug(slug);
    expect(parsed?.coin.id).toBe(coin);
    expect(parsed?.windowId).toBe(windowId);
    expect(parsed?.bounds).toEqual({ start: utc(start), end: utc(end) });
  });

  it.each([
    ['btc-updown-15m-1781622060', 'a 15-minute start off the 900 s grid'],
    ['btc-updown-2m-1781622000', 'a window that is not listed'],
    ['btc-updown-1h-1781622000', 'the hourly window written as an epoch one'],
    ['zec-up-or-down-july-4-2026-3pm-et', 'a coin without hourly markets'],
    ['zcash-up-or-down-on-july-4-2026', 'a coin without daily markets'],
    ['bitcoin-up-or-down-july-4-2026-13pm-et', 'an hour past 12'],
    ['bitcoin-up-or-down-july-4-2026-0am-et', 'hour 0'],
    ['bitcoin-up-or-down-july-04-2026-3pm-et', 'a zero-padded day'],
    ['bitcoin-up-or-down-on-february-30-2026', 'a day the month lacks'],
    ['bitcoin-up-or-down-on-jul-4-2026', 'a short month name'],
    ['dog-updown-15m-1781622000', 'an unknown coin'],
    ['', 'nothing'],
  ])('%s gives no window (%s)', (slug) => {
    expect(parseCryptoWindowSlug(slug)).toBeNull();
  });
});

const closedEvent = (prices: unknown, outcomes: unknown = ['Up', 'Down'], where: 'event' | 'market' = 'event') => ({
  closed: where === 'event',
  markets: [{ outcomes: JSON.stringify(outcomes), outcomePrices: JSON.stringify(prices), closed: where === 'market' }],
});

describe('cryptoWindowResult', () => {
  it.each([
    [closedEvent(['1', '0']), 'up'],
    [closedEvent(['0', '1']), 'down'],
    [closedEvent(['1', '0'], ['Down', ' UP ']), 'down'],
    [closedEvent([0, 1], ['Down', 'Up'], 'market'), 'up'],
    [closedEvent(['0.5', '0.5']), null],
    [closedEvent(['1', '1']), null],
    [{ ...closedEvent(['1', '0']), closed: false, markets: [{ outcomePrices: '["1","0"]' }] }, null],
    [null, null],
  ])('%j reads %s', (event, result) => {
    expect(cryptoWindowResult(event)).toBe(result);
  });

  it('keeps 64 results, dropping the least recently written', () => {
    const cache = createResultCache();
    for (let i = 0; i < 64; i += 1) cache.set(`w${i}`, 'up');
    cache.set('w0', 'down');
    cache.set('w64', 'up');
    expect(cache.get('w0')).toBe('down');
    expect(cache.get('w1')).toBeUndefined();
    expect(cache.get('w64')).toBe('up');
  });
});

describe('previousWindows', () => {
  it('lists the 8 windows before, oldest first', () => {
    const start = utc('2026-06-16T15:00:00Z');
    const list = previousWindows(coinById('btc')!, '15m', { start, end: start + 900_000 });
    expect(list).toHaveLength(8);
    expect(list[0]).toEqual({ slug: `btc-updown-15m-${start / 1000 - 8 * 900}`, bounds: expect.any(Object) });
    expect(list[7]?.bounds).toEqual({ start: start - 900_000, end: start });
  });
});

describe('nextSettleRead', () => {
  it('reads 10 s after the end, every 10 s for two minutes, then every 30 s, and gives up past five minutes', () => {
    const end = 1_000_000;
    const reads: number[] = [];
    for (let at = nextSettleRead(end, null); at !== null; at = nextSettleRead(end, at)) reads.push((at - end) / 1000);
    expect(reads).toEqual([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 150, 180, 210, 240, 270, 300]);
  });

  it('never reads in the past: a panel opened late reads now, then on the slow beat, and not at all past five minutes', () => {
    const end = 1_000_000;
    const late = end + 200_000;
    expect(nextSettleRead(end, null, late)).toBe(late);
    expect(nextSettleRead(end, late, late)).toBe(late + 30_000);
    expect(nextSettleRead(end, null, end + 301_000)).toBeNull();
  });
});

describe('priceVsTarget', () => {
  it.each([
    [101_234.5, 100_000, '+$1,234.50 · +1.23%', 'up'],
    [100_000, 100_000, '+$0.00 · +0.00%', 'up'],
    [12.3456, 12.5, '−$0.154 · −1.24%', 'down'],
    [2.61234, 2.5, '+$0.1123 · +4.49%', 'up'],
    [0.123456, 0.125, '−$0.00154 · −1.24%', 'down'],
  ])('%d against %d reads %s', (price, target, text, direction) => {
    expect(priceVsTarget(price, target)).toEqual({ text, direction });
  });

  it.each([
    [NaN, 100],
    [100, 0],
    [100, -5],
    [Infinity, 100],
    [100, null],
  ])('%s against %s has no change', (price, target) => {
    expect(priceVsTarget(price, target)).toBeNull();
  });
});

describe('the chart series', () => {
  const bucket = 1_500;
  const add = (samples: readonly ChartSample[], t: number, price: number) =>
    addChartSample(samples, { t, price }, bucket);

  it('replaces a sample in the same bucket, ignores older or bad ones', () => {
    let s = add([], 3_000, 10);
    s = add(s, 4_000, 11); // same 1.5 s bucket as 3,000
    s = add(s, 4_000, 12); // not after the last
    s = add(s, 3_500, 12);
    s = add(s, 5_000, NaN);
    s = add(s, 5_000, -1);
    s = add(s, 4_600, 13); // the next bucket
    expect(s).toEqual([
      { t: 4_000, price: 11 },
      { t: 4_600, price: 13 },
    ]);
  });

  it('keeps 600 samples, the 601st dropping the oldest', () => {
    let s: readonly ChartSample[] = [];
    for (let i = 0; i < 601; i += 1) s = add(s, i * bucket, 100 + i);
    expect(s).toHaveLength(600);
    expect(s[0]).toEqual({ t: bucket, price: 101 });
    expect(s.at(-1)).toEqual({ t: 600 * bucket, price: 700 });
  });

  it('widens a flat series around its price, one decimal per coordinate', () => {
    const g = chartGeometry(
      [
        { t: 0, price: 50_000 },
        { t: 1_000, price: 50_000 },
      ],
      50_000,
      300,
    );
    expect(g?.min).toBeCloseTo(49_995, 6);
    expect(g?.max).toBeCloseTo(50_005, 6);
    // The price sits mid-height: top pad 22, inner height 62.
    expect(g?.line).toBe('M 6 53 L 248 53');
    expect(g?.targetY).toBe(53);
    expect(chartGeometry([{ t: 0, price: 1e-12 }], null)?.max).toBeCloseTo(1e-9 + 1e-12, 20);
  });

  it('spans the samples and the target, without NaN', () => {
    const g = chartGeometry(
      [
        { t: 0, price: 10 },
        { t: 3, price: 12 },
      ],
      11,
    );
    expect(g?.line).toBe('M 6 84 L 268 22');
    expect(g?.targetY).toBe(53);
    expect(g?.area).not.toContain('NaN');
    expect(chartGeometry([], 11)).toBeNull();
  });
});
