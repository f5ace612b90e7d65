import { describe, expect, it } from 'vitest';
import { makerFillValue } from './maker-fill-value';

const maker = (matched_amount: unknown, price: unknown, asset_id = 'yes') => ({ matched_amount, price, asset_id });

describe('makerFillValue', () => {
  it.each([
    [
      'same token and the other token at 1 − price',
      { size: '15', makers: [maker('10', '0.6'), maker('5', '0.3', 'no')] },
      9.5,
    ],
    ['within 1 % of the size', { size: '100', makers: [maker('99.2', '0.5')] }, 49.6],
    ['more than 1 % off the size', { size: '100', makers: [maker('98.9', '0.5')] }, null],
    ['a maker without a matched amount', { size: '5', makers: [maker('5', '0.5'), maker('0', '0.5')] }, null],
    ['a price of 1', { size: '5', makers: [maker('5', '1')] }, null],
    ['no makers', { size: '5', makers: [] }, null],
    ['rounded to 6 decimals', { size: '3', makers: [maker('3', '0.3333333')] }, 1],
  ])('%s', (_what, { size, makers }, value) => {
    expect(makerFillValue({ asset_id: 'yes', size, maker_orders: makers })).toBe(value);
  });
});
