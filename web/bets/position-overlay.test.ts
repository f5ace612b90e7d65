import { describe, expect, it } from 'vitest';
import type { LedgerEntry } from './ledger-entry';
import {
  applyFillDelta,
  mergeRestAnswer,
  reverseFailedTrade,
  takeHeldAnswer,
  takeRestAnswer,
  type FillDelta,
  type OverlayContext,
  type OverlayLedger,
  type OverlayRunner,
  type PositionOverlay,
} from './position-overlay';

const Y = 'tok-yes';
const N = 'tok-no';
const T0 = 1_700_000_000_000;
const S = 1_000;

function fakeLedger(entries: LedgerEntry[] = [], { loaded = true, version = 1 } = {}) {
  const ledger = {
    loaded,
    version,
    entries,
    entriesOf: (token: string) => ledger.entries.filter((e) => e.tokenId === token),
  };
  return ledger satisfies OverlayLedger;
}

const entry = (over: Partial<LedgerEntry>): LedgerEntry => ({
  tradeId: 'a',
  tokenId: Y,
  side: 'BUY',
  size: 10,
  rawPrice: 0.4,
  ts: T0,
  lifecycleStatus: 'matched',
  _source: 'ws-user-trade',
  ...over,
});

const rest = (yes: number, no = 0, over: Partial<PositionOverlay> = {}): PositionOverlay => ({
  yesShares: yes,
  noShares: no,
  avgYesEntry: yes ? 0.5 : 0,
  avgNoEntry: no ? 0.3 : 0,
  realizedPnl: 0,
  _source: 'rest_positions',
  ...over,
});

const fill = (id: string, shares: number, price: number, at: number, over: Partial<FillDelta> = {}): FillDelta => ({
  tokenId: Y,
  shares,
  price,
  rawSide: 'BUY',
  tradeId: id,
  takerOrderId: `ord-${id}`,
  fillFee: 0,
  _at: at,
  ...over,
});

const runnerWith = (pos: PositionOverlay | null, over: Partial<OverlayRunner> = {}): OverlayRunner => ({
  backRoute: { tokenId: Y },
  layRoute: { tokenId: N },
  _userPosition: pos,
  ...over,
});

/** 5 yes from REST at 0.50, then an own BUY of 10 at 0.40 at T0. */
function restPlusBuy(fee = 0) {
  const base = rest(5, 0, { _answerAt: T0 - 30 * S });
  return applyFillDelta(runnerWith(base), fill('a', 10, 0.4, T0, { fillFee: fee }), T0) as PositionOverlay;
}

const ctxAt = (now: number, ledger: OverlayLedger | null = fakeLedger([entry({})])): OverlayContext => ({
  now,
  ledger,
});

