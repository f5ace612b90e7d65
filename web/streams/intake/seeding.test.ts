// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

const { invoke } = await import('../../shell/test-support/fake-native');
const { createPendingMarketHandoff } = await import('../../bets/pending-market-handoff');
const { reportMarketOpenPhases } = await import('../../market-windows/market-open-timing');
const { LOGOUT_TOAST, REOPEN_TOAST, seedMarketWindow } = await import('./seeding');
type SeedingDeps = import('./seeding').SeedingDeps;

const T0 = 1_700_000_000_000;
const KEY = 'zv:pending-market:m1';
const market = { marketId: 'm1', id: 'm1', runners: [{ selectionId: 'y' }, { selectionId: 'n' }] };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  invoke.mockReset();
  invoke.mockResolvedValue(null);
});
afterEach(() => vi.useRealTimers());

/** The opening window (the opener) and the opened one share this page's storage. */
const opener = () => createPendingMarketHandoff({ storage: localStorage, events: null });
/** What the other window sees when the opener rewrites its handoff. */
const storageEventFromOpener = () =>
  window.dispatchEvent(new StorageEvent('storage', { key: KEY, newValue: localStorage.getItem(KEY) }));

function harness(over: Partial<SeedingDeps> = {}) {
  let map: Record<string, unknown> = {};
  const seen = {
    ready: [] as unknown[],
    current: [] as string[],
    toasts: [] as string[],
    queued: [] as unknown[],
    errors: [] as string[],
    logout: vi.fn(),
    refreshBooks: vi.fn(),
  };
  const service = {
    openMarketById: vi.fn(async (): Promise<unknown> => market),
    hydrateTradedStore: vi.fn(async () => 0),
    readClobInfoUpdate: vi.fn(async () => ({ marketId: 'm1', feeRate: 0.02 })),
    readCatalogueUpdate: vi.fn(async () => null),
  };
  const deps: SeedingDeps = {
    marketId: 'm1',
    handoff: createPendingMarketHandoff({ storage: localStorage, events: window }),
    service,
    getMap: () => map,
    setMap: (next) => {
      map = next as Record<string, unknown>;
    },
    update: (next) => ({ updated: next, actions: [] }),
    pushActions: vi.fn(),
    setCurrentMarketId: (id) => seen.current.push(id),
    emitReady: (detail) => seen.ready.push(detail),
    queueMarketUpdates: (messages) => seen.queued.push(...messages),
    refreshBooks: seen.refreshBooks,
    reportPhases: (options) => reportMarketOpenPhases({ ...options, requestFrame: null }),
    toastError: (text) => seen.toasts.push(text),
    logout: seen.logout,
    pendingOpens: new Map(),
    logError: (message) => seen.errors.push(message),
    ...over,
  };
  return { deps, seen, service, map: () => map, start: () => seedMarketWindow(deps) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('seeding from the handoff', () => {
  it.each([
    ['the opener finishes its reads at 300 ms', 300, { readsMs: 300 }],
    ['the opener never finishes its reads', null, {}],
  ])('waits while %s, then seeds once without reading the market', async (_name, rewriteAt, expected) => {
    opener().writePendingMarket(market, { openedAt: T0, readsBehind: true });
    const h = harness();
    h.start();
    await vi.advanceTimersByTimeAsync(299);
    expect(h.map()).toEqual({});
    if (rewriteAt !== null) {
      await vi.advanceTimersByTimeAsync(1);
      opener().refreshPendingMarket(market, { openedAt: T0 });
      storageEventFromOpener();
    } else await vi.advanceTimersByTimeAsync(501);
    await settle();
    expect(Object.keys(h.map())).toEqual(['m1']);
    expect(h.seen.ready).toEqual([{ marketId: 'm1', market }]);
    expect(h.service.openMarketById).not.toHaveBeenCalled();
    expect(localStorage.getItem(KEY)).toBeNull();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(invoke.mock.calls).toEqual([['record_market_open', { phases: expect.objectContaining(expected) }]]);
  });

  it('splits the owed reads off, settles them through the queue and the book refresher, and reports them', async () => {
    opener().writePendingMarket({ ...market, _pendingOpenReads: ['clobInfo', 'books'] }, { openedAt: T0 - 40 });
    invoke.mockRejectedValue('Command record_market_open not found');
    const h = harness();
    h.start();
    await settle();
    expect(h.map()).toEqual({ m1: market });
    expect(h.seen.refreshBooks).toHaveBeenCalledTimes(1);
    expect(h.seen.queued).toEqual([{ marketId: 'm1', feeRate: 0.02 }]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]?.[1]).toMatchObject({ phases: { seedMs: 40, owed: 2 } });
  });

  it('puts the market in unchanged and still announces it when the reducer throws', async () => {
    opener().writePendingMarket(market, { openedAt: T0 });
    const h = harness({
      update: () => {
        throw new Error('bad record');
      },
    });
    h.start();
    await settle();
    expect(h.map()).toEqual({ m1: market });
    expect(h.seen.errors).toEqual(['Error seeding market from handoff:']);
    expect(h.seen.ready).toHaveLength(1);
  });

  it.each([
    ['missing', null],
    ['unparsable', '{"t":'],
    ['without a numeric time', JSON.stringify({ t: 'now', market })],
    ['older than 30 s', JSON.stringify({ t: T0 - 30_001, market })],
    ['without a market', JSON.stringify({ t: T0 })],
  ])('opens the market by id when the handoff is %s', async (_name, stored) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    const h = harness();
    expect(() => h.start()).not.toThrow();
    await settle();
    expect(h.service.openMarketById).toHaveBeenCalledWith({ id: 'm1', marketId: 'm1', conditionId: 'm1' });
    expect(h.map()).toEqual({ m1: market });
  });
});

