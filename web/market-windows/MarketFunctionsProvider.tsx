// The window's market operations as a context, and, in the main window, the
// answers to the events by which market-view windows hand markets back.

import { useMemo, useRef, type ReactNode } from 'react';

import { useGlobalSearch } from '../navigator/state/contexts';
import { useServices } from '../orders/views/ServicesProvider';
import { useCore } from '../session/core/CoreProvider';
import { showErrorToast } from '../session/connection/toast-gate';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { useLoading } from '../shell/loading';
import { useMainWindow } from '../shell/main-window';
import { allWindowLabels, emit, windowControls } from '../shell/native';
import { requiredContext } from '../shell/required-context';
import { useWindowEvent } from '../shell/useWindowEvent';
import { closeWindowSerialised, MARKET_UNDOCK_CLOSED_EVENT } from '../shell/windows/close-window';
import { useActiveMarketIds } from '../streams/ActiveMarketIdsProvider';
import { useCurrentMarket } from '../streams/CurrentMarketProvider';
import { useActiveMarketsDispatch, useActiveMarketsState } from '../streams/intake/ActiveMarketsProvider';
import {
  createMarketFunctions,
  type MarketFunctions,
  type MarketFunctionsDeps,
  type MarketServiceReads,
} from './market-functions';
import { openMarketViewWindow } from './openers';

export const OPEN_MARKET_FROM_UNDOCK_EVENT = 'open-market-from-undock';

export type MarketFunctionsValue = Pick<
  MarketFunctions,
  'openMarket' | 'closeMarket' | 'replaceMarket' | 'marketFromMenu' | 'noteMarketOpening' | 'readMarketBehindWindow'
>;

export const [MarketFunctionsContext, useMarketFunctions] = requiredContext<MarketFunctionsValue>(
  'MarketFunctionsContext',
  'MarketFunctionsContext must be used within the MarketFunctionsProvider',
);

/** The page's own ways to reach other windows; tests give their own. */
export type MarketWindowShell = Pick<
  MarketFunctionsDeps,
  'emit' | 'windowLabels' | 'windowOf' | 'closeWindow' | 'toastError'
> & {
  openWindow: (request: { settings: unknown; market: Record<string, unknown> }) => Promise<unknown>;
};

const pageShell: MarketWindowShell = {
  emit: (event, payload) => emit(event, payload),
  windowLabels: allWindowLabels,
  windowOf: (label) => windowControls(label),
  closeWindow: (win) => closeWindowSerialised(win),
  toastError: (text) => showErrorToast(text),
  openWindow: (request) => openMarketViewWindow(request),
};

export function MarketFunctionsProvider({
  children,
  shell = pageShell,
}: {
  children?: ReactNode;
  shell?: MarketWindowShell;
}) {
  const { marketService } = useServices();
  const { isMainWindow } = useMainWindow();
  const { activeMarketsRef } = useActiveMarketsState();
  const dispatch = useActiveMarketsDispatch();
  const { activeMarketIdsRef, setActiveMarketIds } = useActiveMarketIds();
  const { setCurrentActiveMarketId } = useCurrentMarket();
  const { setGlobalSearch } = useGlobalSearch();
  const { startLoading, stopLoading } = useLoading();
  const { logoutUser } = useCore();
  const { settings } = useUserSettings();

  // The operations read the newest of these on every call.
  const now = {
    marketService,
    isMainWindow,
    dispatch,
    setActiveMarketIds,
    setCurrentActiveMarketId,
    setGlobalSearch,
    startLoading,
    stopLoading,
    logoutUser,
    settings,
    shell,
  };
  const latest = useRef(now);
  latest.current = now;

  const functions = useMemo(
    () =>
      createMarketFunctions({
        service: () => (latest.current.marketService as MarketServiceReads | null) ?? null,
        isMainWindow: () => latest.current.isMainWindow,
        activeMarkets: () => activeMarketsRef.current,
        // The list as last rendered, with the changes of this turn already applied.
        activeMarketIds: () => activeMarketIdsRef.current,
        setActiveMarketIds: (update) =>
          latest.current.setActiveMarketIds((previous) => {
            const next = update(previous);
            activeMarketIdsRef.current = next;
            return next;
          }),
        addMarket: (market) => latest.current.dispatch.addMarketFn(market),
        removeMarket: (id) => latest.current.dispatch.removeMarketFn(id),
        replaceMarket: (next, previous) => latest.current.dispatch.replaceMarketFn(next, previous),
        setCurrentMarketId: (id) => latest.current.setCurrentActiveMarketId(id),
        clearSearch: () => latest.current.setGlobalSearch(''),
        startLoading: (text) => latest.current.startLoading({ text }),
        stopLoading: () => latest.current.stopLoading(),
        logout: () => latest.current.logoutUser(),
        toastError: (text) => latest.current.shell.toastError(text),
        emit: (event, payload) => latest.current.shell.emit(event, payload),
        windowLabels: () => latest.current.shell.windowLabels(),
        windowOf: (label) => latest.current.shell.windowOf(label),
        closeWindow: (win) => latest.current.shell.closeWindow(win),
        logError: (message, error) => console.error(message, error),
      }),
    [activeMarketsRef, activeMarketIdsRef],
  );

  useWindowEvent(MARKET_UNDOCK_CLOSED_EVENT, (event) => void functions.onMarketWindowClosed(event.payload), {
    enabled: isMainWindow,
  });
  useWindowEvent(
    OPEN_MARKET_FROM_UNDOCK_EVENT,
    (event) =>
      void functions.onOpenFromUndock(event.payload, (market) =>
        latest.current.shell.openWindow({ settings: latest.current.settings, market }),
      ),
    { enabled: isMainWindow },
  );

  const value = useMemo<MarketFunctionsValue>(
    () => ({
      openMarket: functions.openMarket,
      closeMarket: functions.closeMarket,
      replaceMarket: functions.replaceMarket,
      marketFromMenu: functions.marketFromMenu,
      noteMarketOpening: functions.noteMarketOpening,
      readMarketBehindWindow: functions.readMarketBehindWindow,
    }),
    [functions],
  );
  return <MarketFunctionsContext.Provider value={value}>{children}</MarketFunctionsContext.Provider>;
}
