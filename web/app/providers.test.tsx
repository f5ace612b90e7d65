// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { createContext, useContext, useEffect, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);

import { binaryMarket } from '../bets/test-support/binary-market';
import { FILTERS_KEY } from '../navigator/state/filters';
import { invoke } from '../shell/test-support/fake-native';
import { ActiveMarketsStateContext, type ActiveMarketsState } from '../streams/intake/ActiveMarketsProvider';
import { ServicesContext, type ServicesValue } from '../orders/views/ServicesProvider';
import { CoreContext, type CoreValue } from '../session/core/CoreProvider';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { useMainWindow } from '../shell/main-window';
import { foldProviders, providerStack, RootProviders } from './providers';

afterEach(cleanup);

const Path = createContext<string[]>([]);

function recorder(name: string) {
  return {
    name,
    Provider: ({ children }: { children?: ReactNode }) => {
      const outer = useContext(Path);
      return <Path.Provider value={[...outer, name]}>{children}</Path.Provider>;
    },
  };
}

function ShowPath() {
  return <span data-testid="path">{useContext(Path).join('>')}</span>;
}

describe('provider stack', () => {
  it('nests the first listed outermost', () => {
    const view = render(<>{foldProviders([recorder('a'), recorder('b'), recorder('c')], <ShowPath />)}</>);
    expect(view.getByTestId('path').textContent).toBe('a>b>c');
  });

  it('lists the contexts from the window roles outward to the title bar inward', () => {
    expect(providerStack('main').map((p) => p.name)).toEqual([
      'MainWindowContext',
      'UpdaterContext',
      'ModalContext',
      'AppPropertiesContext',
      'LoadingContext',
      'CoreContext',
      'UserSettingsContext',
      'RidivedazaStatusContext',
      'GlobalSearchContext',
      'EventWatchlistContext',
      'CustomSoundsContext',
      'FavouritesContext',
      'ServicesContext',
      'RewardsLedgerContext',
      'AccountStatementBetsContext',
      'AccountContext',
      'MarketEventsContext',
      'NavigationContext',
      'ActionsContext',
      'CurrentMarketContext',
      'StreamPortsContext',
      'ActiveMarketsStateContext',
      'ActiveMarketIdsContext',
      'MarketFunctionsContext',
      'LivescoresContext',
      'OpenBetsContext',
      'BetStakesContext',
      'MarketContext',
      'ShortcutsContext',
      'RadarMappingsContext',
      'TitleBarContext',
    ]);
  });

  it('lets the innermost child read the window roles and the settings', () => {
    function Probe() {
      const win = useMainWindow();
      const { settings } = useUserSettings();
      return (
        <span data-testid="probe">
          {win.currentWindow}/{String(win.isMarketUndockWindow)}/{String(typeof settings.global)}
        </span>
      );
    }
    const view = render(
      <RootProviders label="5__dot__1:::marketView">
        <Probe />
      </RootProviders>,
    );
    expect(view.getByTestId('probe').textContent).toBe('5__dot__1:::marketView/true/object');
  });

  it('keeps the page mounted when the root renders again', () => {
    const mounts = vi.fn();
    function Page() {
      useEffect(() => mounts(), []);
      return null;
    }
    const view = render(
      <RootProviders label="main">
        <Page />
      </RootProviders>,
    );
    view.rerender(
      <RootProviders label="main">
        <Page />
      </RootProviders>,
    );
    expect(mounts).toHaveBeenCalledOnce();
  });

  it('refuses the window roles outside the provider', () => {
    function Outside() {
      useMainWindow();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Outside />)).toThrow('useMainWindow must be used within a MainWindowProvider');
  });
});

describe('the home catalogue in the root', () => {
  afterEach(() => localStorage.clear());

  it.each([
    ['a market service with the catalogue reads', true, 1],
    ['a market service without them', false, 0],
  ])('reads the sports catalogue through %s', async (_name, withReads, reads) => {
    localStorage.setItem(FILTERS_KEY, JSON.stringify({ selectedTagSlug: 'sports', selectedSubcategorySlug: 'soccer' }));
    const getNavigationMarketsInfo = vi.fn(async () => [{ sport: 'epl', series: '10188' }]);
    const getSportsEvents = vi.fn(async () => []);
    const marketService = withReads ? { getNavigationMarketsInfo, getSportsEvents } : { openMarketById: vi.fn() };
    const MarketEvents = providerStack('main').find((p) => p.name === 'MarketEventsContext')!.Provider;
    render(
      <CoreContext.Provider value={{ isLoggedIn: true } as CoreValue}>
        <ServicesContext.Provider value={{ marketService } as unknown as ServicesValue}>
          <MarketEvents />
        </ServicesContext.Provider>
      </CoreContext.Provider>,
    );
    await act(async () => {});
    expect(getNavigationMarketsInfo).toHaveBeenCalledTimes(reads);
    expect(getSportsEvents).toHaveBeenCalledTimes(reads);
  });
});

