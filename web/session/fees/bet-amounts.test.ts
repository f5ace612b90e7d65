import { describe, expect, it } from 'vitest';
import { decodeLabelDots } from '../../shell/roles';
import {
  betAmounts,
  compareBy,
  convertCurrency,
  escapeLabelDots,
  round2,
  unescapeLabelDots,
  type BetAmountsInput,
} from './bet-amounts';

describe('betAmounts', () => {
  it.each<[string, BetAmountsInput, string, string]>([
    ['back stake at 0.4', { side: 'back', odd: 0.4, size: 10, betType: 'stake' }, '10.00', '15.00'],
    ['lay stake at 0.4 names the liability', { side: 'lay', odd: 0.4, size: 10, betType: 'stake' }, '15.00', '10.00'],
    [
      'lay liability at 0.4 names the stake',
      { side: 'lay', odd: 0.4, size: 10, betType: 'liability' },
      '10.00',
      '6.67',
    ],
    ['back profit at 0.4', { side: 'back', odd: 0.4, size: 15, betType: 'profit' }, '10.00', '15.00'],
    ['back exposure at 0.4 is a target', { side: 'back', odd: 0.4, size: 15, betType: 'exposure' }, '10.00', '15.00'],
    ['lay exposure at 0.4 is a stake', { side: 'lay', odd: 0.4, size: 15, betType: 'exposure' }, '15.00', '10.00'],
    ['back stake at odds 2.5', { side: 'back', odd: 2.5, size: 10, betType: 'stake' }, '10.00', '15.00'],
    ['back profit at odds 2.5', { side: 'back', odd: '2.5', size: '15', betType: 'profit' }, '10.00', '15.00'],
    ['lay liability at odds 2.5', { side: 'lay', odd: 2.5, size: 15, betType: 'liability' }, '10.00', '15.00'],
    ['lay stake at odds 2.5', { side: 'lay', odd: 2.5, size: 10, betType: 'stake' }, '10.00', '15.00'],
    ['exposure at odds 3 is a target', { side: 'lay', odd: 3, size: 10, betType: 'exposure' }, '5.00', '10.00'],
    ['profit at odds 1 has no finite stake', { side: 'back', odd: 1, size: 10, betType: 'profit' }, '0.00', '10.00'],
    ['odds below 1 give no negative stake', { side: 'back', odd: 0, size: 10, betType: 'profit' }, '0.00', '10.00'],
    ['a size that is not a number', { side: 'back', odd: 0.4, size: 'ten', betType: 'stake' }, '0.00', '0.00'],
    ['an empty size', { side: 'back', odd: 2, size: '', betType: 'stake' }, '0.00', '0.00'],
  ])('%s', (_, input, stake, profitLiability) =>
    expect(betAmounts(input)).toEqual({ odd: input.odd, stake, profitLiability }),
  );
});

describe('number helpers', () => {
  it.each([
    [-0.001, 2, 0],
    [2.345, 1, 2.3],
    [-1.234, 2, -1.23],
  ])('round2(%s, %s) is %s', (x, d, rounded) => expect(Object.is(round2(x, d), rounded)).toBe(true));

  it.each([
    ['GBP stays', { currencyCode: 'GBP', currencyExchangeRates: { GBP: 2 } }, 10.555],
    ['no code stays', { currencyExchangeRates: { USD: 1.3 } }, 10.555],
    ['a code without a rate stays', { currencyCode: 'EUR', currencyExchangeRates: { USD: 1.3 } }, 10.555],
    ['a rate that is not a number stays', { currencyCode: 'EUR', currencyExchangeRates: { EUR: 'x' } }, 10.555],
    ['another code converts and rounds', { currencyCode: 'USD', currencyExchangeRates: { USD: 1.3 } }, 13.72],
  ])('convertCurrency: %s', (_, settings, converted) => expect(convertCurrency(10.555, settings)).toBe(converted));

  it('sorts by a member as numbers or as texts', () => {
    const rows = [{ k: 10 }, { k: 9 }, { k: 100 }];
    expect([...rows].sort(compareBy('k')).map((r) => r.k)).toEqual([9, 10, 100]);
    const named = [{ n: 'b' }, { n: 'a' }, { n: 'b' }];
    expect([...named].sort(compareBy('n', 'text')).map((r) => r.n)).toEqual(['a', 'b', 'b']);
  });

  it('escapes label dots with the rule of the window labels', () => {
    expect(escapeLabelDots('1.23.4')).toBe('1__dot__23__dot__4');
    expect(unescapeLabelDots(escapeLabelDots('a..b'))).toBe('a..b');
    expect(unescapeLabelDots).toBe(decodeLabelDots);
  });
});
