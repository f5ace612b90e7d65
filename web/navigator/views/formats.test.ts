import { describe, expect, it } from 'vitest';

import {
  decimalOdds,
  eventStatus,
  favouriteIndex,
  formatDuration,
  formatVolume,
  ODDS_GREEN,
  ODDS_RED,
  ODDS_WHITE,
  ODDS_YELLOW,
  priceColour,
} from './formats';

const NOW = Date.UTC(2026, 11, 14, 12, 0, 0);
const MIN = 60_000;
const HOUR = 60 * MIN;
const iso = (ms: number) => new Date(ms).toISOString();

describe('odds and amounts', () => {
  it.each([
    [0.005, '200'],
    [0.5, '2.00'],
    [0.011, '90.91'],
    [1, '—'],
    [0, '—'],
    [Number.NaN, '—'],
    ['0.5', '—'],
  ])('decimalOdds(%s) is %s', (price, text) => {
    expect(decimalOdds(price)).toBe(text);
  });

  it.each([
    [0.5, ODDS_GREEN],
    [0.25, ODDS_YELLOW],
    [0.2, ODDS_RED],
    [0, ODDS_WHITE],
    [Number.NaN, ODDS_WHITE],
  ])('priceColour(%s) is %s', (price, colour) => {
    expect(priceColour(price)).toBe(colour);
  });

  it.each([
    [999.6, '$1000'],
    [1_500_000, '$1.5M'],
    [12_345, '$12K'],
    [2_500_000_000, '$2.5B'],
    [-3, '$0'],
    [Number.NaN, '$0'],
  ])('formatVolume(%s) is %s', (amount, text) => {
    expect(formatVolume(amount)).toBe(text);
  });

  it.each([
    [59_000, '<1m'],
    [-5 * MIN, '<1m'],
    [59 * MIN, '59m'],
    [2 * HOUR, '2h'],
    [23 * HOUR + 59 * MIN, '23h 59m'],
  ])('formatDuration(%s) is %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it('picks the highest finite price, the first on ties, -1 without one', () => {
    expect(favouriteIndex([0.2, 0.5, 0.5])).toBe(1);
    expect(favouriteIndex([Number.NaN, 'x', 0.1])).toBe(2);
    expect(favouriteIndex([])).toBe(-1);
  });
});

describe('eventStatus', () => {
  it.each([
    ['live with a score line', { live: true, score: '1-0', period: '1H', elapsed: '31' }, 'live', /1-0/],
    ['live without a score', { live: true }, 'live', /^Live$/],
    ['starting in 23 h 59 min', { gameStartTime: iso(NOW + 23 * HOUR + 59 * MIN) }, 'soon', /^in 23h 59m$/],
    ['starting in 25 h', { gameStartTime: iso(NOW + 25 * HOUR) }, 'other', /^Dec 15, 2026$/],
    ['a match that started an hour ago', { title: 'A vs B', gameStartTime: iso(NOW - HOUR) }, 'live', /^Live$/],
    [
      'a future ending in 3 h',
      { startDate: iso(NOW - HOUR), gameStartTime: iso(NOW - HOUR), endDate: iso(NOW + 3 * HOUR) },
      'other',
      /^Ends in 3h$/,
    ],
    ['ended 2 h ago', { endDate: iso(NOW - 2 * HOUR) }, 'other', /^Ended 2h ago$/],
    ['nothing known', {}, 'other', /^$/],
  ])('%s', (_name, event, role, text) => {
    const status = eventStatus(event, NOW);
    expect(status.role).toBe(role);
    expect(status.text).toMatch(text);
  });
});
