import { describe, expect, it } from 'vitest';

import { cancelLabel, feeHover, pillPriceText, showsSettlingMark } from './pill-text';

describe('pill price text', () => {
  it.each([
    ['an on-cent price in cents', 0.5, 'cents', '50¢'],
    ['an off-cent price in cents keeps its digits', 0.505, 'cents', '50.5¢'],
    ['an off-cent price in percentages', 0.505, 'percentage', '50.5%'],
    ['a price in odds', 0.5, 'impliedOdds', '2.00'],
  ])('%s', (_, price, type, text) => {
    expect(pillPriceText(price, type)).toBe(text);
  });

  it('judges on-cent by the first order’s display price and keeps on-cent prices in [1¢, 99¢]', () => {
    expect(pillPriceText(0.995, 'cents', { _displayPrice: 0.99 })).toBe('99¢');
    expect(pillPriceText(0.004, 'cents', { _displayPrice: 0.01 })).toBe('1¢');
  });
});

describe('the matched fee on hover', () => {
  it.each([
    [0.0004, 2, null],
    [0.0005, 2, { base: 2, fee: '0.001' }],
    [0.0123, 1.5, { base: 1.5, fee: '0.012' }],
    [undefined, 1, null],
  ])('fee %s over base %s', (fee, base, hover) => {
    expect(feeHover(fee, base)).toEqual(hover);
  });
});

describe('pill labels and marks', () => {
  it.each([
    [1, 'runner.cancelOrder'],
    [3, 'runner.cancelOrdersCount'],
  ])('%i orders cancel with %s', (count, key) => {
    expect(cancelLabel(count)).toEqual({ key, count });
  });

  it('shows the settling mark for at most 90 s after the fill was first seen', () => {
    expect(showsSettlingMark(true, 0, 90_000)).toBe(true);
    expect(showsSettlingMark(true, 0, 90_001)).toBe(false);
    expect(showsSettlingMark(false, 0, 1)).toBe(false);
  });
});
