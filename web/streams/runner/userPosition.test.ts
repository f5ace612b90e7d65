import { describe, expect, it } from 'vitest';
import type { LedgerEntry } from '../../bets/ledger-entry';
import { createOwnFillsOverlayStore, OVERLAY_STORE_KEY } from '../../bets/own-fills-overlay-store';
import type { OverlayLedger, PositionOverlay } from '../../bets/position-overlay';
import { makePositionStep } from './userPosition';
import { binaryRunner, deepFreeze, market, reducer } from './test-kit';
import { memoryStorage } from '../../bets/test-support/memory-storage';

const T0 = Date.UTC(2026, 11, 16, 12);
const S = 1_000;

const ledgerEntry = (tradeId: string): LedgerEntry => ({
  tradeId,
  tokenId: 'yes',
  side: 'BUY',
  size: 10,
  rawPrice: 0.4,
  ts: T0,
  lifecycleStatus: 'matched',
  _source: 'ws-user-trade',
});

/** One window: a clock, a ledger, the page's overlay store on the given storage and a reducer with the position step. */
function windowOn(storage = memoryStorage(), entries: LedgerEntry[] = []) {
  const clock = { now: T0 };
  const timers: (() => void)[] = [];
  const ledger: OverlayLedger = {
    loaded: true,
    version: 1,
    entriesOf: (token) => entries.filter((e) => e.tokenId === token),
  };
  const store = createOwnFillsOverlayStore({
    storage,
    now: () => clock.now,
    setTimer: (fn) => timers.push(fn),
    clearTimer: () => undefined,
    events: null,
  });
  const r = reducer({
    position: makePositionStep({ now: () => clock.now, walletAddress: () => '0xW', ledgerOf: () => ledger, store }),
  });
  const flush = () => timers.splice(0).forEach((fn) => fn());
  return { clock, r, flush, storage };
}

const delta = (tradeId: string, rawSide: 'BUY' | 'SELL', shares: number, price: number, fillFee = 0) => ({
  tokenId: 'yes',
  shares,
  price,
  rawSide,
  fillFee,
  tradeId,
  takerOrderId: `ord-${tradeId}`,
  _at: T0,
});
const answer = (yesShares: number, avgYesEntry = 0.4): PositionOverlay => ({
  yesShares,
  noShares: 0,
  avgYesEntry,
  avgNoEntry: 0,
  realizedPnl: 0,
  _source: 'rest_positions',
});
const pos = (runner: Record<string, unknown> | undefined) => runner?._userPosition as PositionOverlay;

function withBuy(w = windowOn(), conditionId = 'c1') {
  const m = market({ conditionId });
  const created = w.r.create(deepFreeze(binaryRunner), m)?.updated;
  const bought = w.r.update(
    created,
    deepFreeze({ id: 'yes', _userPositionDelta: delta('t1', 'BUY', 10, 0.4, 0.02) }),
    m,
  );
  return { w, m, runner: bought.updated };
}

describe('the position step', () => {
  it('moves the position once per own fill, fee included in the entry', () => {
    const { w, m, runner } = withBuy();
    expect(pos(runner)).toMatchObject({
      yesShares: 10,
      avgYesEntry: 0.402,
      _restBaseYes: 0,
      _restBaseNo: 0,
      _restBaseNone: true,
      _source: 'ws-optimistic',
    });
    expect(pos(runner)._pendingFills).toHaveLength(1);
    const again = w.r.update(
      runner,
      deepFreeze({ id: 'yes', _userPositionDelta: delta('t1', 'BUY', 10, 0.4, 0.02) }),
      m,
    );
    expect(again.updated._userPosition).toBe(runner._userPosition);
  });

  it('realises a sell against the average entry and resets the average when sold out', () => {
    const w = windowOn();
    const m = market({ conditionId: 'c1' });
    let runner = w.r.create(deepFreeze(binaryRunner), m)?.updated;
    runner = w.r.update(runner, deepFreeze({ id: 'yes', _userPositionDelta: delta('b', 'BUY', 10, 0.4) }), m).updated;
    runner = w.r.update(runner, deepFreeze({ id: 'yes', _userPositionDelta: delta('s1', 'SELL', 4, 0.55) }), m).updated;
    expect(pos(runner)).toMatchObject({ yesShares: 6, avgYesEntry: 0.4 });
    expect(pos(runner).realizedPnl).toBeCloseTo(0.6, 9);
    runner = w.r.update(runner, deepFreeze({ id: 'yes', _userPositionDelta: delta('s2', 'SELL', 6, 0.5) }), m).updated;
    expect(pos(runner)).toMatchObject({ yesShares: 0, avgYesEntry: 0 });
  });

  it('holds back an answer that trails the fill and takes the first one that shows it', () => {
    const { w, m, runner } = withBuy();
    w.clock.now = T0 + 3 * S;
    const trailing = w.r.update(runner, deepFreeze({ id: 'yes', _userPosition: answer(0, 0) }), m).updated;
    expect(pos(trailing).yesShares).toBe(10);
    const caught = w.r.update(trailing, deepFreeze({ id: 'yes', _userPosition: answer(10, 0.402) }), m).updated;
    expect(pos(caught)).toMatchObject({ yesShares: 10, _source: 'rest_positions' });
  });

  it('takes back the fills of a failed taker order once', () => {
    const { w, m, runner } = withBuy();
    const failed = { id: 'yes', _matchedStatusPatch: { takerOrderId: 'ord-t1', lifecycleStatus: 'failed' } };
    const undone = w.r.update(runner, deepFreeze(failed), m).updated;
    expect(pos(undone)).toMatchObject({ yesShares: 0, _pendingFills: [] });
    expect(pos(undone)._appliedDeltaIds?.has('t1:rev')).toBe(true);
    expect(w.r.update(undone, deepFreeze(failed), m).updated._userPosition).toBe(undone._userPosition);
  });
});