describe('seeding by id', () => {
  it('follows a market that answers under another key', async () => {
    const composite = { ...market, marketId: 'event::m1' };
    const h = harness();
    h.service.openMarketById.mockResolvedValue(composite);
    h.start();
    await settle();
    expect(h.seen.current).toEqual(['event::m1']);
    expect(h.map()).toEqual({ 'event::m1': composite });
    expect(h.seen.ready).toEqual([{ marketId: 'event::m1', market: composite }]);
  });

  it('keeps one open per market in flight, and a cancelled seeding changes nothing', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const h = harness();
    h.service.openMarketById.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const cancel = h.start();
    await settle();
    cancel();
    h.start();
    await settle();
    answer(market);
    await settle();
    expect(h.service.openMarketById).toHaveBeenCalledTimes(1);
    expect(h.seen.ready).toHaveLength(1);
    expect(h.deps.pendingOpens.size).toBe(0);
  });

  it.each([
    ['Request failed with status code 401', [LOGOUT_TOAST], 1],
    ['Unauthorized', [LOGOUT_TOAST], 1],
    [{ message: 'INVALID_SESSION_INFORMATION' }, [LOGOUT_TOAST], 1],
    ['Request failed with status code 503', [REOPEN_TOAST], 0],
    [null, [REOPEN_TOAST], 0],
  ])('an open refused with %j toasts %j and signs out %i times', async (error, toasts, logouts) => {
    const h = harness();
    if (error === null) h.service.openMarketById.mockResolvedValue({ marketId: 'm1', runners: [] });
    else h.service.openMarketById.mockRejectedValue(typeof error === 'string' ? new Error(error) : error);
    h.start();
    await settle();
    expect(h.seen.toasts).toEqual(toasts);
    expect(h.seen.logout).toHaveBeenCalledTimes(logouts);
    expect(h.seen.errors).toEqual(['Error loading market:']);
    expect(h.map()).toEqual({});
    expect(h.seen.ready).toEqual([]);
  });
});
