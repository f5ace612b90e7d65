import { describe, expect, it } from 'vitest';

import { barFigures, barTooltip, refreshTitle, staleAge, usesIcons } from './bar-figures';

const funds = (over: Record<string, unknown> = {}) => ({
  positionsValue: 100,
  portfolioValue: 100,
  cashBalance: 1234.56,
  collateralBalance: 1234.56,
  redeemableValue: 12.34,
  usdcEBalance: 0.5,
  ...over,
});
const t = (key: string) => `<${key}>`;
const money = (v: number | null) => (v === null ? '-- $' : `$${v.toFixed(2)}`);

describe('balance bar figures', () => {
  it.each([
    ['positions plus cash', {}, { portfolio: 1334.56, cash: 1234.56 }],
    [
      'portfolio value when positions are missing',
      { positionsValue: null, portfolioValue: 50 },
      { portfolio: 1284.56 },
    ],
    ['cash alone', { positionsValue: null, portfolioValue: null }, { portfolio: 1234.56 }],
    ['collateral when cash is unknown', { cashBalance: null, collateralBalance: 20 }, { cash: 20, portfolio: 120 }],
    [
      'unknown when neither is known',
      { positionsValue: null, portfolioValue: null, cashBalance: null, collateralBalance: null },
      { portfolio: null, cash: null },
    ],
    ['redeemable only above 0', { redeemableValue: 0 }, { redeemable: null }],
    ['USDC.e of 0.005 hidden', { usdcEBalance: 0.005 }, { usdcE: null }],
    ['USDC.e of 0.01 shown', { usdcEBalance: 0.01 }, { usdcE: 0.01 }],
  ])('%s', (_name, over, expected) => {
    expect(barFigures(funds(over) as never)).toMatchObject(expected);
  });

  it.each([
    [0, '0s'],
    [59_999, '59s'],
    [60_000, '1m'],
    [179_000, '2m'],
  ])('a stale age of %i ms reads %s', (ms, text) => {
    expect(staleAge(ms)).toBe(text);
  });

  it('titles stale figures with the note and their age', () => {
    expect(refreshTitle(barFigures(funds() as never), t)).toBe('Click to refresh balance');
    const stale = barFigures(funds({ _balanceStale: true, _balanceStaleAgeMs: 59_000 }) as never);
    expect(refreshTitle(stale, t)).toBe('<account.balanceStale> (59s)\nClick to refresh balance');
    const positionsOnly = barFigures(funds({ _positionsValueStale: true }) as never);
    expect(refreshTitle(positionsOnly, t)).toBe('<account.balanceStale>\nClick to refresh balance');
  });

  it('lists the shown figures in the tooltip, one a line', () => {
    expect(barTooltip(barFigures(funds() as never), money, t).split('\n')).toEqual([
      'Portfolio: $1334.56',
      'Cash: $1234.56',
      'Redeemable: $12.34',
      'USDC.e: $0.50 <account.usdcENote>',
    ]);
    const bare = barFigures(
      funds({ redeemableValue: 0, usdcEBalance: 0, cashBalance: null, collateralBalance: null }) as never,
    );
    expect(barTooltip(bare, money, t)).toBe('Portfolio: $100.00\nCash: -- $');
  });

  it('uses icons below 520 px', () => {
    expect([usesIcons(519), usesIcons(520)]).toEqual([true, false]);
  });
});
