import { describe, expect, it } from 'vitest';

import type { BetRecord } from '../../bets/bet-record';
import { fillDisplayPrice, groupOrderRows, ordersFingerprint, restingOrdersForPills } from './order-rows';

const resting = (id: string, fields: Partial<BetRecord> = {}): BetRecord => ({
  betId: id,
  side: 'BACK',
  price: 0.42,
  size: 10,
  sizeRemaining: 10,
  runnerName: 'Home',
  selectionId: 's1',
  placedDate: '2026-12-17T01:00:00Z',
  ...fields,
});

describe('groupOrderRows', () => {
  it('groups resting orders by runner, side and price in millionths, keeping the latest date', () => {
    const groups = groupOrderRows([
      resting('a', { price: 0.42, placedDate: '2026-12-17T01:00:00Z' }),
      resting('b', { price: 0.4200001, placedDate: '2026-12-17T02:00:00Z' }),
      resting('c', { price: 0.421 }),
      resting('d', { side: 'LAY' }),
      resting('e', { runnerName: 'Away' }),
    ]);
    expect(groups.map((g) => [g.side, g.price, g.bets.map((b) => b.betId).join('')])).toEqual([
      ['back', 0.42, 'ab'],
      ['back', 0.421, 'c'],
      ['lay', 0.42, 'd'],
      ['back', 0.42, 'e'],
    ]);
    expect(groups[0]!.date).toBe('2026-12-17T02:00:00Z');
    expect(groups[0]!.amount).toBe(20);
  });

  it.each([
    ['BACK', 'back'],
    ['lay', 'lay'],
    ['SELL', 'lay'],
    [undefined, 'close'],
    ['SIDEWAYS', 'close'],
  ])('a %s order is a %s pill', (side, pill) => {
    expect(groupOrderRows([resting('a', { side })])[0]!.side).toBe(pill);
  });

  it('shows a close order as "close" whatever its side', () => {
    const close = resting('a', { side: 'LAY', rawSide: 'SELL', _displayIntent: { _isCloseOrder: true } as never });
    expect(groupOrderRows([close])[0]!.side).toBe('close');
  });

  it('gives every matched fill its own row with fee and base in proportion to the matched part', () => {
    const fill = (id: string): BetRecord => ({
      betId: id,
      side: 'BACK',
      price: 0.5,
      size: 10,
      sizeMatched: 5,
      avgPriceMatched: 0.5,
      displayStakeFee: 0.2,
      displayStakeBase: 4,
      _placedDate: 7,
    });
    const rows = groupOrderRows([fill('f'), fill('f')], { matched: true });
    expect(rows).toHaveLength(2);
    expect(new Set(rows.map((r) => r.key)).size).toBe(2);
    expect(rows[0]).toMatchObject({ fee: 0.1, base: 2, date: 7, price: 0.5 });
  });
});

describe('fillDisplayPrice', () => {
  it.each([
    ['the average price', { avgPriceMatched: 0.55, _displayPrice: 0.56 }, 0.55],
    ['the display price without an average', { _displayPrice: 0.6, price: 0.61 }, 0.6],
    ["the intent's display price without an average", { _displayIntent: { displayPrice: 0.3 } as never }, 0.3],
    ['the order price when nothing else is known', { price: 0.61 }, 0.61],
    ['the display price for an average on the other token', { avgPriceMatched: 0.396, _displayPrice: 0.6 }, 0.6],
    ['the average when it is near the display price too', { avgPriceMatched: 0.49, _displayPrice: 0.505 }, 0.49],
    ['the average when it is not near the complement', { avgPriceMatched: 0.39, _displayPrice: 0.6 }, 0.39],
  ])('shows %s', (_, fields, expected) => {
    expect(fillDisplayPrice(fields as BetRecord)).toBe(expected);
  });
});

describe('resting orders for the pills', () => {
  it('keeps the later entry of an id, newest placement first, ties by id', () => {
    const list = restingOrdersForPills([
      resting('b', { placedDate: 1_000, sizeRemaining: 9 }),
      resting('a', { placedDate: 1_000 }),
      resting('c', { placedDate: 2_000 }),
      resting('b', { placedDate: 1_000, sizeRemaining: 4 }),
    ]);
    expect(list.map((o) => o.betId)).toEqual(['c', 'a', 'b']);
    expect(list[2]!.sizeRemaining).toBe(4);
  });

  it('changes its fingerprint with sizes, prices and state, not with fields the pills never draw', () => {
    const base = [resting('a')];
    const same = ordersFingerprint(base);
    expect(ordersFingerprint([resting('a', { customerOrderRef: 'x' })])).toBe(same);
    for (const change of [{ sizeRemaining: 3 }, { price: 0.43 }, { status: 'EXECUTION_COMPLETE' }, { betId: 'z' }]) {
      expect(ordersFingerprint([resting('a', change)]), JSON.stringify(change)).not.toBe(same);
    }
  });
});
