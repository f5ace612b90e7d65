import { describe, expect, it } from 'vitest';
import type { LedgerEntry } from './ledger-entry';
import {
  createOwnFillsOverlayStore,
  OVERLAY_STORE_KEY,
  overlayStoreKey,
  type OverlayStoreDeps,
} from './own-fills-overlay-store';
import {
  applyFillDelta,
  recallOverlay,
  takeRestAnswer,
  type OverlayLedger,
  type OverlayRunner,
  type PositionOverlay,
} from './position-overlay';
import { memoryStorage } from './test-support/memory-storage';

const Y = 'tok-yes';
const N = 'tok-no';
const T0 = 1_700_000_000_000;
const S = 1_000;
const KEY = 'w|c|tok-yes|tok-no';

function pageEvents() {
  const listeners = new Map<string, Set<(e: Event) => void>>();
  return {
    addEventListener: (t: string, l: (e: Event) => void) => listeners.set(t, (listeners.get(t) ?? new Set()).add(l)),
    removeEventListener: (t: string, l: (e: Event) => void) => listeners.get(t)?.delete(l),
    fire: (t: string) => listeners.get(t)?.forEach((l) => l(new Event(t))),
  };
}

function harness(over: Partial<OverlayStoreDeps> & { storage?: ReturnType<typeof memoryStorage> } = {}) {
  const clock = { now: T0, loaded: true };
  const timers: (() => void)[] = [];
  const storage = over.storage ?? memoryStorage();
  const events = pageEvents();
  const store = createOwnFillsOverlayStore({
    storage,
    now: () => clock.now,
    ledgerLoaded: () => clock.loaded,
    setTimer: (fn) => timers.push(fn),
    clearTimer: () => undefined,
    events,
    ...over,
  });
  const runTimers = () => timers.splice(0).forEach((fn) => fn());
  const stored = () => JSON.parse(storage.map.get(OVERLAY_STORE_KEY) ?? '{}') as Record<string, { newestAt: number }>;
  return { store, storage, events, clock, runTimers, stored };
}

const runner = (pos: PositionOverlay | null = null): OverlayRunner => ({
  backRoute: { tokenId: Y },
  layRoute: { tokenId: N },
  _userPosition: pos,
});

/** REST 5 yes, then an own BUY of 10 at `at`. */
function overlayWithFill(at = T0, id = 'a'): PositionOverlay {
  const rest: PositionOverlay = {
    yesShares: 5,
    noShares: 0,
    avgYesEntry: 0.5,
    avgNoEntry: 0,
    realizedPnl: 0,
    _source: 'rest_positions',
    _answerAt: at - 10 * S,
  };
  return applyFillDelta(
    runner(rest),
    { tokenId: Y, shares: 10, price: 0.4, rawSide: 'BUY', tradeId: id, _at: at },
    at,
  ) as PositionOverlay;
}

const ledgerOf = (entries: Partial<LedgerEntry>[], loaded = true): OverlayLedger => ({
  loaded,
  version: 1,
  entriesOf: (token) =>
    entries
      .map((e) => ({ tradeId: 'a', tokenId: Y, side: 'BUY', size: 10, rawPrice: 0.4, ts: T0, ...e }) as LedgerEntry)
      .filter((e) => e.tokenId === token),
});

describe('the store key', () => {
  it.each([
    [{ wallet: '0xAB', conditionId: '0xC', backToken: 'Y1', layToken: 'N1' }, '0xab|0xc|y1|n1'],
    [{ wallet: '0xab', conditionId: '0xc', backToken: 'y1' }, '0xab|0xc|y1|'],
    [{ conditionId: '0xc', backToken: 'y1', layToken: 'n1' }, null],
    [{ wallet: '0xab', backToken: 'y1', layToken: 'n1' }, null],
    [{ wallet: '0xab', conditionId: '0xc' }, null],
  ])('%o is %s', (parts, want) => expect(overlayStoreKey(parts)).toBe(want));
});

