import { describe, expect, it } from 'vitest';
import { createSeenFills } from '../../bets/fill-keys';
import type { BetStep } from './makeRunnerReducer';
import { applyStatusPatches, betsOfChange } from './runnerBets';
import { binaryRunner, deepFreeze, market, reducer } from './test-kit';

const NOW = Date.UTC(2026, 11, 16, 12);
const now = () => NOW;

describe('bets of a change', () => {
  it('expands open orders, then back fills, then lay fills', () => {
    const bets = betsOfChange(
      deepFreeze({
        uo: [{ id: 'o1', p: 0.43, s: 10, side: 'B', status: 'E', sm: 4, sr: 6, rfo: 'o1', _source: 'ws-order' }],
        mb: [[0.43, 4], { price: 'x', size: 1 }],
        ml: [{ price: 0.57, size: 2, timestamp: 1_700_000_000, orderId: 'k1' }],
      }),
      binaryRunner,
      now,
    );
    expect(bets.map((bet) => [bet.betId ?? bet.orderId, bet.side, bet.status, bet.price, bet.size])).toEqual([
      ['o1', 'BACK', 'EXECUTABLE', 0.43, 10],
      [undefined, 'BACK', 'EXECUTION_COMPLETE', 0.43, 4],
      ['k1', 'LAY', 'EXECUTION_COMPLETE', 0.57, 2],
    ]);
    expect(bets[1]).toMatchObject({
      sizeMatched: 4,
      avgPriceMatched: 0.43,
      _fullMatched: true,
      placedDate: new Date(NOW).toISOString(),
    });
    expect(bets[2]?.placedDate).toBe(new Date(1_700_000_000_000).toISOString());
  });

  it.each([
    ['a buy of the lay token listed as a back fill', 'mb', { tokenId: 'no', rawSide: 'BUY' }, 'LAY'],
    ['a sell of the lay token listed as a lay fill', 'ml', { tokenId: 'no', rawSide: 'SELL' }, 'BACK'],
    ['a sell of the back token', 'mb', { tokenId: 'yes', rawSide: 'SELL' }, 'LAY'],
    ['a token the runner does not route', 'ml', { tokenId: 'other', rawSide: 'BUY' }, 'LAY'],
  ])('puts %s on its side', (_what, list, fields, side) => {
    const [fill] = betsOfChange(deepFreeze({ [list]: [{ price: 0.5, size: 1, ...fields }] }), binaryRunner, now);
    expect(fill?.side).toBe(side);
  });

  it('keeps a placement date the fill carries', () => {
    const [fill] = betsOfChange(
      deepFreeze({ mb: [{ price: 0.5, size: 1, placedDate: '2026-01-02T03:04:05.000Z', timestamp: 1 }] }),
      binaryRunner,
      now,
    );
    expect(fill?.placedDate).toBe('2026-01-02T03:04:05.000Z');
  });
});

describe('lifecycle patches', () => {
  const fill = (taker: string, status = 'matched') =>
    ({
      betId: `f-${taker}`,
      takerOrderId: taker,
      side: 'BACK',
      price: 0.5,
      size: 2,
      sizeMatched: 2,
      status: 'EXECUTION_COMPLETE',
      _fullMatched: true,
      _lifecycleStatus: status,
      placedDate: '2026-01-01T00:00:00.000Z',
    }) as const;
  const order = { betId: 'o9', side: 'LAY', price: 0.6, size: 5, sizeRemaining: 5, status: 'EXECUTABLE' };
  const orders = deepFreeze({
    all: [fill('t1'), fill('t2'), order],
    matched: [fill('t1'), fill('t2')],
    unmatched: [order],
    pending: [],
  });

  it('patches the fills of the taker order and takes a failed one out of the matched bets', () => {
    const next = applyStatusPatches(
      orders,
      deepFreeze({ _matchedStatusPatches: [{ takerOrderId: 't1', lifecycleStatus: 'failed' }] }),
    );
    expect(next.all.map((bet) => (bet as { _lifecycleStatus?: string })._lifecycleStatus)).toEqual([
      'failed',
      'matched',
      undefined,
    ]);
    expect(next.matched.map((bet) => (bet as { takerOrderId: string }).takerOrderId)).toEqual(['t2']);
    expect(next.unmatched).toBe(orders.unmatched);

    const mined = applyStatusPatches(
      orders,
      deepFreeze({ _matchedStatusPatch: { takerOrderId: 't2', lifecycleStatus: 'mined' } }),
    );
    expect(mined.matched.map((bet) => (bet as { _lifecycleStatus: string })._lifecycleStatus)).toEqual([
      'matched',
      'mined',
    ]);
    expect(
      applyStatusPatches(
        orders,
        deepFreeze({ _matchedStatusPatch: { takerOrderId: 'nobody', lifecycleStatus: 'mined' } }),
      ),
    ).toBe(orders);
  });

  it('reach the runner through a routed status change', () => {
    const r = reducer();
    const runner = r.create(deepFreeze({ ...binaryRunner, activeOrders: orders }), market())?.updated;
    const { updated } = r.update(
      runner,
      deepFreeze({ id: 'yes', _matchedStatusPatches: [{ takerOrderId: 't1', lifecycleStatus: 'failed' }] }),
      market(),
    );
    expect(updated.activeOrders.matched).toHaveLength(1);
  });
});

describe('fill actions', () => {
  // A bet step that only appends the change's fills, enough to drive the actions.
  const appendFills: BetStep = ({ runner, change }) => {
    const old = runner.activeOrders as { matched: unknown[]; unmatched: unknown[] };
    const fills = betsOfChange(change, runner, now).filter((bet) => bet._fullMatched);
    const matched = [...old.matched, ...fills];
    return { all: [...matched, ...old.unmatched], matched, unmatched: old.unmatched, pending: [] };
  };
  const resting = { betId: 'o1', side: 'BACK', price: 0.5, size: 10, sizeRemaining: 10, status: 'EXECUTABLE' };
  const earlier = {
    betId: 'f0',
    takerOrderId: 'x',
    side: 'BACK',
    price: 0.5,
    size: 1,
    sizeMatched: 1,
    _fullMatched: true,
    placedDate: '2026-01-01T00:00:00.000Z',
  };
  const fill = (taker: string, size: number) => ({ price: 0.5, size, takerOrderId: taker, _userMakerOrderId: 'o1' });

  it('raises nothing at creation, then a partial match while the order lives, then a match', () => {
    const r = reducer({ bets: appendFills, seenFills: createSeenFills() });
    const orders = { all: [earlier, resting], matched: [earlier], unmatched: [resting], pending: [] };
    const created = r.create(deepFreeze({ ...binaryRunner, activeOrders: orders }), market());
    expect(created?.actions).toEqual([]);
    expect(created?.updated._matchedSoundTotal).toBe(1);

    const first = r.update(created?.updated, deepFreeze({ id: 'yes', mb: [fill('t1', 4)] }), market());
    expect(first.actions).toEqual([
      { scope: 'runner', type: 'bet_partially_matched', fromValue: 1, toValue: 5, marketId: 'm1', selectionId: 'yes' },
    ]);
    const second = r.update(first.updated, deepFreeze({ id: 'yes', mb: [fill('t2', 6)] }), market());
    expect(second.actions.map((action) => [action.type, action.toValue])).toEqual([['bet_matched', 11]]);
    const again = r.update(second.updated, deepFreeze({ id: 'yes', mb: [] }), market());
    expect(again.actions).toEqual([]);
  });
});
