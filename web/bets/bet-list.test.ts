import { describe, expect, it } from 'vitest';
import type { BetRecord } from './bet-record';
import {
  betSignature,
  cleanBetList,
  groupUnmatchedBySide,
  isCloseOrder,
  isShownPending,
  listSignature,
  restingDisplaySide,
  sameBet,
  sortForDisplay,
  splitSuperseded,
} from './bet-list';

const ids = (list: readonly BetRecord[]) => list.map((b) => b.betId ?? b.tradeId);

describe('cleaning a bet list', () => {
  it('keeps the last record of an id at its place and records without id where they are', () => {
    const list: BetRecord[] = [{ betId: 'a', size: 1 }, { tradeId: 'x' }, { betId: 'b' }, { betId: 'a', size: 2 }];
    const out = cleanBetList(list);
    expect(ids(out)).toEqual(['x', 'b', 'a']);
    expect(out[2]?.size).toBe(2);
  });

  it.each<[string, BetRecord[], string[]]>([
    [
      'provisional replaced by a fill carrying its shadow id',
      [
        { tradeId: 's1', _shadowTradeId: 's1' },
        { tradeId: 'real', _shadowTradeId: 's1' },
      ],
      ['real'],
    ],
    ['provisional alone stays', [{ tradeId: 's1', _shadowTradeId: 's1' }], ['s1']],
    [
      'unhashed "<shadow>:<clob id>" replaced by the confirmed record',
      [{ tradeId: 's1:c9' }, { tradeId: 'real', _shadowTradeId: 's1', _clobTradeId: 'c9', _fillTxHash: '0x1' }],
      ['real'],
    ],
    [
      'a hashed "<shadow>:<clob id>" record stays',
      [
        { tradeId: 's1:c9', _fillTxHash: '0x2' },
        { tradeId: 'real', _shadowTradeId: 's1', _clobTradeId: 'c9' },
      ],
      ['s1:c9', 'real'],
    ],
  ])('%s', (_name, list, kept) => {
    expect(ids(splitSuperseded(list).kept)).toEqual(kept);
  });

  it('caches per list and length', () => {
    const list: BetRecord[] = [{ betId: 'a' }];
    const first = cleanBetList(list);
    expect(cleanBetList(list)).toBe(first);
    list.push({ betId: 'b' });
    expect(ids(cleanBetList(list))).toEqual(['a', 'b']);
  });
});

describe('display order and confirmation', () => {
  it('shows the newest first, ties by id, missing times last', () => {
    const list: BetRecord[] = [
      { betId: 'none' },
      { betId: 'sec', _placedDate: 1_700_000_100 },
      { betId: 'b', _placedDate: '1700000200000' },
      { betId: 'a', _placedDate: '2023-11-14T22:16:40.000Z' },
      { betId: 'iso', _placedDate: '2023-11-14T22:13:20.000Z' },
    ];
    expect(ids(sortForDisplay(list))).toEqual(['a', 'b', 'sec', 'iso', 'none']);
  });

  it.each<[string, BetRecord, number, boolean]>([
    ['retrying within 90 s', { _lifecycleStatus: 'retrying', timestamp: 1000 }, 1_089_999, true],
    ['retrying at 90 s', { _lifecycleStatus: 'retrying', timestamp: 1000 }, 1_090_000, false],
    ['matched without hash', { _lifecycleStatus: 'matched', _placedDate: 1_000_000 }, 1_000_500, true],
    ['matched with hash', { _lifecycleStatus: 'matched', _fillTxHash: '0x', timestamp: 1000 }, 1_000_500, false],
    ['mined', { _lifecycleStatus: 'mined', timestamp: 1000 }, 1_000_500, false],
  ])('%s shown pending: %s', (_name, bet, now, pending) => {
    expect(isShownPending(bet, now)).toBe(pending);
  });
});

describe('change signature', () => {
  const bet: BetRecord = {
    betId: 'a',
    sizeMatched: 2,
    price: 0.5,
    side: 'BACK',
    _displayIntent: { displayPrice: 0.5 },
  };
  it('changes with any drawn field and joins bets with "|"', () => {
    expect(sameBet(bet, { ...bet })).toBe(true);
    expect(sameBet(bet, { ...bet, displayStakeFee: 0.01 })).toBe(false);
    expect(sameBet(bet, { ...bet, _lifecycleStatus: 'matched' })).toBe(false);
    expect(sameBet(bet, { ...bet, _displayIntent: { displayPrice: 0.5, _isCloseOrder: true } })).toBe(false);
    expect(listSignature([bet, bet])).toBe(`${betSignature(bet)}|${betSignature(bet)}`);
  });
});

describe('resting orders', () => {
  const runner = { backRoute: { tokenId: 't0' }, layRoute: { tokenId: 't1' } };
  it.each<[BetRecord, 'back' | 'lay']>([
    [{ rawSide: 'SELL', tokenId: 't0', side: 'BACK' }, 'lay'],
    [{ rawSide: 'SELL', _rawTokenId: 't1', side: 'LAY' }, 'back'],
    [{ rawSide: 'BUY', tokenId: 't1', side: 'LAY' }, 'lay'],
    [{ rawSide: 'SELL', tokenId: 'other', side: 'BACK' }, 'back'],
  ])('%j shows on %s', (order, side) => {
    expect(restingDisplaySide(order, runner)).toBe(side);
  });

  it('groups the unmatched orders of runners by display side', () => {
    const sell: BetRecord = { betId: 's', rawSide: 'SELL', tokenId: 't0', side: 'BACK' };
    const buy: BetRecord = { betId: 'b', rawSide: 'BUY', tokenId: 't0', side: 'BACK' };
    const other = { backRoute: { tokenId: 't1' }, layRoute: { tokenId: 't0' }, activeOrders: { unmatched: [sell] } };
    expect(groupUnmatchedBySide([{ ...runner, activeOrders: { unmatched: [sell, buy] } }, other])).toEqual({
      back: [buy, sell],
      lay: [sell],
    });
  });

  it.each<[BetRecord, boolean]>([
    [{ rawSide: 'SELL', _displayIntent: { _isCloseOrder: true } }, true],
    [{ _displayIntent: { _isCloseOrder: true } }, true],
    [{ rawSide: 'BUY', _displayIntent: { _isCloseOrder: true } }, false],
    [{ rawSide: 'SELL' }, false],
  ])('close order %j: %s', (bet, close) => {
    expect(isCloseOrder(bet)).toBe(close);
  });
});