describe('own-fills overlay store', () => {
  it('restores after a reload within 3 min, waiting for the ledger with a pending mark first', () => {
    const first = harness();
    first.store.save(KEY, overlayWithFill());
    first.runTimers();

    const second = harness({ storage: first.storage });
    second.clock.now = T0 + 120 * S;
    const waiting = recallOverlay(runner(), {
      now: second.clock.now,
      ledger: ledgerOf([], false),
      store: second.store,
      storeKey: KEY,
    });
    expect(waiting).toEqual({ _userPosition: null, _ownFillsRecallPending: true });

    const ctx = { now: second.clock.now, ledger: ledgerOf([{}]), store: second.store, storeKey: KEY };
    const restored = recallOverlay({ ...runner(), _ownFillsRecallPending: true }, ctx)._userPosition;
    expect(restored).toMatchObject({ yesShares: 15, _restBaseYes: 5, _source: 'ws-optimistic' });
    expect(restored?._appliedDeltaIds).toEqual(new Set(['a']));
    // An answer arriving on a runner without an overlay restores first, then folds in.
    expect(takeRestAnswer(runner(), rest(15), ctx)._userPosition).toMatchObject({
      yesShares: 15,
      _listedThroughId: 'a',
    });
  });

  it('folds a position made while the ledger loaded into the restored one', () => {
    const first = harness();
    first.store.save(KEY, overlayWithFill());
    first.runTimers();
    const second = harness({ storage: first.storage });
    const made = applyFillDelta(
      runner(),
      { tokenId: Y, shares: 2, price: 0.5, rawSide: 'BUY', tradeId: 'b', _at: T0 + 5 * S },
      T0 + 5 * S,
    );
    const ctx = {
      now: T0 + 6 * S,
      ledger: ledgerOf([{}, { tradeId: 'b', size: 2 }]),
      store: second.store,
      storeKey: KEY,
    };
    const p = recallOverlay({ ...runner(made), _ownFillsRecallPending: true }, ctx)._userPosition;
    expect(p?.yesShares).toBe(17);
    expect(p?._pendingFills?.map((f) => f.id)).toEqual(['a', 'b']);
  });

  it('neither restores nor keeps an entry past 180 s, and needs a fill still live in the ledger', () => {
    const h = harness();
    h.store.save(KEY, overlayWithFill());
    h.runTimers();
    expect(h.store.recall(KEY, () => false)).toBeNull();
    h.clock.now = T0 + 181 * S;
    expect(h.store.recall(KEY, () => true)).toBeNull();
    h.store.save('w|c|other|', overlayWithFill(h.clock.now, 'z'));
    h.runTimers();
    expect(Object.keys(h.stored())).toEqual(['w|c|other|']);
  });

  it('keeps the 64 newest entries', () => {
    const h = harness();
    for (let i = 0; i < 65; i++) h.store.save(`w|c|t${i}|`, overlayWithFill(T0 + i * S, `f${i}`));
    h.runTimers();
    const keys = Object.keys(h.stored());
    expect(keys).toHaveLength(64);
    expect(keys).not.toContain('w|c|t0|');
  });

  it('writes at once when the page is hidden or unloaded', () => {
    for (const type of ['pagehide', 'beforeunload']) {
      const h = harness();
      h.store.save(KEY, overlayWithFill());
      expect(h.storage.map.size).toBe(0);
      h.events.fire(type);
      expect(Object.keys(h.stored())).toEqual([KEY]);
    }
  });

  it('removes an entry no longer worth keeping, but not while the ledger loads', () => {
    const h = harness();
    h.store.save(KEY, overlayWithFill());
    h.runTimers();
    h.clock.loaded = false;
    h.store.save(KEY, rest(15));
    h.store.save(KEY, overlayWithFill(T0 + S, 'later'));
    h.runTimers();
    expect(h.store.recall(KEY, () => true)?._pendingFills?.map((f) => f.id)).toEqual(['a']);
    h.clock.loaded = true;
    h.store.save(KEY, rest(15));
    h.runTimers();
    expect(h.storage.map.has(OVERLAY_STORE_KEY)).toBe(false);
  });

  it('loses nothing else when a write throws', () => {
    const h = harness();
    h.store.save('w|c|keep|', overlayWithFill());
    h.runTimers();
    const setItem = h.storage.setItem;
    h.storage.setItem = () => {
      throw new Error('quota');
    };
    h.store.save(KEY, overlayWithFill());
    expect(() => h.runTimers()).not.toThrow();
    h.storage.setItem = setItem;
    expect(Object.keys(h.stored())).toEqual(['w|c|keep|']);
    h.store.save('w|c|next|', overlayWithFill(T0, 'n'));
    h.runTimers();
    expect(Object.keys(h.stored()).sort()).toEqual(['w|c|keep|', 'w|c|next|']);
  });

  it('lets the newer position win a key two windows write, and keeps the other keys', () => {
    const storage = memoryStorage();
    const a = harness({ storage });
    const b = harness({ storage });
    a.store.save(KEY, overlayWithFill(T0 + 30 * S, 'newer'));
    a.runTimers();
    b.store.save(KEY, overlayWithFill(T0, 'stale'));
    b.store.save('w|c|b-only|', overlayWithFill(T0, 'b'));
    b.runTimers();
    expect(b.store.recall(KEY, () => true)?._pendingFills?.map((f) => f.id)).toEqual(['newer']);
    expect(Object.keys(a.stored()).sort()).toEqual([KEY, 'w|c|b-only|'].sort());
  });

  it.each([
    ['unparsable text', 'not json'],
    ['an entry that is not an object', JSON.stringify({ [KEY]: 7 })],
    ['a position that is not an object', JSON.stringify({ [KEY]: { newestAt: T0, position: 'x' } })],
  ])('reads %s as nothing stored', (_name, text) => {
    const h = harness();
    h.storage.map.set(OVERLAY_STORE_KEY, text);
    expect(h.store.has(KEY)).toBe(false);
    expect(h.store.recall(KEY, () => true)).toBeNull();
  });

  it('drops stored fields that are not finite numbers instead of making NaN shares', () => {
    const h = harness();
    const position = {
      yesShares: 'lots',
      noShares: null,
      avgYesEntry: 0.4,
      _source: 'ws-optimistic',
      _restBaseYes: 5,
      _pendingFills: [
        { id: 'a', tokenId: Y, sharesKey: 'yesShares', change: 'x', at: T0, side: 'BUY', shares: 10, price: 0.4 },
        { id: 'b', tokenId: Y, sharesKey: 'yesShares', change: 2, at: T0, side: 'BUY', shares: 2, price: 0.4 },
        'junk',
      ],
      _appliedDeltaIds: ['a', 3, 'b'],
    };
    h.storage.map.set(OVERLAY_STORE_KEY, JSON.stringify({ [KEY]: { newestAt: T0, position } }));
    const p = h.store.recall(KEY, () => true);
    expect(p).toMatchObject({ yesShares: 0, noShares: 0, avgYesEntry: 0.4, _restBaseYes: 5 });
    expect(p?._pendingFills?.map((f) => f.id)).toEqual(['b']);
    expect(p?._appliedDeltaIds).toEqual(new Set(['a', 'b']));
  });
});

function rest(yes: number): PositionOverlay {
  return {
    yesShares: yes,
    noShares: 0,
    avgYesEntry: 0.5,
    avgNoEntry: 0,
    realizedPnl: 0,
    _source: 'rest_positions',
  };
}