describe('applying a fill delta', () => {
  it('counts a BUY on the last REST answer, which becomes the base', () => {
    const p = restPlusBuy(0.02);
    expect(p.yesShares).toBe(15);
    expect(p.avgYesEntry).toBeCloseTo((2.5 + 4 + 0.02) / 15, 9);
    expect(p).toMatchObject({ _source: 'ws-optimistic', _restBaseYes: 5, _restBaseNo: 0, _restBaseAt: T0 - 30 * S });
    expect(p._restBaseChainAt).toBe(T0 - 30 * S);
    expect(p._pendingFills).toHaveLength(1);
    expect(p._pendingFills?.[0]).toMatchObject({ id: 'a', change: 10, avgBefore: 0.5, sharesKey: 'yesShares' });
  });

  it('starts from 0/0 with no answer at all, and moves the no side for the lay token', () => {
    const p = applyFillDelta(runnerWith(null), fill('a', 10, 0.4, T0, { tokenId: N, fillFee: 0.02 }), T0);
    expect(p).toMatchObject({ noShares: 10, yesShares: 0, _restBaseYes: 0, _restBaseNo: 0, _restBaseNone: true });
    expect(p?.avgNoEntry).toBeCloseTo(0.402, 9);
  });

  it.each([
    ['part of the holding', 4, 0, { yes: 6, avg: 0.4, realized: 0.6, change: -4 }],
    ['more than is held', 12, 0, { yes: 0, avg: 0, realized: 1.5, change: -10 }],
    ['with a fee', 4, 0.01, { yes: 6, avg: 0.4, realized: 0.59, change: -4 }],
  ])('a SELL of %s closes what is held', (_name, n, fee, want) => {
    const p = applyFillDelta(
      runnerWith(rest(10, 0, { avgYesEntry: 0.4 })),
      fill('s', n, 0.55, T0, { rawSide: 'sell', fillFee: fee }),
      T0,
    ) as PositionOverlay;
    expect(p.yesShares).toBeCloseTo(want.yes, 9);
    expect(p.avgYesEntry).toBeCloseTo(want.avg, 9);
    expect(p.realizedPnl).toBeCloseTo(want.realized, 9);
    expect(p._pendingFills?.[0]?.change).toBeCloseTo(want.change, 9);
  });

  it('charges the fee of a SELL that closed nothing, and never goes below zero', () => {
    const p = applyFillDelta(runnerWith(null), fill('s', 3, 0.5, T0, { rawSide: 'SELL', fillFee: 0.01 }), T0);
    expect(p).toMatchObject({ yesShares: 0, realizedPnl: -0.01 });
    expect(p?._pendingFills?.[0]?.change).toBe(0);
  });

  it.each([
    ['the same trade id again', fill('a', 10, 0.4, T0)],
    ['no shares', fill('b', 0, 0.4, T0)],
    ['negative shares', fill('b', -3, 0.4, T0)],
    ['a token neither route holds', fill('b', 10, 0.4, T0, { tokenId: 'other' })],
    ['a price that is not a number', fill('b', 10, 0.4, T0, { price: 'abc' })],
  ])('changes nothing for %s', (_name, delta) => {
    const p = restPlusBuy();
    expect(applyFillDelta(runnerWith(p), delta, T0 + S)).toBe(p);
  });

  it('moves only the mirroring runner for a mirror-only delta', () => {
    // The binary's other runner routes the yes token as its lay token.
    const mirror: OverlayRunner = { backRoute: { tokenId: N }, layRoute: { tokenId: Y }, _userPosition: null };
    const p = applyFillDelta(mirror, fill('a', 10, 0.4, T0, { _mirrorOnly: true }), T0);
    expect(p).toMatchObject({ yesShares: 0, noShares: 10 });
  });

  it('restarts the pending list from a REST form that already lists earlier fills', () => {
    const caught = takeRestAnswer(runnerWith(restPlusBuy()), rest(15), ctxAt(T0 + 20 * S))._userPosition;
    const p = applyFillDelta(runnerWith(caught), fill('b', 2, 0.5, T0 + 21 * S), T0 + 21 * S);
    expect(p?._pendingFills?.map((f) => f.id)).toEqual(['b']);
    expect(p).toMatchObject({ yesShares: 17, _restBaseYes: 15 });
    expect(applyFillDelta(runnerWith(p), fill('a', 10, 0.4, T0), T0 + 22 * S)).toBe(p);
  });
});

describe('a fill the REST answer already holds', () => {
  // The ledger read a (10) and b (8) from the REST trades 10 s before T0;
  // the stream reports one of them only now.
  const listed = [
    entry({ tradeId: 'a', size: 10, ts: T0 - 10 * S, _source: 'rest-clob-trades' }),
    entry({ tradeId: 'b:h', _shadowTradeId: 'b', _clobTradeId: 't-b', size: 8, ts: T0 - 10 * S + 400 }),
  ];
  const based: PositionOverlay = {
    ...rest(23),
    _source: 'ws-optimistic',
    _restBaseYes: 18,
    _restBaseNo: 0,
    _restBaseAt: T0,
    _pendingFills: [
      { id: 'c', tokenId: Y, sharesKey: 'yesShares', change: 5, at: T0 + 5 * S, side: 'BUY', shares: 5, price: 0.5 },
    ] as PositionOverlay['_pendingFills'],
  };
  const c = entry({ tradeId: 'c', size: 5, ts: T0 + 5 * S });
  it.each([
    ['a REST answer holding both', rest(18, 0, { _answerAt: T0 }), fill('a', 10, 0.5, T0 + 20 * S), listed, 18],
    ['its provisional stream id', rest(18, 0, { _answerAt: T0 }), fill('b:t-b', 8, 0.5, T0 + 20 * S), listed, 18],
    ['an overlay based on it', based, fill('a', 10, 0.5, T0 + 20 * S), [...listed, c], 23],
    ['an answer before the fill', rest(18, 0, { _answerAt: T0 - 11 * S }), fill('a', 10, 0.5, T0), listed, 28],
    ['an answer holding other shares', rest(5, 0, { _answerAt: T0 }), fill('a', 10, 0.5, T0 + 20 * S), listed, 15],
  ])('is counted once on %s', (_name, position, delta, entries, shares) => {
    const p = applyFillDelta(runnerWith(position), delta, T0 + 20 * S, fakeLedger(entries)) as PositionOverlay;
    expect(p.yesShares).toBe(shares);
    expect(p._appliedDeltaIds?.has(delta.tradeId as string)).toBe(true);
  });
});

