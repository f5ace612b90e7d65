import { describe, expect, it } from 'vitest';
import { finite } from './values';

describe('finite', () => {
  it.each([
    ['0.45', 0.45],
    [' 7 ', 7],
    ['1e-3', 0.001],
    ['0', 0],
    ['0.41000000000000003', 0.41000000000000003],
    ['', undefined],
    ['   ', undefined],
    ['x', undefined],
    ['Infinity', undefined],
    [Number.NaN, undefined],
    [null, undefined],
  ])('reads %j as %j, the second time too', (value, expected) => {
    // Numeric texts are remembered: a second reading must give the same answer.
    expect(finite(value)).toBe(expected);
    expect(finite(value)).toBe(expected);
  });
});