describe('the open bets in the root', () => {
  const MARKET = binaryMarket({ marketId: 'm1', conditionId: 'c1', yes: 'y', no: 'n' });
  // What the exchange lists: one resting order the stream never told of.
  const RESTING = {
    id: '0xrest',
    market: 'c1',
    asset_id: 'y',
    side: 'BUY',
    original_size: '10',
    size_matched: '0',
    price: '0.4',
  };

  function serviceReads() {
    return {
      getOpenBets: vi.fn(async () => [RESTING]),
      fetchUserMatchedTrades: vi.fn(async (_q: { conditionIds: string[] }) => []),
      fetchUserPositions: vi.fn(async (_q: { conditionIds: string[] }) => []),
      fetchMarketCatalogueByIds: vi.fn(async () => []),
    };
  }

  function mountOpenBets(label: string, markets: Record<string, unknown>) {
    const marketService = { openMarketById: vi.fn(), ...serviceReads() };
    const OpenBets = providerStack(label).find((p) => p.name === 'OpenBetsContext')!.Provider;
    const state = { activeMarketsRef: { current: markets }, activeMarkets: markets } as ActiveMarketsState;
    render(
      <CoreContext.Provider value={{ isLoggedIn: true, walletAddress: '0xAbC' } as CoreValue}>
        <ServicesContext.Provider value={{ marketService } as unknown as ServicesValue}>
          <ActiveMarketsStateContext.Provider value={state}>
            <OpenBets />
          </ActiveMarketsStateContext.Provider>
        </ServicesContext.Provider>
      </CoreContext.Provider>,
    );
    return marketService;
  }

  const emittedLines = () =>
    invoke.mock.calls
      .filter(([command]) => command === 'emit_ridivedaza_stream_data')
      .flatMap(([, args]) => String(args?.payload).split('\r\n').filter(Boolean))
      .map((line) => JSON.parse(line) as Record<string, unknown>);

  beforeEach(() => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T12:00:00Z') });
    invoke.mockReset();
    invoke.mockImplementation(async () => undefined);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    window.location.hash = '';
  });

  it.each([
    ['main', 'main'],
    ['a market window', 'evt1:::m1:::marketView'],
  ])('in %s reads the window’s markets through the market service and sends their snapshot', async (_name, label) => {
    const service = mountOpenBets(label, { m1: MARKET });
    await act(() => vi.advanceTimersByTimeAsync(3_500));
    expect(service.getOpenBets).toHaveBeenCalled();
    expect(service.fetchUserPositions).toHaveBeenCalledWith({ conditionIds: ['c1'] });
    expect(service.fetchUserMatchedTrades).toHaveBeenCalledWith({ conditionIds: ['c1'] });
    const snapshots = emittedLines().filter((line) => line.event_type === 'order_snapshot');
    expect(snapshots.length).toBeGreaterThan(0);
    // The order only the exchange knows is in the market's picture.
    expect(JSON.stringify(snapshots.at(-1))).toContain('0xrest');
    expect(snapshots.every((line) => line.market === 'c1')).toBe(true);
  });

  it('keeps reading the open orders of a main window without markets only on My bets', async () => {
    const polls = async (hash: string) => {
      window.location.hash = hash;
      const service = mountOpenBets('main', {});
      await act(() => vi.advanceTimersByTimeAsync(5_000));
      const first = service.getOpenBets.mock.calls.length;
      await act(() => vi.advanceTimersByTimeAsync(125_000));
      cleanup();
      return service.getOpenBets.mock.calls.length - first;
    };
    expect(await polls('#/my-bets')).toBeGreaterThanOrEqual(2);
    expect(await polls('#/')).toBe(0);
  });
});