describe('taking REST answers', () => {
  it('takes an answer that has caught up with the fills, listing them', () => {
    const p = takeRestAnswer(runnerWith(restPlusBuy()), rest(15), ctxAt(T0 + 20 * S))._userPosition;
    expect(p).toMatchObject({ _source: 'rest_positions', yesShares: 15, _listedThroughId: 'a' });
    expect(p?._pendingFills).toBeUndefined();
    expect(p?._listedOwnFills?.map((l) => l.id)).toEqual(['a']);
  });

  it('holds an answer that trails a fresh fill for 10 s, then keeps the fill while it can be trusted', () => {
    const p = restPlusBuy();
    const held = takeRestAnswer(runnerWith(p), rest(5), ctxAt(T0 + 3 * S))._userPosition as PositionOverlay;
    expect(held.yesShares).toBe(15);
    expect(held._heldAnswer?.until).toBe(T0 + 10 * S);
    expect(takeHeldAnswer(runnerWith(held), ctxAt(T0 + 9 * S))).toBeNull();
    expect(takeHeldAnswer(runnerWith(held), ctxAt(T0 + 12 * S))?._userPosition?.yesShares).toBe(15);
  });

  it.each([
    ['is older than 3 min and not mined', T0 + 181 * S, entry({}), 5],
    ['is older than 3 min but mined', T0 + 181 * S, entry({ lifecycleStatus: 'mined' }), 15],
    ['is gone from the ledger past the fresh window', T0 + 12 * S, null, 5],
    ['is live, within 3 min', T0 + 60 * S, entry({}), 15],
  ])('takes REST 5 over the fill when the fill %s', (_name, at, ledgerEntry, want) => {
    const ledger = fakeLedger(ledgerEntry ? [ledgerEntry] : []);
    const p = takeRestAnswer(runnerWith(restPlusBuy()), rest(5), ctxAt(at, ledger))._userPosition;
    expect(p?.yesShares).toBe(want);
  });

  it('holds an empty answer after a fill until 90 s after it, then takes it at the next change', () => {
    const held = takeRestAnswer(runnerWith(restPlusBuy()), rest(0), ctxAt(T0 + 30 * S))
      ._userPosition as PositionOverlay;
    expect(held).toMatchObject({ yesShares: 15, _heldAnswer: { until: T0 + 90 * S } });
    expect(takeHeldAnswer(runnerWith(held), ctxAt(T0 + 89 * S))).toBeNull();
    expect(takeHeldAnswer(runnerWith(held), ctxAt(T0 + 91 * S))?._userPosition).toMatchObject({
      yesShares: 0,
      _source: 'rest_positions',
    });
  });

  it('holds an empty answer after a matched bet, unless the ledger shows both sides closed out', () => {
    const bet = { size: 10, timestamp: Math.floor((T0 - 20 * S) / 1000), _lifecycleStatus: 'matched' };
    const runner = runnerWith(rest(10, 0, { _answerAt: T0 - 60 * S }), { activeOrders: { matched: [bet] } });
    expect(takeRestAnswer(runner, rest(0), ctxAt(T0))._userPosition?._heldAnswer?.until).toBe(T0 + 70 * S);
    const closed = fakeLedger([entry({}), entry({ tradeId: 'b', side: 'SELL', ts: T0 - 10 * S })]);
    expect(takeRestAnswer(runner, rest(0), ctxAt(T0, closed))._userPosition).toMatchObject({ yesShares: 0 });
  });

  it('holds an answer the fills cannot explain until an unconfirmed fill settles', () => {
    const ledger = fakeLedger([entry({})], { version: 4 });
    const held = takeRestAnswer(runnerWith(restPlusBuy()), rest(7), ctxAt(T0 + 15 * S, ledger))
      ._userPosition as PositionOverlay;
    expect(held._heldAnswer).toMatchObject({ untilSettled: true, v: 4, until: T0 + 60 * S });
    expect(takeHeldAnswer(runnerWith(held), ctxAt(T0 + 20 * S, ledger))).toBeNull();
    ledger.version = 5;
    expect(takeHeldAnswer(runnerWith(held), ctxAt(T0 + 25 * S, ledger))?._userPosition?._heldAnswer?.v).toBe(5);
    ledger.entries = [entry({ lifecycleStatus: 'mined' })];
    ledger.version = 6;
    expect(takeHeldAnswer(runnerWith(held), ctxAt(T0 + 30 * S, ledger))?._userPosition).toMatchObject({
      yesShares: 7,
      _source: 'rest_positions',
    });
  });

  it('lets a newer answer replace a held one', () => {
    const held = takeRestAnswer(runnerWith(restPlusBuy()), rest(5), ctxAt(T0 + 3 * S))._userPosition;
    const p = takeRestAnswer(runnerWith(held), rest(15), ctxAt(T0 + 4 * S))._userPosition;
    expect(p).toMatchObject({ yesShares: 15, _source: 'rest_positions' });
    expect(p?._heldAnswer).toBeUndefined();
  });

  it('sets a side aside in a partial merge and keeps the other side pending', () => {
    let p = restPlusBuy();
    p = applyFillDelta(runnerWith(p), fill('b', 4, 0.3, T0, { tokenId: N }), T0) as PositionOverlay;
    const ledger = fakeLedger([entry({}), entry({ tradeId: 'b', tokenId: N, size: 4, lifecycleStatus: 'mined' })]);
    const taken = takeRestAnswer(runnerWith(p), rest(5, 7), ctxAt(T0 + 70 * S, ledger))._userPosition;
    expect(taken).toMatchObject({ yesShares: 15, noShares: 7, _restBaseNo: 7, _source: 'ws-optimistic' });
    expect(taken?._pendingFills?.map((f) => f.id)).toEqual(['a']);
  });

  it('stamps an unchanged REST answer with the time it first reported those shares', () => {
    const first = takeRestAnswer(runnerWith(rest(5)), rest(5), ctxAt(T0))._userPosition;
    const again = takeRestAnswer(runnerWith(first), rest(5), ctxAt(T0 + 30 * S))._userPosition;
    expect(again?._answerAt).toBe(T0);
  });
});

