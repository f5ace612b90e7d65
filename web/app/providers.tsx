// The page's providers, outermost first: each may read every one above it.
import { useEffect, useMemo, useState, type ReactNode } from 'react';

import { CoreProvider, useCore } from '../session/core/CoreProvider';
import { UserSettingsProvider } from '../settings/UserSettingsProvider';
import { AppPropertiesProvider } from '../shell/appProperties';
import { LoadingProvider } from '../shell/loading';
import { MainWindowProvider } from '../shell/main-window';
import { ModalProvider } from '../shell/modal';
import { AccountProvider, AccountStatementBetsProvider, RewardsLedgerProvider } from './stubs/account';
import {
  ActionsProvider,
  ActiveMarketIdsProvider,
  ActiveMarketsProvider,
  CurrentMarketProvider,
  StreamPortsProvider,
} from './stubs/market-model';
import {
  BetStakesProvider,
  LivescoresProvider,
  MarketFunctionsProvider,
  MarketProvider,
  RadarMappingsProvider,
} from './stubs/market-windows';
import { OpenBetsProvider, type WindowRole } from './open-bets';
import { openBetsReadsOf } from '../bets/open-bets-controller';
import type { SnapshotMarket } from '../bets/rest-snapshot';
import { useActiveMarketsState } from '../streams/intake/ActiveMarketsProvider';
import { useServices } from '../orders/views/ServicesProvider';
import { windowRoles } from '../shell/roles';
import { GlobalSearchProvider, NavigationProvider, ProviderStack } from '../navigator/state/contexts';
import { FavouritesProvider } from '../navigator/state/favourites';
import { catalogueServiceOf, MarketEventsProvider } from '../navigator/state/home-catalogue/MarketEventsProvider';
import { EventWatchlistProvider } from '../navigator/state/watchlist';
import { RidivedazaStatusProvider } from './stubs/navigator';
import { ServicesProvider } from '../orders/views/ServicesProvider';
import type { Wrapper } from './stubs/pass-through';
import { CustomSoundsProvider, ShortcutsProvider } from './stubs/settings-extras';
import { TitleBarProvider, UpdaterProvider } from './stubs/window-chrome';

function usePageVisible(): boolean {
  const read = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
  const [visible, setVisible] = useState(read);
  useEffect(() => {
    const onChange = () => setVisible(read());
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, []);
  return visible;
}

/** The route of the window's hash router, which sits inside the providers. */
function useHashRoute(): string {
  const read = () => (typeof window === 'undefined' ? '' : window.location.hash.replace(/^#/, '').split('?')[0] || '/');
  const [route, setRoute] = useState(read);
  useEffect(() => {
    const onChange = () => setRoute(read());
    window.addEventListener('hashchange', onChange);
    return () => window.removeEventListener('hashchange', onChange);
  }, []);
  return route;
}

export interface ProviderEntry {
  /** The context the provider gives. */
  name: string;
  Provider: Wrapper;
}

export function providerStack(label: string): ProviderEntry[] {
  const MainWindow: Wrapper = ({ children }) => <MainWindowProvider label={label}>{children}</MainWindowProvider>;
  // The catalogue reads through the window's market service once the
  // trading part has built one; until then it holds its empty lists.
  const MarketEvents: Wrapper = ({ children }) => {
    const { isLoggedIn } = useCore();
    const { marketService } = useServices();
    return (
      <MarketEventsProvider label={label} signedIn={isLoggedIn} service={catalogueServiceOf(marketService)}>
        {children}
      </MarketEventsProvider>
    );
  };
  const role: WindowRole = windowRoles(label).isMainWindow
    ? 'main'
    : windowRoles(label).isMarketUndockWindow
      ? 'market-view'
      : 'other';
  // The open bets read through the window's market service once there is one,
  // for the markets the window holds, so its snapshots reach their ladders.
  const OpenBets: Wrapper = ({ children }) => {
    const { isLoggedIn, walletAddress } = useCore();
    const { marketService } = useServices();
    const { activeMarkets } = useActiveMarketsState();
    const visible = usePageVisible();
    const route = useHashRoute();
    const reads = useMemo(() => openBetsReadsOf(marketService), [marketService]);
    const markets = useMemo(() => Object.values(activeMarkets) as SnapshotMarket[], [activeMarkets]);
    return (
      <OpenBetsProvider
        reads={reads}
        wallet={isLoggedIn ? walletAddress : null}
        role={role}
        label={label}
        activeMarkets={markets}
        route={route}
        visible={visible}
      >
        {children}
      </OpenBetsProvider>
    );
  };
  return [
    { name: 'MainWindowContext', Provider: MainWindow },
    { name: 'UpdaterContext', Provider: UpdaterProvider },
    { name: 'ModalContext', Provider: ModalProvider },
    { name: 'AppPropertiesContext', Provider: AppPropertiesProvider },
    { name: 'LoadingContext', Provider: LoadingProvider },
    { name: 'CoreContext', Provider: CoreProvider },
    { name: 'UserSettingsContext', Provider: UserSettingsProvider },
    { name: 'RidivedazaStatusContext', Provider: RidivedazaStatusProvider },
    { name: 'GlobalSearchContext', Provider: GlobalSearchProvider },
    { name: 'EventWatchlistContext', Provider: EventWatchlistProvider },
    { name: 'CustomSoundsContext', Provider: CustomSoundsProvider },
    { name: 'FavouritesContext', Provider: FavouritesProvider },
    { name: 'ServicesContext', Provider: ServicesProvider },
    { name: 'RewardsLedgerContext', Provider: RewardsLedgerProvider },
    { name: 'AccountStatementBetsContext', Provider: AccountStatementBetsProvider },
    { name: 'AccountContext', Provider: AccountProvider },
    { name: 'MarketEventsContext', Provider: MarketEvents },
    { name: 'NavigationContext', Provider: NavigationProvider },
    { name: 'ActionsContext', Provider: ActionsProvider },
    { name: 'CurrentMarketContext', Provider: CurrentMarketProvider },
    { name: 'StreamPortsContext', Provider: StreamPortsProvider },
    { name: 'ActiveMarketsStateContext', Provider: ActiveMarketsProvider },
    { name: 'ActiveMarketIdsContext', Provider: ActiveMarketIdsProvider },
    { name: 'MarketFunctionsContext', Provider: MarketFunctionsProvider },
    { name: 'LivescoresContext', Provider: LivescoresProvider },
    { name: 'OpenBetsContext', Provider: OpenBets },
    { name: 'BetStakesContext', Provider: BetStakesProvider },
    { name: 'MarketContext', Provider: MarketProvider },
    { name: 'ShortcutsContext', Provider: ShortcutsProvider },
    { name: 'RadarMappingsContext', Provider: RadarMappingsProvider },
    { name: 'TitleBarContext', Provider: TitleBarProvider },
  ];
}

// The composer nests the last listed outermost; the root's list reads
// outermost first, so it is handed over reversed.
function composerOrder(entries: readonly ProviderEntry[]): Wrapper[] {
  return entries.map(({ Provider }) => Provider).reverse();
}

/** Nests `children` in the providers, the first listed outermost. */
export function foldProviders(entries: readonly ProviderEntry[], children: ReactNode): ReactNode {
  return <ProviderStack with={composerOrder(entries)}>{children}</ProviderStack>;
}

export function RootProviders({ label, children }: { label: string; children?: ReactNode }) {
  // One list per label: a fresh wrapper type on each render would remount the page.
  const providers = useMemo(() => composerOrder(providerStack(label)), [label]);
  return <ProviderStack with={providers}>{children}</ProviderStack>;
}
