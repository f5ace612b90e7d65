import { describe, expect, it } from 'vitest';

import { shownPositionCount } from '../../../tests/reference/account-figures.mjs';
import type { BetRecord } from '../../bets/bet-record';
import { positionsRequest } from '../../session/requests/data-api';
import { formatCents, formatShares, formatUsd } from '../pieces';
import {
  cancelAllConfirmText,
  cancellableOrders,
  describeOrderGroups,
  groupOrdersByMarket,
  isSettledPosition,
  marketLookup,
  orderFigures,
  orderKey,
  orderTarget,
  positionTarget,
  shownOrders,
  shownPositions,
  tabOfState,
} from './rules';

describe('tab of a navigation state', () => {
  it.each([
    [{ tab: 'orders' }, 'orders'],
    [{ tab: 'tier' }, 'tier'],
    [{ tab: 'Orders' }, undefined],
    [{ tab: 'wallet' }, undefined],
    [null, undefined],
    ['orders', undefined],
  ])('%j → %s', (state, tab) => {
    expect(tabOfState(state)).toBe(tab);
  });
});

describe('settled positions', () => {
  it.each([
    ['redeemable', { redeemable: true, size: 3, curPrice: 0.4, currentValue: 1.2 }, true],
    ['worthless at price 0', { size: 5, curPrice: 0, currentValue: 0 }, true],
    ['price 0 given as text', { size: 5, curPrice: '0', currentValue: 0 }, true],
    ['value missing counts as 0', { size: 5, curPrice: 0 }, true],
    ['price missing is not 0', { size: 5, currentValue: 0 }, false],
    ['price null is not 0', { size: 5, curPrice: null, currentValue: 0 }, false],
    ['still worth something', { size: 5, curPrice: 0, currentValue: 0.01 }, false],
    ['no shares', { size: 0, curPrice: 0, currentValue: 0 }, false],
    ['a live position', { size: 10, curPrice: 0.55, currentValue: 5.5 }, false],
  ])('%s', (_, position, settled) => {
    expect(isSettledPosition(position)).toBe(settled);
  });
});

it("lists as many of the data API's positions as the reference does, read through the answer parser", () => {
  const rows = [
    { condition_id: '0x1', current_size: 40, current_price: 1, current_value: 40, redeemable: true },
    { condition_id: '0x2', current_size: 5, current_price: 0, current_value: 0, redeemable: false },
    { condition_id: '0x3', current_size: 12, current_value: 0, redeemable: false },
    { condition_id: '0x4', current_size: 250, current_price: 0.52, current_value: 130, redeemable: false },
  ];
  const parsed = positionsRequest.parse({ data: rows, pagination: { next_cursor: null } });
  expect(parsed).not.toBeNull();
  const shown = shownPositions([...(parsed ?? [])]).map((p) => p.conditionId);
  expect(shown).toEqual(['0x3', '0x4']);
  expect(shown).toHaveLength(shownPositionCount(rows));
});

describe('order figures', () => {
  const shares: BetRecord = { orderId: 'a', side: 'buy', size: 10, sizeMatched: 4, price: 0.4 };
  it.each([
    ['shares at the limit price', shares, { side: 'BUY', remaining: 6, filledShare: 40, value: 2.4 }],
    ['a display-form order keeps its remaining stake', { ...shares, rawSide: 'BUY' }, { value: 6 }],
    ['display form by its intent', { ...shares, _displayIntent: { displaySide: 'back' } }, { value: 6 }],
    ['side from the intent', { size: 2, _displayIntent: { displaySide: 'lay' } }, { side: 'LAY', value: 2 }],
    ['overfilled never goes negative', { size: 5, sizeMatched: 7, price: 0.5 }, { remaining: 0, value: 0 }],
    ['no size', { price: 0.5 }, { side: '', size: 0, filledShare: 0, value: 0 }],
  ])('%s', (_, order, expected) => {
    const figures = orderFigures(order);
    for (const [field, value] of Object.entries(expected)) {
      const got = figures[field as keyof typeof figures];
      if (typeof value === 'string') expect(got, field).toBe(value);
      else expect(got, field).toBeCloseTo(value);
    }
  });

  it('writes the card figures', () => {
    const f = orderFigures(shares);
    expect([formatUsd(f.value), `${formatShares(f.matched)}/${formatShares(f.size)}`, formatCents(0.535)]).toEqual([
      '$2.40',
      '4/10',
      '53.5¢',
    ]);
  });
});

