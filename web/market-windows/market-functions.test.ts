import { describe, expect, it, vi } from 'vitest';

import { createMarketFunctions, type MarketFunctionsDeps, type MarketServiceReads } from './market-functions';

type Fields = Record<string, unknown>;

function harness({
  markets = {} as Record<string, Fields>,
  ids = Object.keys(markets),
  main = true,
  service = {
    openMarketById: (m: Fields) => Promise.resolve({ ...m, marketId: String(m.marketId ?? m.id), runners: [{}] }),
  } as MarketServiceReads | null,
  labels = [] as string[],
} = {}) {
  const log: string[] = [];
  const state = { current: 'x' as string | null, ids: [...ids], markets: { ...markets }, loading: false };
  const closed: string[] = [];
  const toasts: string[] = [];
  const errors: string[] = [];
  const emitted: Array<[string, unknown]> = [];
  const deps: MarketFunctionsDeps = {
    service: () => service,
    isMainWindow: () => main,
    activeMarkets: () => state.markets,
    activeMarketIds: () => state.ids,
    setActiveMarketIds: (update) => void (state.ids = update(state.ids)),
    addMarket: (m) => void (state.markets[String((m as Fields).marketId)] = m as Fields),
    removeMarket: (id) => void delete state.markets[id],
    replaceMarket: (next, previous) => {
      delete state.markets[String((previous as Fields).marketId)];
      state.markets[String((next as Fields).marketId)] = next as Fields;
    },
    setCurrentMarketId: (id) => void (state.current = id),
    clearSearch: () => void log.push('clear search'),
    startLoading: (text) => {
      state.loading = true;
      log.push(`loading ${text}`);
    },
    stopLoading: () => void (state.loading = false),
    logout: vi.fn(() => Promise.resolve()),
    toastError: (text) => void toasts.push(text),
    emit: (event, payload) => {
      emitted.push([event, payload]);
      return Promise.resolve();
    },
    windowLabels: () => Promise.resolve(labels),
    windowOf: (label) => ({ label, close: () => Promise.resolve(), destroy: () => Promise.resolve() }),
    closeWindow: (win) => {
      closed.push(win.label);
      return Promise.resolve();
    },
    logError: (message) => void errors.push(message),
  };
  return { fns: createMarketFunctions(deps), state, closed, toasts, errors, emitted, log, deps };
}

const ten = Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`m${i}`, { marketId: `m${i}`, runners: [{}] }]));

describe('openMarket', () => {
  it('with 10 markets open refuses an eleventh with the toast, and makes one of the 10 current without reading', async () => {
    const read = vi.fn();
    const h = harness({ markets: ten, service: { openMarketById: read } });
    await expect(h.fns.openMarket({ marketId: 'new' })).resolves.toBeUndefined();
    expect(h.toasts).toEqual(['10 markets open — close one to open another']);
    expect(h.state.current).toBeNull();
    await expect(h.fns.openMarket({ marketId: 'm4' })).resolves.toMatchObject({ marketId: 'm4' });
    expect(h.state.current).toBe('m4');
    expect(read).not.toHaveBeenCalled();
  });

  it.each([
    ['its own condition id', { marketId: 'other', conditionId: '0xc1' }],
    ['a source market', { marketId: 'other', sourceConditionIds: ['0xc1'] }],
    ['a runner', { marketId: 'other', runners: [{ conditionId: '0xc1' }] }],
  ])('a record sharing a condition id through %s selects the active market', async (_name, target) => {
    const h = harness({ markets: { held: { marketId: 'held', conditionId: '0xc1', runners: [{}] } } });
    await expect(h.fns.openMarket(target)).resolves.toMatchObject({ marketId: 'held' });
    expect(h.state.current).toBe('held');
  });

  it('reads a new market with the main window budget, adds it and makes it current; the overlay comes down', async () => {
    const read = vi.fn((m: Fields) => Promise.resolve({ ...m, runners: [{}] }));
    const h = harness({ service: { openMarketById: read } });
    await h.fns.openMarket({ marketId: 'm1' });
    expect(read).toHaveBeenCalledWith({ marketId: 'm1' }, { tradedStore: false, readBudgetMs: 1000 });
    expect(h.state.current).toBe('m1');
    expect(h.state.markets.m1).toBeDefined();
    expect(h.log).toEqual(['loading Opening market...', 'clear search']);
    expect(h.state.loading).toBe(false);

    const other = harness({ main: false, service: { openMarketById: read } });
    await other.fns.openMarket({ marketId: 'm2' });
    expect(read).toHaveBeenLastCalledWith({ marketId: 'm2' }, undefined);
  });

  it.each([
    ['401', 'Request failed with status 401', true],
    ['Unauthorized', 'Unauthorized', true],
    ['an expired session', 'INVALID_SESSION_INFORMATION', true],
    ['anything else', 'network down', false],
  ])('a failure with %s toasts, logs out when the session expired, and never rejects', async (_n, message, out) => {
    const h = harness({ service: { openMarketById: () => Promise.reject(new Error(message)) } });
    await expect(h.fns.openMarket({ marketId: 'm1' })).resolves.toBeNull();
    expect(h.toasts).toEqual(["Couldn't open this market — try again"]);
    expect(h.errors).toEqual(['Error opening market:']);
    expect(h.deps.logout).toHaveBeenCalledTimes(out ? 1 : 0);
    expect(h.state.loading).toBe(false);
  });

  it('does nothing without a market service', async () => {
    const h = harness({ service: null });
    await expect(h.fns.openMarket({ marketId: 'm1' })).resolves.toBeUndefined();
    expect(h.fns.marketFromMenu({}, {})).toBeNull();
    await expect(h.fns.readMarketBehindWindow({}, [])).resolves.toBeNull();
  });
});

