import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createPendingMarketHandoff,
  recordMarketOpenPhases,
  settleOwedReads,
  type HandoffEvents,
  type HandoffStorage,
} from './pending-market-handoff';

const T0 = 1_700_000_000_000;
const market = { marketId: 'm1', runners: [{ id: 'r' }] };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

/** One storage seen by two windows: a write in one is a `storage` event in the other. */
function twoWindows() {
  const map = new Map<string, string>();
  const listeners = [
    new Set<(e: { key?: string | null; newValue?: string | null }) => void>(),
    new Set<(e: { key?: string | null; newValue?: string | null }) => void>(),
  ];
  const windowOf = (me: 0 | 1) => {
    const storage: HandoffStorage = {
      getItem: (k) => map.get(k) ?? null,
      setItem: (k, v) => {
        map.set(k, v);
        listeners[1 - me]?.forEach((l) => l({ key: k, newValue: v }));
      },
      removeItem: (k) => void map.delete(k),
      key: (i) => [...map.keys()][i] ?? null,
      get length() {
        return map.size;
      },
      clear: () => map.clear(),
    } as HandoffStorage;
    const events: HandoffEvents = {
      addEventListener: (_t, l) => void listeners[me]?.add(l),
      removeEventListener: (_t, l) => void listeners[me]?.delete(l),
    };
    return createPendingMarketHandoff({ storage, events });
  };
  return { map, opener: windowOf(0), opened: windowOf(1) };
}

describe('the pending-market handoff', () => {
  it('is taken once, then gone', () => {
    const { opener, opened } = twoWindows();
    opener.writePendingMarket(market, { openedAt: T0 });
    expect(opened.takePendingMarket('m1')?.market).toEqual(market);
    expect(opened.takePendingMarket('m1')).toBeNull();
  });

  it('is neither taken nor kept 31 s after it was written, and sweeps foreign values', () => {
    const { opener, opened, map } = twoWindows();
    opener.writePendingMarket(market);
    map.set('zv:pending-market:junk', 'not json');
    map.set('other-key', 'kept');
    vi.setSystemTime(T0 + 31_000);
    expect(opener.sweepPendingMarkets()).toBe(2);
    expect([...map.keys()]).toEqual(['other-key']);
    opener.writePendingMarket(market);
    vi.setSystemTime(T0 + 62_000);
    expect(opened.takePendingMarket('m1')).toBeNull();
  });

  it.each([
    ['no id', { runners: [{}] }],
    ['no runners', { marketId: 'm2' }],
  ])('writes nothing for a market with %s', (_name, m) => {
    const { opener, map } = twoWindows();
    opener.writePendingMarket(m);
    expect(map.size).toBe(0);
  });

  it('waits for a handoff whose opener is still reading until the rewrite', () => {
    const { opener, opened } = twoWindows();
    opener.writePendingMarket(market, { openedAt: T0, readsBehind: true });
    const ready = vi.fn();
    opened.whenPendingMarketReady('m1', ready);
    vi.advanceTimersByTime(300);
    expect(ready).not.toHaveBeenCalled();
    expect(opener.refreshPendingMarket(market, { openedAt: T0 })).toBe(true);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(opened.takePendingMarket('m1')).toMatchObject({ readsMs: 300, openedAt: T0 });
    vi.advanceTimersByTime(1_000);
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it('stops waiting 800 ms after the opening, and at once without reads behind', () => {
    const { opener, opened } = twoWindows();
    opener.writePendingMarket(market, { openedAt: T0 - 200, readsBehind: true });
    const late = vi.fn();
    opened.whenPendingMarketReady('m1', late);
    vi.advanceTimersByTime(599);
    expect(late).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(late).toHaveBeenCalledTimes(1);
    const now = vi.fn();
    opened.whenPendingMarketReady('absent', now);
    expect(now).toHaveBeenCalledTimes(1);
    expect(opener.refreshPendingMarket({ marketId: 'absent', runners: [] })).toBe(false);
  });

  it('ignores storage that throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => undefined,
      key: () => null,
      length: 0,
    } as unknown as HandoffStorage;
    const h = createPendingMarketHandoff({ storage: broken, events: null });
    expect(() => h.writePendingMarket(market)).not.toThrow();
    expect(h.takePendingMarket('m1')).toBeNull();
  });
});

describe('market-open phases', () => {
  it('are computed once, after two frames or 2 s, even when sending fails', async () => {
    const frames: (() => void)[] = [];
    const send = vi.fn(() => Promise.reject(new Error('Command record_market_open not found')));
    recordMarketOpenPhases({
      openedAt: T0 - 900,
      readsMs: 120.4,
      owed: 2,
      send,
      timeOrigin: T0 - 700,
      requestFrame: (fn) => frames.push(fn),
    });
    vi.advanceTimersByTime(50);
    frames.shift()?.();
    frames.shift()?.();
    expect(send.mock.calls).toEqual([[{ navMs: 200, seedMs: 900, paintMs: 950, readsMs: 120, owed: 2 }]]);
    vi.advanceTimersByTime(2_000);
    expect(send).toHaveBeenCalledTimes(1);
    await Promise.resolve();
  });

  it('are sent after 2 s without frames, never below 0, and not at all without an opening time', () => {
    const send = vi.fn();
    recordMarketOpenPhases({ openedAt: T0 + 5_000, send, timeOrigin: T0, requestFrame: null });
    recordMarketOpenPhases({ send, requestFrame: null });
    vi.advanceTimersByTime(2_000);
    expect(send.mock.calls).toEqual([[{ navMs: 0, seedMs: 0, paintMs: 0, readsMs: 0, owed: 0 }]]);
  });
});

describe('owed reads', () => {
  it('settles each owed part and ignores failures', async () => {
    const queueUpdate = vi.fn();
    const resumed = vi.fn();
    await settleOwedReads({
      owed: ['books', 'clobInfo', 'catalogue'],
      market,
      service: {
        readClobInfoUpdate: () => Promise.reject(new Error('down')),
        readCatalogueUpdate: async () => ({ c: 1 }),
      },
      freshBook: { resumed },
      queueUpdate,
    });
    expect(resumed).toHaveBeenCalledWith(market);
    expect(queueUpdate.mock.calls).toEqual([[{ c: 1 }]]);
  });
});