describe('base from nothing and first readings', () => {
  const baseless = () => applyFillDelta(runnerWith(null), fill('a', 10, 0.4, T0), T0) as PositionOverlay;

  it('takes the one base an answer allows and keeps the fill on top', () => {
    const p = takeRestAnswer(runnerWith(baseless()), rest(3), ctxAt(T0 + 20 * S))._userPosition;
    expect(p).toMatchObject({ yesShares: 13, _restBaseYes: 3, _baseFromNothing: true, _source: 'ws-optimistic' });
    expect(p?._firstReadings).toBeUndefined();
  });

  it('keeps both readings when the answer may or may not hold the fill, and the next answer decides', () => {
    const p = takeRestAnswer(runnerWith(baseless()), rest(10), ctxAt(T0 + 20 * S))._userPosition as PositionOverlay;
    expect(p.yesShares).toBe(10);
    expect(p._firstReadings?.states.map((s) => s.yesShares).sort((a, b) => a - b)).toEqual([10, 20]);
    const next = takeRestAnswer(runnerWith(p), rest(20), ctxAt(T0 + 40 * S))._userPosition;
    expect(next).toMatchObject({ yesShares: 20 });
    expect(next?._firstReadings).toBeUndefined();
  });
});

describe('marking what the ledger cannot reach', () => {
  // A stream fill of 3 and a REST-read fill of 4 at the same second: REST may hold either alone.
  const ledger = fakeLedger([
    entry({ tradeId: 'a', size: 3, lifecycleStatus: 'mined' }),
    entry({ tradeId: 'r', size: 4, _source: 'rest-clob-trades', lifecycleStatus: 'mined' }),
  ]);
  it.each([
    [3, false],
    [4, false],
    [7, false],
    [5, true],
  ])('a REST answer of %s yes is marked unreached: %s', (yes, marked) => {
    const patch = takeRestAnswer(runnerWith(null), rest(yes), ctxAt(T0 + 30 * S, ledger));
    expect(patch._userPosition?._unreachedYes?.shares).toBe(marked ? yes : undefined);
  });
});

