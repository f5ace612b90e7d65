// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

const { fakeBus, invoke } = await import('../../shell/test-support/fake-native');
const { CoreContext } = await import('../../session/core/CoreProvider');
const { UserSettingsContext } = await import('../../settings/UserSettingsProvider');
const { MainWindowProvider } = await import('../../shell/main-window');
const { CurrentMarketProvider } = await import('../CurrentMarketProvider');
const { createFeeRateCache, makeMarketReducer } = await import('../market');
const { binary } = await import('../marketChannel/fixtures');
const { makeMarketService } = await import('../marketService');
const { cells, reducer: runnerReducer } = await import('../runner/test-kit');
const { ActionsProvider } = await import('../worker/ActionsProvider');
const { ActiveMarketsProvider, useActiveMarketsDispatch, useActiveMarketsState } =
  await import('./ActiveMarketsProvider');
const { NO_PAGE_PORTS, StreamPortsContext } = await import('./ports');
const { RECONCILE_AFTER_MS, STALE_CHECK_MS, reconcileHeldRunners, trimLadderStates } = await import('./upkeep');
type CoreValue = import('../../session/core/CoreProvider').CoreValue;
type UserSettingsValue = import('../../settings/UserSettingsProvider').UserSettingsValue;
type ActiveMarketsDispatch = import('./ActiveMarketsProvider').ActiveMarketsDispatch;
type StreamPagePorts = import('./ports').StreamPagePorts;

const T0 = 1_700_000_000_000;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  invoke.mockReset();
  invoke.mockResolvedValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const cell = (lay: number, back = 0, traded = 0) => ({ lay, back, traded });

describe('trimLadderStates', () => {
  const state = { '0.1': cell(0), '0.2': cell(5), '0.3': cell(0, 2), '0.4': cell(0, 0, 1), '0.5': cell(0) };
  it.each([
    [
      'keeps amounts and virtual bets of a runner updated 100 times',
      { _updateCount: 100, rawState: state, virtualBets: { lay: [[0.5, 3]], back: [] } },
      { _updateCount: 0, rawState: { '0.2': cell(5), '0.3': cell(0, 2), '0.4': cell(0, 0, 1), '0.5': cell(0) } },
      true,
    ],
    [
      'trims `state` when there is no raw state',
      { _updateCount: 250, state: { '0.1': cell(0), '0.2': cell(1) } },
      { _updateCount: 0, state: { '0.2': cell(1) } },
      true,
    ],
    [
      'keeps a state that would lose every key, counting again from 0',
      { _updateCount: 120, rawState: { '0.1': cell(0) } },
      { _updateCount: 0, rawState: { '0.1': cell(0) } },
      false,
    ],
    [
      'leaves a runner below 100 updates alone',
      { _updateCount: 99, rawState: state },
      { _updateCount: 99, rawState: state },
      false,
    ],
    ['leaves a runner without ladder state alone', { _updateCount: 400 }, { _updateCount: 400 }, false],
  ])('%s', (_name, runner, expected, trimmed) => {
    const map = { m: Object.freeze({ marketId: 'm', runners: Object.freeze([Object.freeze(runner)]) }) };
    const result = trimLadderStates(map);
    expect(result.trimmed).toBe(trimmed);
    expect((result.map.m as { runners: unknown[] }).runners[0]).toMatchObject(expected);
  });
});

describe('reconcileHeldRunners', () => {
  it('checks each runner with both route tokens and a condition id, and ignores failures', async () => {
    const route = (tokenId: string) => ({ tokenId });
    const runners = [
      { selectionId: 'a', backRoute: route('a-y'), layRoute: route('a-n') },
      { selectionId: 'b', conditionId: 'own', backRoute: route('b-y'), layRoute: route('b-n') },
      { selectionId: 'c', backRoute: route('c-y') },
    ];
    const checks: unknown[] = [];
    const reconcile = vi.fn((check: { runnerData: { selectionId: string } }) => {
      checks.push(check);
      if (check.runnerData.selectionId === 'a') throw new Error('chain down');
      return Promise.reject(new Error('chain down'));
    });
    expect(() =>
      reconcileHeldRunners({ m: { conditionId: 'cond', runners }, none: { conditionId: 'x' } }, reconcile as never),
    ).not.toThrow();
    await Promise.resolve();
    expect(checks).toEqual([
      { conditionId: 'cond', tokenIds: ['a-y', 'a-n'], runnerData: runners[0] },
      { conditionId: 'own', tokenIds: ['b-y', 'b-n'], runnerData: runners[1] },
    ]);
  });
});

const core = {
  currencyCode: 'USDC',
  currencyExchangeRates: {},
  exchangeToken: null,
  exchange: {},
  logoutUser: () => Promise.resolve(),
} as unknown as CoreValue;
const settings = { settings: {} } as unknown as UserSettingsValue;

