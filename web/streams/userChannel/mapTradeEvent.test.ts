import { describe, expect, it, vi } from 'vitest';
import { groupStreamChanges } from '../marketChannel/group';
import { binary, deepFreeze, threeWay } from '../marketChannel/fixtures';
import { routeRunnerChanges } from '../marketChannel/route';
import type { TokenUpdate } from '../marketChannel/types';
import { makerTrade, placement, streamData, takerTrade, update } from './fixtures/user-channel';
import { registerUserChannelBranches } from './index';
import { userWorld } from './test-kit';
import { TRADE_STATUS_MEMORY_MS } from './tradeStatusMemory';

const HASH1 = makerTrade('MATCHED').transaction_hash;
const KEY1 = `tmatch:tmatch-y:0.430:4.0000:0xorder1:${HASH1}`;
const fillsOf = (updates: TokenUpdate[]) =>
  updates.flatMap((u) => [...((u.mb as object[]) ?? []), ...((u.ml as object[]) ?? [])]) as Record<string, unknown>[];

describe('mapTradeEvent: own fills', () => {
  it('emits a maker fill at its display place, then the raw last price, then the mirror delta', () => {
    const { mapping, deps, entries } = userWorld();
    const updates = mapping.mapTradeEvent(deepFreeze(makerTrade('MATCHED')), binary);
    const delta = {
      tokenId: 'tmatch-y',
      shares: 4,
      price: 0.43,
      rawSide: 'BUY',
      tradeId: KEY1,
      takerOrderId: '0xtaker9',
      traderSide: 'MAKER',
      fillFee: 0,
    };
    expect(updates.map((u) => Object.keys(u))).toEqual([
      ['id', 'mb', '_ownTrd', '_userPositionDelta', '_displayIntent', '_displayPriced'],
      ['id', 'ltp'],
      ['id', '_userPositionDelta', '_mirrorDeltaOnly'],
    ]);
    expect(updates[0]).toMatchObject({
      id: 'tmatch-y',
      _ownTrd: [[0.43, 4, KEY1]],
      _userPositionDelta: delta,
      _displayPriced: true,
    });
    expect(updates[1]).toEqual({ id: 'tmatch-y', ltp: 0.43 });
    expect(updates[2]).toEqual({ id: 'tmatch-n', _userPositionDelta: delta, _mirrorDeltaOnly: true });
    expect(fillsOf(updates)[0]).toMatchObject({
      price: 0.43,
      size: 4,
      rawSide: 'BUY',
      rawPrice: 0.43,
      displayStakeBase: 1.72,
      displayStakeValue: 1.72,
      displayStakeFee: 1.72 * 0.0005,
      fillValue: 1.72,
      orderId: KEY1,
      _shadowTradeId: 'tmatch:tmatch-y:0.430:4.0000:0xorder1',
      _source: 'ws-trade',
      _lifecycleStatus: 'matched',
      _rawTradeId: '0xorder1',
      _clobTradeId: '0xtrade1',
      _fillTxHash: HASH1,
      traderSide: 'MAKER',
      tokenId: 'tmatch-y',
      takerOrderId: '0xtaker9',
      _userMakerOrderId: '0xorder1',
    });
    expect(deps.noteChainFill).toHaveBeenCalledWith('tmatch-y', expect.any(Number), { side: 'B', size: 4 });
    expect(entries('tmatch-y')).toMatchObject([{ tradeId: KEY1, _source: 'ws-user-trade', feeRate: 0.05 }]);
  });

  it('prices a taker fill with the market rate while the ledger keeps the standard rate', () => {
    const { mapping, entries } = userWorld({ feeRateFor: (id) => (id === 'tmatch' ? 0.02 : null) });
    const [shown] = mapping.mapTradeEvent(takerTrade('MATCHED'), binary);
    const fee = 5 * 0.02 * 0.45 * 0.55;
    expect(fillsOf([shown as TokenUpdate])[0]).toMatchObject({
      rawSide: 'BUY',
      displayStakeBase: 2.25,
      displayStakeValue: 2.25 + fee,
      displayStakeFee: fee + 2.25 * 0.001,
    });
    expect((shown?._userPositionDelta as { fillFee: number }).fillFee).toBeCloseTo(fee, 12);
    expect(entries('tmatch-n')[0]).toMatchObject({ feeRate: 0.05 });
  });

  it('takes one repeat of a status per minute and turns a later status into a lifecycle patch', () => {
    const world = userWorld();
    const { mapping } = world;
    expect(mapping.mapTradeEvent(makerTrade('MATCHED'), binary)).not.toEqual([]);
    expect(mapping.mapTradeEvent(makerTrade('MATCHED'), binary)).toEqual([]);
    expect(mapping.mapTradeEvent(makerTrade('MINED'), binary)).toEqual([
      { id: 'tmatch-y', _matchedStatusPatch: { takerOrderId: '0xtaker9', lifecycleStatus: 'mined' } },
    ]);
    expect(mapping.mapTradeEvent(makerTrade('MINED'), binary)).toEqual([]);
    world.advance(TRADE_STATUS_MEMORY_MS);
    expect(mapping.mapTradeEvent(makerTrade('MINED'), binary)).toHaveLength(1);
  });

  it('marks a failed trade in the ledger and leaves its earlier fills to the patch', () => {
    const world = userWorld();
    world.mapping.mapTradeEvent(makerTrade('MATCHED'), binary);
    expect(world.mapping.mapTradeEvent(makerTrade('FAILED'), binary)).toEqual([
      { id: 'tmatch-y', _matchedStatusPatch: { takerOrderId: '0xtaker9', lifecycleStatus: 'failed' } },
    ]);
    expect(world.deps.noteFailedTaker).toHaveBeenCalledWith('0xtaker9');
    expect(world.entries('tmatch-y')).toMatchObject([{ tradeId: KEY1, lifecycleStatus: 'failed' }]);
  });

  it.each([
    ['maker', 'RETRYING', 'matched'],
    ['maker', 'MINED CONFIRMED', 'mined'],
    ['maker', 'CONFIRMED', 'mined'],
    ['taker', 'RETRYING MINED', 'mined'],
    ['taker', 'FAILED CONFIRMED', 'failed'],
  ])('brings a %s fill in the ledger through %s to %s', (side, later, lifecycle) => {
    const [trade, token] = side === 'maker' ? [makerTrade, 'tmatch-y'] : [takerTrade, 'tmatch-n'];
    const world = userWorld();
    world.mapping.mapTradeEvent(trade('MATCHED'), binary);
    for (const status of later.split(' ')) world.mapping.mapTradeEvent(trade(status), binary);
    expect(world.entries(token).map((e) => e.lifecycleStatus)).toEqual([lifecycle]);
  });

  it('treats a later status without a taker order id as a match', () => {
    const { mapping } = userWorld();
    const updates = mapping.mapTradeEvent({ ...makerTrade('FAILED'), taker_order_id: undefined }, binary);
    expect(fillsOf(updates)).toHaveLength(1);
    expect(fillsOf(updates)[0]).toMatchObject({ _lifecycleStatus: 'failed' });
  });

  it('keeps the fills and trade volume of a ledgered key but no position delta', () => {
    const world = userWorld();
    world.mapping.mapTradeEvent(makerTrade('MATCHED'), binary);
    world.advance(TRADE_STATUS_MEMORY_MS);
    const again = world.mapping.mapTradeEvent(makerTrade('MATCHED'), binary);
    expect(again.map((u) => Object.keys(u))).toEqual([
      ['id', 'mb', '_ownTrd', '_displayIntent', '_displayPriced'],
      ['id', 'ltp'],
    ]);
    expect(world.entries('tmatch-y')).toHaveLength(1);
  });

  it('gives each registered maker order its own fill and key, and no taker fill', () => {
    const world = userWorld({ matchesOwner: () => false, matchesUserAddress: () => false });
    world.registry.set('m1', { side: 'BUY' });
    world.registry.set('m2', { side: 'SELL' });
    const makers = [
      { order_id: 'm1', matched_amount: '2', price: '0.43', asset_id: 'tmatch-y' },
      { order_id: 'other', matched_amount: '1', price: '0.43', asset_id: 'tmatch-y' },
      { order_id: 'm2', matched_amount: '3', price: '0.57', asset_id: 'tmatch-n' },
    ];
    const updates = world.mapping.mapTradeEvent({ ...makerTrade('MATCHED'), size: '6', maker_orders: makers }, binary);
    expect(fillsOf(updates).map((fill) => [fill.orderId, fill.rawSide, fill.size])).toEqual([
      [`tmatch:tmatch-y:0.430:2.0000:m1:${HASH1}`, 'BUY', 2],
      [`tmatch:tmatch-n:0.570:3.0000:m2:${HASH1}`, 'SELL', 3],
    ]);
  });

  it.each([
    ['trader side MAKER on a buy', { trader_side: 'MAKER' }, 'SELL'],
    ['trader side TAKER', { trader_side: 'TAKER' }, 'BUY'],
    ['a maker order with a cached intent', { trader_side: undefined }, 'SELL'],
    ['nothing to go on', { trader_side: undefined, maker_orders: [] }, 'BUY'],
  ])('resolves the user side from %s', (_what, fields, side) => {
    const world = userWorld({ matchesOwner: () => false, matchesUserAddress: () => false });
    if (_what.startsWith('a maker')) world.intents.set('house', { displayRunnerId: 'x' } as never);
    const trade = { ...takerTrade('MATCHED'), ...fields };
    const fills = fillsOf(world.mapping.mapTradeEvent(trade, binary));
    // The house maker with a cached intent counts as the user's own maker order.
    if (_what.startsWith('a maker')) expect(fills[0]?._userMakerOrderId).toBe('house');
    else expect(fills[0]?.rawSide).toBe(side);
  });

  it('falls back to the last price, or nothing, when no fill can be made', () => {
    const { mapping } = userWorld();
    expect(mapping.mapTradeEvent({ ...takerTrade('MATCHED'), size: '0', maker_orders: [] }, binary)).toEqual([
      { id: 'tmatch-n', ltp: 0.45 },
    ]);
    expect(
      mapping.mapTradeEvent({ ...takerTrade('MATCHED'), id: 'x', price: 'n/a', maker_orders: [] }, binary),
    ).toEqual([]);
    expect(mapping.mapTradeEvent({ _channel: 'user', event_type: 'trade', id: 'y', price: '0.5' }, binary)).toEqual([]);
  });

  it('goes on past a throwing ledger, logging it once', () => {
    const { mapping, deps } = userWorld({
      appendLedgerTrade: () => {
        throw new Error('quota');
      },
    });
    expect(fillsOf(mapping.mapTradeEvent(makerTrade('MATCHED'), binary))).toHaveLength(1);
    expect(fillsOf(mapping.mapTradeEvent(takerTrade('MATCHED'), binary))).toHaveLength(1);
    expect(deps.logError).toHaveBeenCalledOnce();
  });
});