describe('money', () => {
  it.each([
    [1234.5, false, '$1,234.50'],
    [-0.004, true, '-$0.00'],
    [0, true, '$0.00'],
    [2, true, '+$2.00'],
    [-2, false, '-$2.00'],
    [undefined, true, '—'],
    ['x', false, '—'],
  ])('%s with sign %s → %s', (value, sign, written) => {
    expect(formatUsd(value, { sign })).toBe(written);
  });
});

describe('open orders', () => {
  const markets = [
    { marketId: 'm1', conditionId: '0xc1', sourceConditionIds: ['0xs1'], eventName: 'One' },
    { marketId: 'm2', conditionId: '0xc2' },
  ];
  const lookup = marketLookup(markets);

  it('keys an order by order id, bet id, then id', () => {
    expect([{ orderId: 'o', betId: 'b' }, { betId: 'b', id: 7 }, { id: 7 }, { orderId: '' }].map(orderKey)).toEqual([
      'o',
      'b',
      '7',
      undefined,
    ]);
  });

  it('groups orders by their looked-up market, keeping first-seen order and skipping unkeyed ones', () => {
    const orders: BetRecord[] = [
      { orderId: '1', marketId: '0xs1' },
      { orderId: '2', marketId: 'm2' },
      { orderId: '3', marketId: '0xc1' },
      { marketId: 'm2' },
      { orderId: '4', marketId: 'elsewhere' },
      { orderId: '5' },
    ];
    const groups = groupOrdersByMarket(orders, lookup);
    expect(groups.map((g) => [g.marketId, g.bets.map((b) => b.orderId)])).toEqual([
      ['m1', ['1', '3']],
      ['m2', ['2']],
      ['elsewhere', ['4']],
      [undefined, ['5']],
    ]);
    expect('marketId' in groups[3]!).toBe(false);
    expect(describeOrderGroups(groups)).toBe('5 orders in 4 markets');
  });

  it.each([
    [[1], '1 order in 1 market', 'Cancel 1 order'],
    [[1, 1], '2 orders in 2 markets', 'Cancel 2 orders'],
    [[2, 1], '3 orders in 2 markets', 'Cancel 3 orders'],
  ])('describes groups of %j', (sizes, description, confirm) => {
    const groups = sizes.map((n, i) => ({ marketId: `m${i}`, bets: Array.from({ length: n }, () => ({})) }));
    expect(describeOrderGroups(groups)).toBe(description);
    expect(cancelAllConfirmText(sizes.reduce((a, b) => a + b, 0))).toBe(confirm);
  });

  it('hides orders cancelled elsewhere but keeps this page’s own pending cancels', () => {
    const orders: BetRecord[] = [{ orderId: 'mine' }, { orderId: 'elsewhere' }, { orderId: 'live' }, { price: 0.5 }];
    const marked = (key: string) => key === 'mine' || key === 'elsewhere';
    const cancelling = new Set(['mine']);
    const shown = shownOrders(orders, cancelling, marked);
    expect(shown.map(orderKey)).toEqual(['mine', 'live', undefined]);
    expect(cancellableOrders(shown, cancelling).map(orderKey)).toEqual(['live']);
  });

  it.each([
    ['a known market', { orderId: '1', marketId: '0xs1' }, { marketId: 'm1', conditionId: '0xc1', eventName: 'One' }],
    ['a market without its own id', { orderId: '1', marketId: 'x' }, { marketId: '0xc3', conditionId: '0xc3' }],
    ['no market known', { orderId: '1', marketId: '0xq' }, { marketId: '0xq', conditionId: '0xq' }],
    ['nothing to open', { orderId: '1' }, null],
  ])('an order card leads to %s', (name, order, target) => {
    const market =
      name === 'a market without its own id'
        ? { conditionId: '0xc3' }
        : lookup.get(String((order as BetRecord).marketId));
    const got = orderTarget(order, market);
    if (target === null) expect(got).toBeNull();
    else expect(got).toMatchObject(target);
  });

  it('a position card leads to its condition', () => {
    expect(positionTarget({ conditionId: '0xc', slug: 's' })).toEqual({
      marketId: '0xc',
      conditionId: '0xc',
      slug: 's',
    });
    expect(positionTarget({ slug: 's' })).toBeNull();
  });
});
