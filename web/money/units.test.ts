import { describe, expect, it } from 'vitest';
import {
  clampTokenPrice,
  costOfShares,
  cutToCents,
  displayPriceOfToken,
  microOfUsd,
  sharesOfCost,
  tokenPriceOfDisplay,
  usdOfMicro,
  type DisplayPrice,
  type MicroUsd,
  type RouteType,
  type Shares,
  type TokenPrice,
  type Usd,
} from './units';

describe('route prices', () => {
  it.each<[number, RouteType, number]>([
    [0.7, 'no_token', 0.3],
    [0.43, 'no_token', 0.57],
    [0.999, 'no_token', 0.001],
    [0.7, 'yes_token', 0.7],
    [0, 'no_token', 0.999],
    [1.5, 'yes_token', 0.999],
  ])('%d on the %s route is the token price %d, and back again', (display, route, token) => {
    const price = tokenPriceOfDisplay(display as DisplayPrice, route);
    expect(price).toBe(token);
    expect(displayPriceOfToken(price, route)).toBe(Math.min(Math.max(display, 0.001), 0.999));
  });

  it('holds a raw token price inside the book', () => {
    expect([0, -1, 0.0004, 0.4, 1, 7].map(clampTokenPrice)).toEqual([0.001, 0.001, 0.001, 0.4, 0.999, 0.999]);
  });
});

describe('shares and dollars', () => {
  it.each<[number, number]>([
    // 2.01 x 1,000,000 is 2,009,999.9999999998 in binary: base units are rounded, never cut.
    [2.01, 2_010_000],
    [0.000249, 249],
    [1234.567891, 1_234_567_891],
    [-1.5, -1_500_000],
  ])('$%d is %d base units and back', (dollars, micro) => {
    expect(microOfUsd(dollars as Usd)).toBe(micro);
    expect(usdOfMicro(micro as MicroUsd)).toBe(dollars);
  });

  it('prices shares and the shares dollars buy', () => {
    expect(costOfShares(40 as Shares, 0.25 as TokenPrice)).toBe(10);
    expect(sharesOfCost(10 as Usd, 0.25 as TokenPrice)).toBe(40);
  });

  it.each<[number, number]>([
    [4.35, 4.35],
    [1.239, 1.23],
    [-1.005, -1.01],
  ])('cuts $%d to $%d', (value, cents) => {
    expect(cutToCents(value as Usd)).toBe(cents);
  });
});