describe('folding in a REST answer', () => {
  const opts = (now: number, ledger: OverlayLedger = fakeLedger([entry({})])) => ({
    now,
    ledger,
    tokens: { yes: Y, no: N },
  });

  it('returns the same overlay when the answer changes nothing', () => {
    const p = restPlusBuy();
    expect(mergeRestAnswer(p, rest(5), opts(T0 + 20 * S))).toBe(p);
  });

  it('drops a fill the ledger reports failed before anything else', () => {
    const ledger = fakeLedger([entry({ lifecycleStatus: 'failed' })]);
    expect(mergeRestAnswer(restPlusBuy(), rest(5), opts(T0 + 20 * S, ledger))).toMatchObject({
      _source: 'rest_positions',
      yesShares: 5,
    });
  });

  it('counts ledger records after the base time, but not the REST twin of a stream fill', () => {
    const twin = entry({ tradeId: 'rest-1', _shadowTradeId: 'a', _source: 'rest-clob-trades', ts: T0 + S });
    const other = entry({ tradeId: 'rest-2', _source: 'rest-clob-trades', size: 3, ts: T0 + 8 * S });
    const withOther = fakeLedger([entry({}), twin, other]);
    const merged = mergeRestAnswer(restPlusBuy(), rest(18), opts(T0 + 20 * S, withOther));
    expect(merged).toMatchObject({ _source: 'rest_positions', yesShares: 18 });
    expect(merged?._recordsReadIds?.map((r) => r.id)).toEqual(['rest-2']);
    expect(mergeRestAnswer(restPlusBuy(), rest(15), opts(T0 + 20 * S, fakeLedger([entry({}), twin])))).toMatchObject({
      _source: 'rest_positions',
      yesShares: 15,
    });
  });

  it('adds a record after the base to the pending fills when the answer lacks it', () => {
    const rec = entry({ tradeId: 'rest-2', _source: 'rest-clob-trades', size: 3, ts: T0 + 8 * S });
    const merged = mergeRestAnswer(restPlusBuy(), rest(15), opts(T0 + 20 * S, fakeLedger([entry({}), rec])));
    expect(merged).toMatchObject({ _source: 'ws-optimistic', yesShares: 18, _restBaseYes: 15 });
    expect(merged?._pendingFills?.map((f) => [f.id, f.fromRecords ?? false])).toEqual([['rest-2', true]]);
  });

  it.each([
    ['the side REST is ahead of, quiet for over 60 s', true, T0 + 70 * S, null],
    ['the side REST is ahead of, still busy', true, T0 + 20 * S, 18],
    ['a side the ledger reaches, quiet for over 60 s', false, T0 + 70 * S, 18],
  ])('counts a split that only records explain on %s: %s', (_name, unreached, now, shares) => {
    // REST's 5 was a value the ledger's fills never reached; the answer of 18 needs the REST record of 3.
    const base = rest(5, 0, {
      _answerAt: T0 - 30 * S,
      ...(unreached ? { _unreachedYes: { shares: 5, at: T0 - 30 * S } } : {}),
    });
    const p = applyFillDelta(runnerWith(base), fill('a', 10, 0.4, T0), T0) as PositionOverlay;
    const rec = entry({
      tradeId: 'rest-2',
      _source: 'rest-clob-trades',
      size: 3,
      ts: T0 + 8 * S,
      lifecycleStatus: 'mined',
    });
    const ledger = fakeLedger([entry({ lifecycleStatus: 'mined' }), rec]);
    const merged = mergeRestAnswer(p, rest(18), opts(now, ledger));
    expect(merged === null ? null : merged.yesShares).toBe(shares);
  });

  it.each([
    ['an answer no count of fills explains', 7, T0 + 20 * S, 'normal', entry({})],
    ['a fill past the fresh window gone from the ledger', 5, T0 + 20 * S, 'normal', null],
    ['a fill older than 3 min, not mined', 5, T0 + 181 * S, 'normal', entry({})],
    ['a mined fill older than 3 min in strict mode', 5, T0 + 181 * S, 'strict', entry({ lifecycleStatus: 'mined' })],
  ] as const)('fails on %s', (_name, answer, now, mode, e) => {
    const ledger = fakeLedger(e ? [e] : []);
    expect(mergeRestAnswer(restPlusBuy(), rest(answer), { ...opts(now, ledger), mode })).toBeNull();
  });

  it.each([
    ['a fill gone from the ledger inside the fresh window', T0 + 5 * S, null],
    ['a mined fill older than 3 min in normal mode', T0 + 181 * S, entry({ lifecycleStatus: 'mined' })],
  ])('keeps %s pending', (_name, now, e) => {
    const merged = mergeRestAnswer(restPlusBuy(), rest(5), opts(now, fakeLedger(e ? [e] : [])));
    expect(merged?.yesShares).toBe(15);
  });

  it('fails on an uncounted record just before the fill that the answer may or may not hold', () => {
    // Two REST records shortly before the base: either or both may be in the answer.
    const base = rest(5, 0, { _answerAt: T0 - 5 * S });
    const p = applyFillDelta(runnerWith(base), fill('a', 10, 0.4, T0), T0) as PositionOverlay;
    const recs = [
      entry({ tradeId: 'r1', _source: 'rest-clob-trades', size: 2, ts: T0 - 60 * S }),
      entry({ tradeId: 'r2', _source: 'rest-clob-trades', size: 2, rawPrice: 0.41, ts: T0 - 30 * S, side: 'SELL' }),
    ];
    expect(mergeRestAnswer(p, rest(5), opts(T0 + 20 * S, fakeLedger([entry({}), ...recs])))).toBeNull();
  });

  it('never throws on a malformed overlay', () => {
    const good = restPlusBuy()._pendingFills?.[0];
    const broken = { ...restPlusBuy(), _pendingFills: [null, { id: 'x' }, good] } as unknown as PositionOverlay;
    expect(mergeRestAnswer(broken, rest(15), opts(T0 + 20 * S))).toMatchObject({ yesShares: 15 });
    expect(mergeRestAnswer(restPlusBuy(), rest(5, 0, { _source: 'rest_positions:mirror' }), opts(T0))).toBeNull();
  });
});

