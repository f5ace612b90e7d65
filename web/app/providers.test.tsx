// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { createContext, useContext, useEffect, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);

import { FILTERS_KEY } from '../navigator/state/filters';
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