describe('mapTradeEvent: market channel', () => {
  it.each([
    ['a trade with volume', { asset_id: 'a', price: '0.5', size: '3' }, [{ id: 'a', trd: [[0.5, 3]], ltp: 0.5 }]],
    ['a trade of size 0', { asset_id: 'a', price: '0.5', size: '0' }, [{ id: 'a', ltp: 0.5 }]],
    [
      'the first maker order standing in',
      { maker_orders: [{ asset_id: 'b', price: 0.4, matched_amount: 2 }] },
      [{ id: 'b', trd: [[0.4, 2]], ltp: 0.4 }],
    ],
    ['no price', { asset_id: 'a', size: '3' }, []],
  ])('maps %s', (_what, trade, expected) => {
    expect(userWorld().mapping.mapTradeEvent({ event_type: 'trade', _channel: 'market', ...trade }, binary)).toEqual(
      expected,
    );
  });
});

describe('own fills through grouping and routing', () => {
  const markets = deepFreeze({ [binary.marketId]: binary, [threeWay.marketId]: threeWay });

  it('keeps a no-token lay fill at its display price on the runner', () => {
    const world = userWorld();
    world.intents.set('0xmine2', {
      displayRunnerId: 'tmatch-y',
      displaySide: 'lay',
      displayPrice: 0.55,
      displayTick: 0.01,
    } as never);
    registerUserChannelBranches(world.mapping);
    const [message] = groupStreamChanges({ streamUpdate: streamData(takerTrade('MATCHED')), activeMarkets: markets });
    const changes = routeRunnerChanges({ market: binary, updates: message?.orc as TokenUpdate[], kind: 'orc' });
    const yes = changes.find((change) => change.id === 'tmatch-y' && change.ml);
    expect((yes?.ml as { price: number }[])[0]?.price).toBe(0.55);
    expect(yes?.ltp).toBe(0.55);
    expect(changes.filter((change) => change.ltp !== undefined).map((change) => change.ltp)).toEqual([0.55, 0.55]);
  });

  it('turns a line of orders, a fill and a snapshot into order changes', () => {
    const snapshot = {
      marketId: 'tmatch',
      conditionId: 'tmatch',
      orc: [{ id: 'tmatch-y', _displayOrderSnapshot: true, uo: [] }],
    };
    const world = userWorld({ buildOrderSnapshot: vi.fn(() => snapshot) });
    registerUserChannelBranches(world.mapping);
    const snapshotMessage = world.mapping.buildOrderSnapshotMessage({ market: binary, openBets: [] });
    const line = streamData(placement, makerTrade('MATCHED'), update, snapshotMessage ?? {});
    const messages = groupStreamChanges({ streamUpdate: line, activeMarkets: markets });
    expect(messages.map((message) => message.marketId)).toEqual(['tmatch', 'tmatch']);
    expect(messages[1]).toEqual({ ...snapshot, marketId: 'tmatch', conditionId: 'tmatch' });

    const changes = routeRunnerChanges({ market: binary, updates: messages[0]?.orc as TokenUpdate[], kind: 'orc' });
    const orders = changes.filter((change) => change.uo).flatMap((change) => change.uo as Record<string, unknown>[]);
    expect(orders.map((order) => [order.id, order.sm, order.sr, order.price])).toEqual([['0xorder1', 4, 6, 0.43]]);
    const fills = changes.flatMap((change) => (change.mb as Record<string, unknown>[] | undefined) ?? []);
    expect(fills.map((fill) => [fill.orderId, fill.price])).toEqual([[KEY1, 0.43]]);
    expect(changes.some((change) => change._userPositionDelta && change.id === 'tmatch-n')).toBe(true);
  });
});
