import { describe, expect, it } from 'vitest';
import { parseMicroAmount, parseShareAmount } from './balance-amounts';

describe('exchange amounts', () => {
  it.each<[unknown, number | null]>([
    ['5000000', 5],
    ['500000', 0.5],
    ['0', 0],
    ['1', 0.000001],
    ['-1500000', -1.5],
    ['123456789', 123.456789],
    ['5.25', 5.25],
    ['-0.5', -0.5],
    [' 7000000 ', 7],
    [12.5, 12.5],
    ['1e3', 1000],
    ['abc', null],
    ['', null],
    [null, null],
    [Number.NaN, null],
  ])('%j reads as %j in both parsers', (raw, expected) => {
    expect(parseMicroAmount(raw)).toBe(expected);
    expect(parseShareAmount(raw)).toBe(expected);
  });
});