describe('closeMarket', () => {
  it('closing "12" closes its own windows after releasing their guard, and leaves "123:::marketView" open', async () => {
    const labels = ['12:::marketView', '12::::r1', '12::::marketChartsView::::a', '123:::marketView', '12', 'main'];
    const h = harness({ markets: { 12: { marketId: '12' }, 123: { marketId: '123' } }, labels });
    await h.fns.closeMarket({ marketId: '12' });
    expect(h.emitted).toEqual([['close-guard-release', { labelPrefix: '12:::' }]]);
    expect(h.closed).toEqual(['12:::marketView', '12::::r1', '12::::marketChartsView::::a']);
    expect(Object.keys(h.state.markets)).toEqual(['123']);
    expect(h.state.ids).toEqual(['123']);
    expect(h.state.current).toBeNull();
  });

  it('a failed listing toasts; a failed guard release only logs', async () => {
    const h = harness({ labels: ['1:::marketView'] });
    h.deps.emit = () => Promise.reject(new Error('bus'));
    h.deps.windowLabels = () => Promise.reject(new Error('shell'));
    const fns = createMarketFunctions(h.deps);
    await expect(fns.closeMarket({ marketId: '1' })).resolves.toBeUndefined();
    expect(h.errors).toEqual(['Error releasing close guard:', 'Error closing market:']);
    expect(h.toasts).toEqual(["Couldn't close this market"]);
  });
});

describe('replaceMarket', () => {
  it("puts the new id at the old one's place and makes it current", async () => {
    const h = harness({ markets: { a: { marketId: 'a' }, b: { marketId: 'b' }, c: { marketId: 'c' } } });
    await h.fns.replaceMarket({ marketId: 'n' }, { marketId: 'b' });
    expect(h.state.ids).toEqual(['a', 'n', 'c']);
    expect(h.state.current).toBe('n');
  });

  it('a failed read toasts the switch text and the overlay comes down', async () => {
    const h = harness({ service: { openMarketById: () => Promise.reject(new Error('x')) } });
    await expect(h.fns.replaceMarket({ marketId: 'n' }, { marketId: 'b' })).resolves.toBeNull();
    expect(h.toasts).toEqual(["Couldn't switch market — try again"]);
    expect(h.state.loading).toBe(false);
  });
});

describe('main-window events', () => {
  it.each([
    ['an object', { marketId: '1.5' }],
    ['JSON text', '{"marketId":"1.5"}'],
  ])('a closed market-view window given as %s drops its market and closes its charts windows', async (_n, payload) => {
    const labels = ['1__dot__5::::marketChartsView::::x', '1__dot__5::::r1', '1__dot__55::::marketChartsView::::x'];
    const h = harness({ markets: { '1.5': { marketId: '1.5' } }, labels });
    await h.fns.onMarketWindowClosed(payload);
    expect(h.state.markets).toEqual({});
    expect(h.closed).toEqual(['1__dot__5::::marketChartsView::::x']);
  });

  it('an open request opens the market here and then its window; one without a market id is ignored', async () => {
    const h = harness();
    const open = vi.fn(() => Promise.resolve());
    await h.fns.onOpenFromUndock('{"market":{"marketId":"m9"}}', open);
    expect(open).toHaveBeenCalledWith(expect.objectContaining({ marketId: 'm9' }));
    await h.fns.onOpenFromUndock({ market: { name: 'no id' } }, open);
    await h.fns.onOpenFromUndock('not json', open);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('an open request at the limit still opens the window of a market already active by id', async () => {
    const h = harness({ markets: ten });
    h.state.markets = {};
    const open = vi.fn(() => Promise.resolve());
    await h.fns.onOpenFromUndock({ market: { marketId: 'm3' } }, open);
    expect(open).toHaveBeenCalledWith({ marketId: 'm3' });
  });
});
