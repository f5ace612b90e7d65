// The calendar and format tables of the crypto catalogue. They run twice, in
// New York and in a zone half an hour off the hour (catalogue.test.ts and
// catalogue.kolkata.test.ts): a New York calendar checked only in New York
// time hides every slip to the machine's own zone.
import { describe, expect, it } from 'vitest';

import {
  coinById,
  cryptoCoins,
  cryptoWindow,
  forcedMarketName,
  formatCents,
  formatCountdown,
  formatLivePrice,
  formatLongCountdown,
  formatTargetLevel,
  isCryptoPeriod,
  nextWindowBounds,
  nyClock,
  nyClockWithDate,
  nyInstant,
  nyParts,
  periodBannerTitle,
  periodBounds,
  periodKind,
  pillShade,
  pillTextIsWhite,
  priceChange,
  searchCoins,
  targetSlugs,
  upDownSlug,
  windowBannerKey,
  windowBounds,
  windowLabelKey,
  windowRange,
  type CryptoCoin,
} from './catalogue';

const at = (iso: string): number => Date.parse(iso);
const HOUR = 3_600_000;
const coin = (id: string): CryptoCoin => {
  const found = coinById(id);
  if (!found) throw new Error(`no coin ${id}`);
  return found;
};
const iso = (b: { start: number; end: number }) => ({
  start: new Date(b.start).toISOString(),
  end: new Date(b.end).toISOString(),
});
const t = (key: string, values?: Record<string, unknown>): string =>
  key === 'crypto.banner.w1' ? `Weekly · ${String(values?.range)}` : key;