describe('a failed order already in an answer', () => {
  it('is taken back from the fill records the runner had before the failure was patched in', () => {
    const { w, m, runner } = withBuy();
    const bet = {
      betId: 'f1',
      tradeId: 't1',
      takerOrderId: 'ord-t1',
      rawSide: 'BUY',
      side: 'BACK',
      tokenId: 'yes',
      price: 0.4,
      size: 10,
      sizeMatched: 10,
      _fullMatched: true,
      placedDate: new Date(T0).toISOString(),
    };
    const withBet = { ...runner, activeOrders: { all: [bet], matched: [bet], unmatched: [], pending: [] } };
    w.clock.now = T0 + 20 * S;
    const answered = w.r.update(withBet, deepFreeze({ id: 'yes', _userPosition: answer(10, 0.402) }), m).updated;
    expect(pos(answered)._pendingFills ?? []).toEqual([]);
    const failed = { id: 'yes', _matchedStatusPatch: { takerOrderId: 'ord-t1', lifecycleStatus: 'failed' } };
    const undone = w.r.update(answered, deepFreeze(failed), m).updated;
    expect(undone.activeOrders.matched).toEqual([]);
    expect(pos(undone).yesShares).toBe(0);
  });
});

describe('an empty answer after a fill', () => {
  it('is held until 90 s after the matched bet and taken at the first change after that', () => {
    const w = windowOn();
    const m = market({ conditionId: 'c1' });
    const bet = { betId: 'f1', side: 'BACK', price: 0.4, size: 10, sizeMatched: 10, _fullMatched: true };
    const activeOrders = { all: [bet], matched: [{ ...bet, timestamp: T0 - 30 * S }], unmatched: [], pending: [] };
    let runner = w.r.create(deepFreeze({ ...binaryRunner, activeOrders }), m)?.updated;
    runner = w.r.update(
      runner,
      deepFreeze({ id: 'yes', _userPosition: { ...answer(10), _answerAt: T0 - 60 * S } }),
      m,
    ).updated;
    const held = w.r.update(runner, deepFreeze({ id: 'yes', _userPosition: answer(0, 0) }), m).updated;
    expect(pos(held)).toMatchObject({ yesShares: 10, _heldAnswer: { until: T0 + 60 * S } });
    w.clock.now = T0 + 59 * S;
    expect(pos(w.r.update(held, deepFreeze({ id: 'yes', ltp: 0.4 }), m).updated).yesShares).toBe(10);
    w.clock.now = T0 + 61 * S;
    const taken = w.r.update(held, deepFreeze({ id: 'yes', ltp: 0.4 }), m).updated;
    expect(pos(taken)).toMatchObject({ yesShares: 0, _source: 'rest_positions' });
    expect(pos(taken)._heldAnswer).toBeUndefined();
  });
});

describe('the stored overlay', () => {
  it('keeps the entries of two windows on one storage and recalls within three minutes of the fill', () => {
    const storage = memoryStorage();
    const first = windowOn(storage);
    const second = windowOn(storage);
    withBuy(first, 'c1');
    first.flush();
    withBuy(second, 'c2');
    second.flush();
    const keys = Object.keys(JSON.parse(storage.map.get(OVERLAY_STORE_KEY) ?? '{}') as object);
    expect(keys.sort()).toEqual(['0xw|c1|yes|no', '0xw|c2|yes|no']);

    for (const [after, shares] of [
      [120 * S, 12],
      [181 * S, 2],
    ] as const) {
      const reloaded = windowOn(storage, [ledgerEntry('t1')]);
      reloaded.clock.now = T0 + after;
      const m = market({ conditionId: 'c1' });
      const fresh = reloaded.r.create(deepFreeze(binaryRunner), m)?.updated;
      const next = reloaded.r.update(
        fresh,
        deepFreeze({ id: 'yes', _userPositionDelta: delta('t2', 'BUY', 2, 0.5) }),
        m,
      );
      expect(pos(next.updated).yesShares).toBe(shares);
    }
  });
});
