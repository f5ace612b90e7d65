// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { loadTradingPart } from '../../orders/services/trading-part-loader';
import { ServicesProvider } from '../../orders/views/ServicesProvider';
import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { UserSettingsContext, type UserSettingsValue } from '../../settings/UserSettingsProvider';
import { MainWindowProvider } from '../../shell/main-window';
import { CurrentMarketProvider } from '../CurrentMarketProvider';
import { createFeeRateCache, makeMarketReducer } from '../market';
import { binary, line } from '../marketChannel/fixtures';
import { makeMarketService } from '../marketService';
import { cells, reducer as runnerReducer } from '../runner/test-kit';
import { ActionsProvider } from '../worker/ActionsProvider';
import {
  ActiveMarketsProvider,
  STALE_CHECK_MS,
  useActiveMarketsDispatch,
  useActiveMarketsState,
  useActiveMarketsStore,
  type ActiveMarketsDispatch,
  type ActiveMarketsProviderProps,
} from './ActiveMarketsProvider';
import type { PageReconciliationOptions } from '../../bets/page-reconciliation';
import type { ActiveMarketsStore } from './store';

afterEach(cleanup);

// The trading part is a large module graph: loaded (and transformed) once here,
// on a generous limit, rather than inside a case that runs under fake timers
// and the case's own time limit on a loaded machine.
beforeAll(async () => {
  await loadTradingPart();
}, 120_000);

const core = { currencyCode: 'USDC', currencyExchangeRates: {} } as unknown as CoreValue;
const settings = { settings: {} } as unknown as UserSettingsValue;

function mount(
  label: string,
  {
    windowService = false,
    reads = {},
    startReconciliation = () => null,
  }: {
    windowService?: boolean;
    reads?: object;
    startReconciliation?: ActiveMarketsProviderProps['startReconciliation'];
  } = {},
) {
  const reducer = makeMarketReducer({ runners: runnerReducer(), feeRates: createFeeRateCache() });
  const service = makeMarketService({ makeMarketRequests: () => reads, reducer });
  const record = reducer.create(binary).updated;
  let dispatch: ActiveMarketsDispatch | undefined;
  let store: ActiveMarketsStore | undefined;
  function Probe() {
    dispatch = useActiveMarketsDispatch();
    store = useActiveMarketsStore();
    useActiveMarketsState();
    return null;
  }
  render(
    <MainWindowProvider label={label}>
      <CoreContext.Provider value={core}>
        <UserSettingsContext.Provider value={settings}>
          <ActionsProvider>
            <CurrentMarketProvider>
              {windowService ? (
                <ServicesProvider>
                  <ActiveMarketsProvider createWorker={() => null} startReconciliation={startReconciliation}>
                    <Probe />
                  </ActiveMarketsProvider>
                </ServicesProvider>
              ) : (
                <ActiveMarketsProvider
                  marketService={service}
                  createWorker={() => null}
                  startReconciliation={startReconciliation}
                >
                  <Probe />
                </ActiveMarketsProvider>
              )}
            </CurrentMarketProvider>
          </ActionsProvider>
        </UserSettingsContext.Provider>
      </CoreContext.Provider>
    </MainWindowProvider>,
  );
  return { dispatch: () => dispatch as ActiveMarketsDispatch, store: () => store as ActiveMarketsStore, record };
}

const book = (bid: string) =>
  `${line({
    event_type: 'book',
    asset_id: 'tmatch-y',
    market: 'tmatch',
    bids: [{ price: bid, size: '100' }],
    asks: [{ price: '0.6', size: '50' }],
    hash: bid,
  })}\r\n`;

