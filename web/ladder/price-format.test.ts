import { describe, expect, it } from 'vitest';
import type { Odds } from '../money/units';
import {
  americanOdds,
  displayCacheKeys,
  displayOdds,
  displayOddsWithType,
  fractionedOdds,
  percentageOdds,
} from './price-format';

describe('displayOddsWithType for probabilities', () => {
  const cases: Array<
    [unknown, string, number | undefined, { view?: string; maxSigFigs?: boolean }, string | undefined]
  > = [
    [0.5, 'probability', 0.01, {}, '0.5'],
    ['0.50', 'probability', 0.01, {}, '0.5'],
    [0.523, 'probability', 0.001, {}, '0.523'],
    [0.523, 'percentage', 0.01, {}, '52.3%'],
    [0.52, 'percentage', 0.01, {}, '52%'],
    [0.5235, 'percentage', 0.01, {}, '52.35%'],
    [0.523, 'cents', 0.01, {}, '52.3¢'],
    [0.5, 'impliedOdds', 0.01, {}, '2.00'],
    [0.52, 'decimal', 0.01, {}, '1.92'],
    [0.007, '', 0.01, {}, '142.86'],
    [0.007, 'decimal', 0.01, { maxSigFigs: true }, '142.8'],
    [0.001, 'impliedOdds', 0.001, {}, '1000.00'],
    [0.001, 'impliedOdds', 0.001, { maxSigFigs: true }, '1000'],
    [0.5, 'impliedOdds', 0.01, { maxSigFigs: true }, '2'],
    [0.965, 'impliedOdds', 0.001, { view: 'standard' }, '1.036'],
    [0.965, 'impliedOdds', 0.01, { view: 'standard' }, '1.04'],
    [0.97, 'impliedOdds', 0.001, { view: 'standard' }, '1.03'],
    [0.97, 'impliedOdds', 0.001, { view: 'fullRange' }, '1.031'],
    [0.97, 'impliedOdds', 0.001, { view: 'fullRange', maxSigFigs: true }, '1.030'],
    [0.999, 'impliedOdds', 0.01, {}, '1.001'],
    [0.5, 'decimalPercentage', 0.01, {}, '2.00 (50%)'],
    [0.5, 'american', 0.01, {}, '0.5'],
    [0.5, 'fractional', 0.01, {}, '0.5'],
  ];
  it.each(cases)('%j as %s (grid %s, %j) is %s', (price, type, grid, options, text) => {
    expect(displayOddsWithType(price, type, grid, options)).toBe(text);
  });
});

describe('displayOddsWithType for decimal odds', () => {
  const cases: Array<[unknown, string, string | undefined]> = [
    [1.5, 'american', '-200'],
    [1.91, 'american', '-109.9'],
    [2.5, 'american', '150'],
    [1.01, 'american', '-10000'],
    [1.915, 'american', '-109.3'],
    [3.35, 'fractional', '47/20'],
    [1.33, 'fractional', '33/100'],
    [1000, 'fractional', '999/1'],
    [3.333, 'fractional', '2333/1000'],
    [150, 'decimal', '150'],
    [4.5, 'impliedOdds', '4.5'],
    [12.25, 'decimal', '12.3'],
    [2, 'percentage', '50.00%'],
    [1000, 'percentage', '0.10%'],
    [3, 'cents', '33¢'],
    [2, 'decimalPercentage', '2.00 (50.00%)'],
    [1, 'decimal', undefined],
    [1, 'percentage', undefined],
    [1, 'cents', undefined],
    [1, 'american', undefined],
    [1, 'fractional', undefined],
    [1, 'decimalPercentage', undefined],
    [1005, 'decimal', undefined],
    [2, 'probability', '2'],
    ['abc', 'decimal', undefined],
    [Number.POSITIVE_INFINITY, 'percentage', undefined],
  ];
  it.each(cases)('%j as %s is %s', (price, type, text) => {
    expect(displayOddsWithType(price, type, 0.01)).toBe(text);
  });

  it('precomputes the ladder texts once', () => {
    expect(displayOdds.get(2 as Odds)).toEqual({
      american: '100',
      percentage: '50.00%',
      fractional: '1/1',
      decimal: '2.00',
    });
    expect([americanOdds[0], percentageOdds[349], fractionedOdds[0]]).toEqual(['-10000', '0.10%', '1/100']);
  });
});

describe('display cache', () => {
  it('drops its oldest entry when full and keeps answering correctly', () => {
    const first = 0.123456789;
    expect(displayOddsWithType(first, 'probability', 0.01)).toBe('0.1235');
    const firstKey = displayCacheKeys().find((k) => k.startsWith(`${first}|`));
    for (let i = 0; i < 5000; i++) displayOddsWithType(2 + i / 1e5, 'cents', 0.01);
    const keys = displayCacheKeys();
    expect(keys).toHaveLength(5000);
    expect(keys).not.toContain(firstKey);
    expect(displayOddsWithType(first, 'probability', 0.01)).toBe('0.1235');
  });
});