export function catalogueCases(): void {
  describe('coins and series', () => {
    it('lists the coins in board order with their feed keys', () => {
      expect(cryptoCoins.map((c) => c.id)).toEqual(['btc', 'eth', 'sol', 'xrp', 'hype', 'bnb', 'doge', 'zec']);
      expect(cryptoCoins.map((c) => c.exchange)).toEqual([
        'btcusdt',
        'ethusdt',
        'solusdt',
        'xrpusdt',
        null,
        'bnbusdt',
        'dogeusdt',
        null,
      ]);
      expect(coin('doge').oracle).toBe('doge/usd');
    });

    it.each([
      ['sol', '1h', 'solana-up-or-down-hourly'],
      ['sol', '1d', 'solana-up-or-down-daily'],
      ['sol', '5m', 'sol-up-or-down-5m'],
      ['doge', '1h', 'doge-up-or-down-hourly'],
      ['doge', '1d', 'dogecoin-up-or-down-daily'],
      ['btc', '4h', 'btc-up-or-down-4h'],
      ['zec', '15m', 'zec-up-or-down-15m'],
      ['zec', '1h', undefined],
      ['zec', '1d', undefined],
    ] as const)('up/down series of %s %s', (id, window, wanted) => {
      expect(coin(id).series[window]).toBe(wanted);
    });

    it.each([
      ['btc', '1y', 'bitcoin-hit-price-monthly'],
      ['hype', '1w', undefined],
      ['bnb', '1w', undefined],
      ['doge', '1w', undefined],
      ['doge', '1mo', 'dogecoin-hit-price-monthly'],
      ['zec', '1mo', undefined],
      ['zec', '1y', ''],
    ] as const)('target series of %s %s', (id, period, wanted) => {
      expect(coin(id).targetSeries[period]).toBe(wanted);
    });

    it('reads an unknown window as 15 minutes and an unknown period as weekly', () => {
      expect(cryptoWindow('2m').id).toBe('15m');
      expect(cryptoWindow(undefined).seconds).toBe(900);
      expect(periodKind('2w')).toBe('weekly');
      expect([isCryptoPeriod('1mo'), isCryptoPeriod('1d')]).toEqual([true, false]);
    });
  });

  describe('New York time', () => {
    it.each([
      ['winter', '2026-01-15T17:30:45.900Z', { year: 2026, month: 1, day: 15, hour: 12, minute: 30, second: 45 }],
      ['summer', '2026-07-04T04:00:00Z', { year: 2026, month: 7, day: 4, hour: 0, minute: 0, second: 0 }],
      [
        'midnight of a new year',
        '2026-01-01T05:00:00Z',
        { year: 2026, month: 1, day: 1, hour: 0, minute: 0, second: 0 },
      ],
    ])('parts in %s', (_, when, wanted) => {
      expect(nyParts(at(when))).toEqual(wanted);
    });

    it.each([
      ['winter noon', [2026, 1, 15, 12], '2026-01-15T17:00:00.000Z'],
      ['summer noon', [2026, 7, 15, 12], '2026-07-15T16:00:00.000Z'],
      ['the day the clocks go forward, at midnight', [2026, 3, 8, 0], '2026-03-08T05:00:00.000Z'],
      ['the day the clocks go forward, at noon', [2026, 3, 8, 12], '2026-03-08T16:00:00.000Z'],
      ['the day the clocks go back, at midnight', [2026, 11, 1, 0], '2026-11-01T04:00:00.000Z'],
      ['the day the clocks go back, at noon', [2026, 11, 1, 12], '2026-11-01T17:00:00.000Z'],
    ] as const)('wall time to instant: %s', (_, [y, m, d, h], wanted) => {
      expect(new Date(nyInstant(y, m, d, h)).toISOString()).toBe(wanted);
    });
  });

  describe('window bounds', () => {
    it.each([
      [
        '11:59:59 is still yesterday noon to today noon',
        '2026-03-10T15:59:59Z',
        '2026-03-09T16:00:00.000Z',
        '2026-03-10T16:00:00.000Z',
      ],
      ['12:00:00 starts today noon', '2026-03-10T16:00:00Z', '2026-03-10T16:00:00.000Z', '2026-03-11T16:00:00.000Z'],
      [
        'the 23-hour day of the spring change',
        '2026-03-08T10:00:00Z',
        '2026-03-07T17:00:00.000Z',
        '2026-03-08T16:00:00.000Z',
      ],
      [
        'the 25-hour day of the autumn change',
        '2026-11-01T08:00:00Z',
        '2026-10-31T16:00:00.000Z',
        '2026-11-01T17:00:00.000Z',
      ],
      [
        'late evening, already the next day in UTC',
        '2026-01-15T04:30:00Z',
        '2026-01-14T17:00:00.000Z',
        '2026-01-15T17:00:00.000Z',
      ],
    ])('daily: %s', (_, now, start, end) => {
      expect(iso(windowBounds('1d', at(now)))).toEqual({ start, end });
    });

    it.each([
      ['5m', '2026-03-07T19:07:30Z', '2026-03-07T19:05:00.000Z', '2026-03-07T19:10:00.000Z'],
      ['15m', '2026-03-07T19:14:59.999Z', '2026-03-07T19:00:00.000Z', '2026-03-07T19:15:00.000Z'],
      ['1h', '2026-03-07T19:59:00Z', '2026-03-07T19:00:00.000Z', '2026-03-07T20:00:00.000Z'],
      ['4h', '2026-03-07T23:59:00Z', '2026-03-07T20:00:00.000Z', '2026-03-08T00:00:00.000Z'],
    ])('%s windows are whole multiples since the epoch', (id, now, start, end) => {
      expect(iso(windowBounds(id, at(now)))).toEqual({ start, end });
    });

    it('the next window is the one that contains the current end', () => {
      const daily = windowBounds('1d', at('2026-03-07T18:00:00Z'));
      expect(iso(nextWindowBounds('1d', daily))).toEqual({
        start: '2026-03-08T16:00:00.000Z',
        end: '2026-03-09T16:00:00.000Z',
      });
      const quarter = windowBounds('15m', at('2026-03-07T19:14:00Z'));
      expect(nextWindowBounds('15m', quarter).start).toBe(quarter.end);
    });
  });

  describe('period bounds', () => {
    it.each([
      ['a week across New Year', '1w', '2026-01-01T12:00:00Z', '2025-12-29T05:00:00.000Z', '2026-01-05T05:00:00.000Z'],
      [
        'Sunday night is the week of the Monday before',
        '1w',
        '2026-01-05T04:59:59Z',
        '2025-12-29T05:00:00.000Z',
        '2026-01-05T05:00:00.000Z',
      ],
      [
        'Monday 00:00 starts a week',
        '1w',
        '2026-01-05T05:00:00Z',
        '2026-01-05T05:00:00.000Z',
        '2026-01-12T05:00:00.000Z',
      ],
      [
        'a week over the spring change',
        '1w',
        '2026-03-08T12:00:00Z',
        '2026-03-02T05:00:00.000Z',
        '2026-03-09T04:00:00.000Z',
      ],
      [
        'the last evening of March',
        '1mo',
        '2026-04-01T03:30:00Z',
        '2026-03-01T05:00:00.000Z',
        '2026-04-01T04:00:00.000Z',
      ],
      [
        'December into the next year',
        '1mo',
        '2026-12-15T12:00:00Z',
        '2026-12-01T05:00:00.000Z',
        '2027-01-01T05:00:00.000Z',
      ],
      [
        'New Year’s Eve in New York',
        '1y',
        '2027-01-01T04:00:00Z',
        '2026-01-01T05:00:00.000Z',
        '2027-01-01T05:00:00.000Z',
      ],
    ])('%s', (_, id, now, start, end) => {
      expect(iso(periodBounds(id, at(now)))).toEqual({ start, end });
    });
  });

  describe('slugs', () => {
    it.each([
      ['btc', '15m', '2026-01-01T00:05:00Z', 'btc-updown-15m-1767225600'],
      ['zec', '4h', '2026-01-01T03:00:00Z', 'zec-updown-4h-1767225600'],
      ['btc', '1h', '2026-03-07T19:30:00Z', 'bitcoin-up-or-down-march-7-2026-2pm-et'],
      ['btc', '1h', '2026-03-07T05:10:00Z', 'bitcoin-up-or-down-march-7-2026-12am-et'],
      ['eth', '1h', '2026-03-07T17:10:00Z', 'ethereum-up-or-down-march-7-2026-12pm-et'],
      ['sol', '1h', '2026-07-04T15:59:00Z', 'solana-up-or-down-july-4-2026-11am-et'],
      ['btc', '1d', '2026-03-10T15:59:59Z', 'bitcoin-up-or-down-on-march-10-2026'],
      ['doge', '1d', '2026-03-10T16:00:00Z', 'dogecoin-up-or-down-on-march-11-2026'],
      ['zec', '1h', '2026-03-07T19:30:00Z', null],
      ['zec', '1d', '2026-03-07T19:30:00Z', null],
    ])('up/down: %s %s at %s', (id, window, now, wanted) => {
      expect(upDownSlug(coin(id), window, windowBounds(window, at(now)))).toBe(wanted);
    });

    it.each([
      [
        'btc',
        '1w',
        '2026-01-01T12:00:00Z',
        [
          'what-price-will-bitcoin-hit-december-29-january-4-2025',
          'what-price-will-bitcoin-hit-december-29-january-4-2026',
        ],
      ],
      ['eth', '1w', '2026-03-04T12:00:00Z', ['what-price-will-ethereum-hit-march-2-8-2026']],
      ['xrp', '1w', '2026-04-01T12:00:00Z', ['what-price-will-xrp-hit-march-30-april-5-2026']],
      ['hype', '1w', '2026-04-01T12:00:00Z', []],
      ['hype', '1mo', '2026-04-01T03:30:00Z', ['what-price-will-hyperliquid-hit-in-march-2026']],
      ['zec', '1mo', '2026-04-01T12:00:00Z', []],
      ['zec', '1y', '2027-01-01T04:00:00Z', ['what-price-will-zcash-hit-before-2027']],
      ['btc', '1y', '2026-06-01T12:00:00Z', ['what-price-will-bitcoin-hit-before-2027']],
    ])('targets: %s %s at %s', (id, period, now, wanted) => {
      expect(targetSlugs(coin(id), period, periodBounds(period, at(now)))).toEqual(wanted);
    });
  });

  describe('labels', () => {
    it.each([
      ['5m', 'crypto.window.m5', 'crypto.banner.m5'],
      ['4h', 'crypto.window.h4', 'crypto.banner.h4'],
      ['1d', 'crypto.window.d1', 'crypto.banner.d1'],
      ['1mo', 'crypto.window.mo1', 'crypto.banner.d1'],
      ['what', 'crypto.window.d1', 'crypto.banner.d1'],
    ])('%s', (id, label, banner) => {
      expect([windowLabelKey(id), windowBannerKey(id)]).toEqual([label, banner]);
    });

    it.each([
      ['1w', '2026-03-04T12:00:00Z', 'Weekly · Mar 2 – 8'],
      ['1w', '2026-04-01T12:00:00Z', 'Weekly · Mar 30 – Apr 5'],
      ['1w', '2026-01-01T12:00:00Z', 'Weekly · Dec 29 – Jan 4'],
      ['1mo', '2026-11-15T12:00:00Z', 'November'],
      ['1y', '2027-01-01T04:00:00Z', '2026'],
    ])('banner of %s at %s', (id, now, wanted) => {
      expect(periodBannerTitle(id, periodBounds(id, at(now)), t)).toBe(wanted);
    });

    it.each([
      ['15m', '2026-03-07T19:05:00Z', '2:00 – 2:15 PM ET'],
      ['15m', '2026-03-07T16:50:00Z', '11:45 AM – 12:00 PM ET'],
      ['1h', '2026-03-07T05:30:00Z', '12:00 – 1:00 AM ET'],
      ['1d', '2026-03-10T12:00:00Z', 'Mar 9, 12:00 PM – Mar 10, 12:00 PM ET'],
    ])('range of %s at %s', (id, now, wanted) => {
      expect(windowRange(id, windowBounds(id, at(now)))).toBe(wanted);
    });

    it('writes New York clocks and the forced market name', () => {
      expect(nyClock(at('2026-03-07T19:05:00Z'))).toBe('2:05 PM');
      expect(nyClock(at('2026-07-07T04:05:00Z'))).toBe('12:05 AM');
      expect(nyClockWithDate(at('2026-03-07T19:05:00Z'))).toBe('Mar 7, 2:05 PM');
      expect(forcedMarketName(coin('btc'), '15m')).toBe('Bitcoin Up or Down - 15min');
      expect(forcedMarketName(coin('eth'), '1d')).toBe('Ethereum Up or Down - Daily');
    });
  });

  describe('number formats', () => {
    it.each([
      [97_234.5, '$97,234.50'],
      [100, '$100.00'],
      [12.5, '$12.500'],
      [2.481, '$2.4810'],
      [0.123456, '$0.12346'],
      [Number.NaN, '—'],
      [Number.POSITIVE_INFINITY, '—'],
      [undefined, '—'],
    ])('live price %s', (value, wanted) => {
      expect(formatLivePrice(value)).toBe(wanted);
    });

    it.each([
      [150_000, '$150,000'],
      [10, '$10'],
      [2.5, '$2.50'],
      [0.123456, '$0.1235'],
      [null, '—'],
    ])('target level %s', (value, wanted) => {
      expect(formatTargetLevel(value)).toBe(wanted);
    });

    it.each([
      [0.57, '57¢'],
      [0, '0¢'],
      [1, '100¢'],
      [1.2, '—'],
      [-0.1, '—'],
      ['0.5', '—'],
    ])('cents %s', (value, wanted) => {
      expect(formatCents(value)).toBe(wanted);
    });

    it.each([
      [101, 100, { text: '+1.00%', direction: 'up' }],
      [100, 100, { text: '+0.00%', direction: 'up' }],
      [99, 100, { text: '−1.00%', direction: 'down' }],
      [1, 0, null],
      [Number.NaN, 100, null],
      [100, undefined, null],
    ])('change of %s against %s', (live, base, wanted) => {
      expect(priceChange(live, base)).toEqual(wanted);
    });

    it.each([
      [(3600 + 5 * 60 + 9) * 1000, '1:05:09', '1h 5m'],
      [247_000, '4:07', '4:07'],
      [246_001, '4:07', '4:07'],
      [-5_000, '0:00', '0:00'],
      [((3 * 24 + 4) * 3600 + 59) * 1000, '76:00:59', '3d 4h'],
      [(5 * 3600 + 12 * 60) * 1000, '5:12:00', '5h 12m'],
    ])('countdown of %s ms', (ms, short, long) => {
      expect([formatCountdown(ms), formatLongCountdown(ms)]).toEqual([short, long]);
    });

    it.each([
      [0.5, 0.08, false],
      [1, 0.63, true],
      [0.3, 0.08, false],
      [0.9, 0.52, true],
      [Number.NaN, 0.08, false],
      ['0.9', 0.08, false],
    ])('pill shade of %s', (p, shade, white) => {
      expect(pillShade(p)).toBe(shade);
      expect(pillTextIsWhite(pillShade(p))).toBe(white);
    });

    it('white text starts at a shade of 0.35', () => {
      expect([pillTextIsWhite(0.34), pillTextIsWhite(0.35)]).toEqual([false, true]);
    });
  });

  describe('coin search', () => {
    it.each([
      ['', ['btc', 'eth', 'sol', 'xrp', 'hype', 'bnb', 'doge', 'zec']],
      ['  BTC ', ['btc']],
      ['coin', ['btc', 'doge']],
      ['ca', ['zec']],
      ['dogecoin', ['doge']],
      ['zz', []],
    ])('"%s"', (query, wanted) => {
      expect(searchCoins(query).map((c) => c.id)).toEqual(wanted);
    });
  });

  it('hourly windows of the day read 12 at midnight and noon only', () => {
    const hours = Array.from({ length: 24 }, (_, h) =>
      upDownSlug(coin('btc'), '1h', windowBounds('1h', at('2026-07-04T04:00:00Z') + h * HOUR))
        ?.split('-')
        .at(-2),
    );
    expect(hours.filter((h) => h?.startsWith('12'))).toEqual(['12am', '12pm']);
  });
}