describe('ActiveMarketsProvider', () => {
  it('a market window reduces a streamed book into its market and tells that runner', async () => {
    vi.useFakeTimers();
    try {
      const { dispatch, store, record } = mount(`${binary.marketId}:::marketView`);
      const yes = vi.fn();
      const no = vi.fn();
      act(() => dispatch().addMarketFn(record));
      store().subscribe(yes, `${binary.marketId}::tmatch-y`);
      store().subscribe(no, `${binary.marketId}::tmatch-n`);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(50);
      });
      yes.mockClear();
      no.mockClear();
      act(() => dispatch().addStreamUpdate({ payload: book('0.4') }));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(50);
      });
      const market = store().getSnapshot()[binary.marketId] as { runners: { rawState: never }[] };
      // The book's ask of 50 shares at 0.6 is money at the display price on the yes runner.
      expect(cells(market.runners[0]?.rawState as never)).toEqual({ '0.6': [30, 0, 0] });
      expect(yes).toHaveBeenCalled();
      expect(typeof (market as { _lastUpdateMs?: number })._lastUpdateMs).toBe('number');

      act(() => dispatch().removeMarketFn(binary.marketId));
      expect(store().getSnapshot()).toEqual({});
    } finally {
      vi.useRealTimers();
    }
  });

  it('a market window whose feed falls silent marks its market stale and takes a repeated book again', async () => {
    vi.useFakeTimers();
    try {
      const { dispatch, store, record } = mount(`${binary.marketId}:::marketView`);
      act(() => dispatch().addMarketFn(record));
      const market = () => store().getSnapshot()[binary.marketId] as { _stale?: boolean; _lastUpdateMs?: number };
      const sendBook = async () => {
        act(() => dispatch().addStreamUpdate({ payload: book('0.4') }));
        await act(async () => {
          await vi.advanceTimersByTimeAsync(50);
        });
        return market()._lastUpdateMs;
      };
      const first = await sendBook();
      // The same book again is a repeat: nothing is reduced, so nothing is committed.
      expect(await sendBook()).toBe(first);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(STALE_CHECK_MS * 6);
      });
      expect(market()._stale).toBe(true);
      expect(await sendBook()).toBeGreaterThan(first as number);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a market window hidden while its book arrives reads the book afresh on its return, however soon', async () => {
    vi.useFakeTimers();
    let hidden = false;
    const visibility = vi
      .spyOn(document, 'visibilityState', 'get')
      .mockImplementation(() => (hidden ? 'hidden' : 'visible'));
    const hiddenFlag = vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
    const turn = (to: boolean) => {
      hidden = to;
      act(() => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
    };
    try {
      const rest = {
        asset_id: 'tmatch-y',
        market: 'tmatch',
        bids: [],
        asks: [{ price: '0.6', size: '50' }],
        hash: 'r',
      };
      const fetchActiveMarketsInfo = vi.fn(async () => [{ tokenId: 'tmatch-y', ...rest }]);
      const { dispatch, store, record } = mount(`${binary.marketId}:::marketView`, {
        reads: { fetchActiveMarketsInfo },
      });
      act(() => dispatch().addMarketFn(record));
      turn(true);
      act(() => dispatch().addStreamUpdate({ payload: book('0.4') }));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1_000);
      });
      const runner = () =>
        (store().getSnapshot()[binary.marketId] as { runners: { rawState: never }[] }).runners[0]?.rawState as never;
      expect(cells(runner())).toEqual({});
      // Back after half a second: a pause that short reads nothing unless a book was missed.
      turn(false);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(100);
      });
      expect(fetchActiveMarketsInfo).toHaveBeenCalledTimes(1);
      expect(cells(runner())).toEqual({ '0.6': [30, 0, 0] });
    } finally {
      visibility.mockRestore();
      hiddenFlag.mockRestore();
      vi.useRealTimers();
    }
  });

  it('without a market service of its own, a market window reduces through the services of the window', async () => {
    vi.useFakeTimers();
    try {
      const { dispatch, store, record } = mount(`${binary.marketId}:::marketView`, { windowService: true });
      // The trading part loads on its own schedule; the window holds its market meanwhile.
      await act(async () => {
        await vi.dynamicImportSettled();
      });
      act(() => dispatch().addMarketFn(record));
      act(() => dispatch().addStreamUpdate({ payload: book('0.4') }));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(50);
      });
      const market = store().getSnapshot()[binary.marketId] as { runners: { rawState: never }[] };
      expect(Object.keys(cells(market.runners[0]?.rawState as never))).toEqual(['0.6']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('replaces a market only when the new one is not held yet', () => {
    const { dispatch, store, record } = mount('main');
    act(() => dispatch().addMarketFn(record));
    act(() => dispatch().replaceMarketFn(record, { marketId: 'other' }));
    expect(Object.keys(store().getSnapshot())).toEqual([binary.marketId]);
    const next = { ...record, marketId: 'next', id: 'next' };
    act(() => dispatch().replaceMarketFn(next, record));
    expect(Object.keys(store().getSnapshot())).toEqual(['next']);
  });

  it.each([
    ['main', true],
    [`${binary.marketId}:::marketView`, true],
    ['settings', false],
  ])('window %s starts the reconciliation over its map: %s', async (label, starts) => {
    vi.useFakeTimers();
    try {
      const stop = vi.fn();
      const reconcile = vi.fn((check: { tokenIds?: unknown }) => ({
        check,
        reconciled: false,
        reason: 'cooldown' as const,
      }));
      let options: PageReconciliationOptions | undefined;
      const startReconciliation = vi.fn((given: PageReconciliationOptions) => {
        options = given;
        return { reconcileChainHoldings: reconcile as never, stop };
      });
      const { dispatch, store, record } = mount(label, { startReconciliation });
      expect(startReconciliation).toHaveBeenCalledTimes(starts ? 1 : 0);
      if (!starts) return;
      act(() => dispatch().addMarketFn(record));
      expect(Object.keys(options?.getActiveMarkets() ?? {})).toEqual([binary.marketId]);
      // A repaired map becomes the window's map and reaches the store's readers.
      type Runner = { backRoute?: { tokenId?: string }; layRoute?: { tokenId?: string } };
      const runners = (record as { runners: Runner[] }).runners;
      const repaired = {
        ...(record as object),
        runners: runners.map((r) => ({ ...r, runnerInventory: { yesShares: 10 } })),
      };
      await act(async () => {
        options?.setActiveMarkets({ [binary.marketId]: repaired } as never);
        await vi.advanceTimersByTimeAsync(50);
      });
      expect(store().getSnapshot()[binary.marketId]).toBe(repaired);
      // Once the markets have settled, every two-token runner goes through the merge check.
      await act(async () => {
        await vi.advanceTimersByTimeAsync(12_000);
      });
      expect(reconcile.mock.calls.map(([check]) => check.tokenIds)).toEqual(
        runners.map((r) => [r.backRoute?.tokenId, r.layRoute?.tokenId]),
      );
      cleanup();
      expect(stop).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('refuses use outside its provider', () => {
    function Probe() {
      useActiveMarketsDispatch();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow('useActiveMarketsDispatch must be used within the ActiveMarketsProvider');
  });
});