describe('reversing a failed trade', () => {
  it('undoes the pending fills of the order once, restoring the average', () => {
    let p = restPlusBuy();
    p = applyFillDelta(runnerWith(p), fill('b', 2, 0.5, T0 + S), T0 + S) as PositionOverlay;
    const reversed = reverseFailedTrade(runnerWith(p), 'ord-a', T0 + 2 * S) as PositionOverlay;
    expect(reversed.yesShares).toBe(7);
    expect(reversed.avgYesEntry).toBeCloseTo(0.5, 6);
    expect(reversed._pendingFills?.map((f) => f.id)).toEqual(['b']);
    expect(reversed._appliedDeltaIds?.has('a:rev')).toBe(true);
    expect(reverseFailedTrade(runnerWith(reversed), 'ord-a', T0 + 3 * S)).toBe(reversed);
  });

  it('gives back the shares of a failed SELL that emptied the side, at the average before it', () => {
    const p = applyFillDelta(
      runnerWith(rest(10, 0, { avgYesEntry: 0.4 })),
      fill('s', 10, 0.55, T0, { rawSide: 'SELL' }),
      T0,
    );
    const reversed = reverseFailedTrade(runnerWith(p), 'ord-s', T0 + S);
    expect(reversed).toMatchObject({ yesShares: 10, avgYesEntry: 0.4, realizedPnl: 0 });
  });

  it('undoes a fully matched BUY bet whose fill REST had already listed', () => {
    const caught = takeRestAnswer(runnerWith(restPlusBuy()), rest(15), ctxAt(T0 + 20 * S))._userPosition;
    const bet = {
      tradeId: 'a',
      takerOrderId: 'ord-a',
      side: 'BACK',
      tokenId: Y,
      size: 10,
      price: 0.4,
      _fullMatched: true,
    };
    const runner = runnerWith(caught, { activeOrders: { matched: [bet] } });
    const reversed = reverseFailedTrade(runner, 'ord-a', T0 + 30 * S);
    expect(reversed).toMatchObject({ yesShares: 5, _source: 'ws-optimistic' });
    expect(reverseFailedTrade({ ...runner, _userPosition: reversed }, 'ord-a', T0 + 31 * S)).toBe(reversed);
  });
});