function mount(
  label: string,
  {
    ports = NO_PAGE_PORTS,
    books = async () => [],
    reconcile = () => undefined,
  }: {
    ports?: StreamPagePorts;
    books?: (request?: { tokenIds?: readonly unknown[] }) => Promise<Record<string, unknown>[]>;
    reconcile?: (check: unknown) => unknown;
  } = {},
) {
  const reducer = makeMarketReducer({ runners: runnerReducer(), feeRates: createFeeRateCache() });
  const service = makeMarketService({ makeMarketRequests: () => ({ fetchActiveMarketsInfo: books }), reducer });
  const record = reducer.create(binary).updated as Record<string, unknown>;
  const handoff = {
    whenPendingMarketReady: (_id: string, ready: () => void) => {
      ready();
      return () => undefined;
    },
    takePendingMarket: () => ({ t: Date.now(), market: record }),
  };
  let dispatch: ActiveMarketsDispatch | undefined;
  let map: () => Record<string, unknown> = () => ({});
  function Probe() {
    dispatch = useActiveMarketsDispatch();
    const { activeMarketsRef } = useActiveMarketsState();
    map = () => activeMarketsRef.current;
    return null;
  }
  const view = render(
    <MainWindowProvider label={label}>
      <CoreContext.Provider value={core}>
        <UserSettingsContext.Provider value={settings}>
          <ActionsProvider>
            <CurrentMarketProvider>
              <StreamPortsContext.Provider value={ports}>
                <ActiveMarketsProvider
                  marketService={service}
                  createWorker={() => null}
                  handoff={handoff}
                  reconcileChainHoldings={reconcile}
                >
                  <Probe />
                </ActiveMarketsProvider>
              </StreamPortsContext.Provider>
            </CurrentMarketProvider>
          </ActionsProvider>
        </UserSettingsContext.Provider>
      </CoreContext.Provider>
    </MainWindowProvider>,
  );
  return { dispatch: () => dispatch as ActiveMarketsDispatch, map: () => map(), record, view };
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

describe('the provider upkeep', () => {
  it('a market window seeds itself, announces it, and refreshes its books over REST when it opens out of a collapse', async () => {
    let collapsed = false;
    const listeners = new Set<() => void>();
    let attached: { observeSocketFrame(line: unknown): void } | null = null;
    const ports: StreamPagePorts = {
      ...NO_PAGE_PORTS,
      isFeedCollapsed: () => collapsed,
      subscribeFeedCollapsed: (callback) => {
        listeners.add(callback);
        return () => listeners.delete(callback);
      },
      attachBookRefresher: (refresher) => {
        attached = refresher;
        return () => {
          attached = null;
        };
      },
    };
    const ready = vi.fn();
    fakeBus.listen('market-window-ready', (event) => ready(event.payload));
    const books = vi.fn(async () => [
      {
        asset_id: 'tmatch-y',
        market: 'tmatch',
        bids: [{ price: '0.4', size: '100' }],
        asks: [{ price: '0.6', size: '50' }],
        hash: 'h',
      },
    ]);
    const { map, view } = mount(`${binary.marketId}:::marketView`, { ports, books });
    await advance(0);
    expect(Object.keys(map())).toEqual([binary.marketId]);
    expect(ready).toHaveBeenCalledWith(expect.objectContaining({ marketId: binary.marketId }));
    expect(attached).not.toBeNull();

    for (const next of [true, false]) {
      collapsed = next;
      listeners.forEach((listener) => listener());
    }
    await advance(50);
    expect(books).toHaveBeenCalledWith({ tokenIds: expect.arrayContaining(['tmatch-y']), gapFill: false });
    const runner = (map()[binary.marketId] as { runners: { rawState: never }[] }).runners[0];
    expect(cells(runner?.rawState as never)).toEqual({ '0.6': [30, 0, 0] });

    view.unmount();
    expect(attached).toBeNull();
  });

  it('checks the chain holdings of the held runners 12 s after mount', async () => {
    const reconcile = vi.fn();
    mount(`${binary.marketId}:::marketView`, { reconcile });
    await advance(RECONCILE_AFTER_MS - 1);
    expect(reconcile).not.toHaveBeenCalled();
    await advance(1);
    expect(reconcile).toHaveBeenCalledWith(
      expect.objectContaining({ conditionId: 'tmatch', tokenIds: ['tmatch-y', 'tmatch-n'] }),
    );
  });

  it('the main window drops a market whose window closed', async () => {
    const { dispatch, map, record } = mount('main');
    act(() => dispatch().addMarketFn(record));
    await advance(0);
    await act(() => fakeBus.emit('market-window-closed', { marketId: 'another' }));
    expect(Object.keys(map())).toEqual([binary.marketId]);
    await act(() => fakeBus.emit('market-window-closed', { marketId: binary.marketId }));
    expect(map()).toEqual({});
  });

  it('the main window raises book silence after two silent reports over its stale markets', async () => {
    const raised: unknown[] = [];
    const onBook = (event: Event) => raised.push((event as CustomEvent).detail);
    window.addEventListener('pm-status-book', onBook);
    try {
      const { dispatch, record } = mount('main');
      const lastUpdate = T0 - 60_000;
      act(() => dispatch().addMarketFn({ ...record, _stale: true, _lastUpdateMs: lastUpdate }));
      await advance(STALE_CHECK_MS);
      expect(raised).toEqual([]);
      await advance(STALE_CHECK_MS);
      expect(raised).toEqual([{ since: lastUpdate }]);
    } finally {
      window.removeEventListener('pm-status-book', onBook);
    }
  });
});
