// The window's active-markets map and its stream intake. The main window and
// market-view windows listen to their "stream-data"; every window holds a map
// that other parts may fill. The reference is the truth; a re-render only
// publishes it and tells the store's subscribers what changed.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MutableRefObject,
  type ReactNode,
} from 'react';

import { createPendingMarketHandoff } from '../../bets/pending-market-handoff';
import { pageOrderStores } from '../../bets/page-order-stores';
import {
  startPageReconciliation,
  type PageReconciliation,
  type PageReconciliationOptions,
} from '../../bets/page-reconciliation';
import { reportMarketOpenPhases } from '../../market-windows/market-open-timing';
import { ServicesContext } from '../../orders/views/ServicesProvider';
import { pageToasts } from '../../session/connection/toast-gate';
import { useCore } from '../../session/core/CoreProvider';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { isReleaseBuild, windowRoles } from '../../shell/roles';
import { useMainWindow } from '../../shell/main-window';
import { emit } from '../../shell/native';
import { requiredContext } from '../../shell/required-context';
import { useWindowEvent } from '../../shell/useWindowEvent';
import { fieldsOf, textOf } from '../catalogue/read';
import { useCurrentMarket } from '../CurrentMarketProvider';
import { installMirrorDivergence } from '../diagnostics/mirrorDivergence';
import type { MarketServicePort } from '../marketService';
import { onPageStreamText } from '../stream-data-emitter';
import { useActionsFn } from '../worker/ActionsProvider';
import { createWorkerHandoff, projectionOf, type WorkerLike } from '../worker/handoff';
import { reduceRequest } from '../worker/protocol';
import { createWorkerReducer } from '../worker/workerReducer';
import { createIntake, type Intake, type WindowKind } from './intake';
import { useStreamPorts } from './ports';
import { MARKET_WINDOW_READY, seedMarketWindow, type SeedingHandoff, type SeedingService } from './seeding';
import { createActiveMarketsStore, DEFAULT_STORE, type ActiveMarketsStore, type MarketsMap } from './store';
import { useProviderUpkeep, useWorkerInterval, type ReconcileChainHoldings } from './upkeep';

export { STALE_CHECK_MS, useWorkerInterval } from './upkeep';

export interface ActiveMarketsState {
  activeMarketsRef: MutableRefObject<Record<string, unknown>>;
  activeMarkets: MarketsMap;
}

export interface ActiveMarketsDispatch {
  addStreamUpdate(update: { payload: unknown }): void;
  addMarketFn(market: unknown): void;
  removeMarketFn(marketId: unknown): void;
  replaceMarketFn(next: unknown, previous: unknown): void;
  queueMarketUpdates(messages: unknown): void;
}

export const [ActiveMarketsStateContext, useActiveMarketsState] = requiredContext<ActiveMarketsState>(
  'ActiveMarketsStateContext',
  'useActiveMarketsState must be used within the ActiveMarketsProvider',
);
export const [ActiveMarketsDispatchContext, useActiveMarketsDispatch] = requiredContext<ActiveMarketsDispatch>(
  'ActiveMarketsDispatchContext',
  'useActiveMarketsDispatch must be used within the ActiveMarketsProvider',
);
export const ActiveMarketsStoreContext = createContext<ActiveMarketsStore>(DEFAULT_STORE);
export const useActiveMarketsStore = (): ActiveMarketsStore => useContext(ActiveMarketsStoreContext);

let cachedLabel = '';

/** The event name of this window: name + "//" + label, the plain name while no label is known. */
export function perWindowEvent(name: string, label?: string): string {
  if (cachedLabel === '') {
    const read = label ?? (typeof window !== 'undefined' ? window.__ZR_WINDOW__?.label : undefined) ?? '';
    if (read !== '') cachedLabel = read;
  }
  return cachedLabel === '' ? name : `${name}//${cachedLabel}`;
}

function defaultWorker(): WorkerLike | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('../worker/marketReducer.worker.ts', import.meta.url), {
      type: 'module',
    }) as unknown as WorkerLike;
  } catch {
    return null;
  }
}

/** The services context's market service when it reduces; the trading part may not have loaded yet. */
function serviceOf(candidate: unknown): MarketServicePort | null {
  const fields = fieldsOf(candidate);
  return fields && typeof fields.updateMarkets === 'function' && typeof fields.reprojectMarketsDisplay === 'function'
    ? (candidate as MarketServicePort)
    : null;
}

const isHidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';
const keyOf = (market: unknown) => textOf(fieldsOf(market)?.marketId);

export interface ActiveMarketsProviderProps {
  children?: ReactNode;
  /** The window's market service; the services context's by default (none until it has one). */
  marketService?: MarketServicePort | null;
  /** The main window's worker; a module worker of the page by default. */
  createWorker?: () => WorkerLike | null;
  /** Where a market-view window finds the market its opener left; this page's web storage by default. */
  handoff?: SeedingHandoff;
  /** The merge check of a two-token runner's holdings; the window's reconciliation by default. */
  reconcileChainHoldings?: ReconcileChainHoldings;
  /** Starts the watchdog and merge healer of a main or market-view window; the page's by default. */
  startReconciliation?: (options: PageReconciliationOptions) => PageReconciliation | null;
}

const openOf = (service: unknown): SeedingService | null =>
  typeof fieldsOf(service)?.openMarketById === 'function' ? (service as SeedingService) : null;

export function ActiveMarketsProvider({
  children,
  marketService,
  createWorker = defaultWorker,
  handoff,
  reconcileChainHoldings,
  startReconciliation = startPageReconciliation,
}: ActiveMarketsProviderProps) {
  const windowService = serviceOf(useContext(ServicesContext)?.marketService);
  const service = marketService === undefined ? windowService : marketService;
  const { isMainWindow, isMarketUndockWindow, currentWindow } = useMainWindow();
  const { currentActiveMarketId, setCurrentActiveMarketId } = useCurrentMarket();
  const { pushActions } = useActionsFn();
  const { settings } = useUserSettings();
  const { currencyCode, currencyExchangeRates, exchangeToken, exchange, logoutUser } = useCore();
  const ports = useStreamPorts();
  // A single-ladder window is a market window too: it follows its market as a market view does.
  const kind: WindowKind = isMainWindow
    ? 'main'
    : isMarketUndockWindow || windowRoles(currentWindow).isSingleLadderWindow
      ? 'marketView'
      : 'other';

  const activeMarketsRef = useRef<Record<string, unknown>>({});
  const [, setVersion] = useState(0);
  const storeRef = useRef<ReturnType<typeof createActiveMarketsStore> | null>(null);
  storeRef.current ??= createActiveMarketsStore();
  const inputs = { service, currentActiveMarketId, pushActions, ports, settings, currencyCode, currencyExchangeRates };
  const latest = useRef(inputs);
  latest.current = inputs;

  const repaintPending = useRef(false);
  const requestRender = useCallback(() => {
    if (repaintPending.current) return;
    repaintPending.current = true;
    const paint = () => {
      repaintPending.current = false;
      setVersion((v) => v + 1);
    };
    if (isHidden() || typeof requestAnimationFrame === 'undefined') paint();
    else requestAnimationFrame(paint);
  }, []);

  const userSettings = useCallback(
    () => ({
      ...(latest.current.settings as Record<string, unknown>),
      currencyCode: latest.current.currencyCode,
      currencyExchangeRates: latest.current.currencyExchangeRates,
    }),
    [],
  );

  // Set once the window's book refresher exists (below).
  const bookMissed = useRef<() => void>(() => undefined);

  const engines = useMemo(() => {
    let handoff: ReturnType<typeof createWorkerHandoff> | null = null;
    const intake: Intake = createIntake({
      kind,
      getMap: () => activeMarketsRef.current,
      setMap: (map) => {
        activeMarketsRef.current = map as Record<string, unknown>;
      },
      currentMarketId: () => latest.current.currentActiveMarketId,
      isHidden,
      now: () => Date.now(),
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      updateMarkets: () => {
        const current = latest.current.service;
        if (!current) return null;
        return (map, changes) => current.updateMarkets(map, changes, userSettings(), [() => undefined]);
      },
      pushActions: (actions) => latest.current.pushActions(actions),
      requestRender,
      handOff: (batches) => handoff?.enqueueGroup(batches),
      onRemoved: (id) => handoff?.removeMarket(id),
      onBookMissedWhileHidden: () => bookMissed.current(),
      ports: {
        ...latest.current.ports,
        // The ports may be replaced while the window lives: always the newest.
        noteFeedAlive: () => latest.current.ports.noteFeedAlive(),
        observeSocketFrame: (line) => latest.current.ports.observeSocketFrame(line),
        hasPendingRefreshes: () => latest.current.ports.hasPendingRefreshes(),
        fullBookTokenIds: (messages) => latest.current.ports.fullBookTokenIds(messages),
        recordLivePrints: (token, prints, at) => latest.current.ports.recordLivePrints(token, prints, at),
      },
    });
    if (kind === 'main') {
      let local: ReturnType<typeof createWorkerReducer> | null = null;
      handoff = createWorkerHandoff({
        createWorker,
        getMap: () => activeMarketsRef.current,
        settings: userSettings,
        takerFeeFor: () => undefined,
        projection: () => projectionOf(userSettings()),
        reproject: (updated) => latest.current.service?.reprojectMarketsDisplay(updated).updated,
        localReduce: (request) => {
          local ??= createWorkerReducer();
          return reduceRequest(local.reducer, request);
        },
        pushActions: (actions) => latest.current.pushActions(actions),
        requestRender,
        noteLanded: (tokens) => intake.noteLanded(tokens),
        fullBookTokenIds: (messages) => latest.current.ports.fullBookTokenIds(messages),
        hasPendingRefreshes: () => latest.current.ports.hasPendingRefreshes(),
        now: () => Date.now(),
        setTimer: (run, ms) => setTimeout(run, ms),
        clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      });
    }
    return { intake, handoff };
    // The engines live as long as the window's role; everything else is read through `latest`.
  }, [kind, createWorker, requestRender, userSettings]);

  useEffect(
    () => () => {
      engines.intake.dispose();
      engines.handoff?.dispose();
    },
    [engines],
  );

  useWorkerInterval(() => engines.handoff?.send(), kind === 'main' ? 100 : null);

  const listens = kind !== 'other';
  const take = useCallback(
    (event: { payload: unknown }) => engines.intake.addStreamUpdate({ payload: event.payload }),
    [engines],
  );
  useWindowEvent(perWindowEvent('stream-data', currentWindow), take, { enabled: listens });
  useWindowEvent(perWindowEvent('stream-ping', currentWindow), () => latest.current.ports.noteFeedAlive(), {
    enabled: listens,
  });
  useWindowEvent<{ marketId?: unknown }>(
    'market-window-closed',
    (event) => {
      const id = textOf(event.payload?.marketId);
      if (id !== '' && Object.hasOwn(activeMarketsRef.current, id)) dispatch.removeMarketFn(id);
    },
    { enabled: kind === 'main' },
  );
  useEffect(() => {
    if (!listens) return undefined;
    return onPageStreamText((text: string) => engines.intake.addStreamUpdate({ payload: text }));
  }, [engines, listens]);

  const dispatch = useMemo<ActiveMarketsDispatch>(
    () => ({
      addStreamUpdate: (update) => engines.intake.addStreamUpdate(update),
      addMarketFn(market) {
        const key = keyOf(market);
        if (key === '' || Object.hasOwn(activeMarketsRef.current, key)) return;
        activeMarketsRef.current = { ...activeMarketsRef.current, [key]: market };
        setVersion((v) => v + 1);
      },
      removeMarketFn(marketId) {
        engines.intake.removeMarket(textOf(marketId));
        setVersion((v) => v + 1);
      },
      replaceMarketFn(next, previous) {
        const key = keyOf(next);
        if (key === '' || Object.hasOwn(activeMarketsRef.current, key)) return;
        const map = { ...activeMarketsRef.current };
        delete map[keyOf(previous)];
        map[key] = next;
        activeMarketsRef.current = map;
        setVersion((v) => v + 1);
      },
      queueMarketUpdates: (messages) => engines.intake.queueMarketUpdates(messages),
    }),
    [engines],
  );

  // The inventory watchdog and the merge healer of a window that holds markets. The
  // watchdog reads and writes the map in one go, so no reducer answer lands in between.
  const reconciliationRef = useRef<PageReconciliation | null>(null);
  const startReconciliationRef = useRef(startReconciliation);
  useEffect(() => {
    if (kind === 'other') return undefined;
    const started = startReconciliationRef.current({
      getActiveMarkets: () => activeMarketsRef.current as never,
      setActiveMarkets: (map) => {
        activeMarketsRef.current = map;
        requestRender();
      },
      release: isReleaseBuild,
    });
    reconciliationRef.current = started;
    return () => {
      started?.stop();
      if (reconciliationRef.current === started) reconciliationRef.current = null;
    };
  }, [kind, requestRender]);
  const windowReconcile = useCallback<ReconcileChainHoldings>(
    (check) => reconciliationRef.current?.reconcileChainHoldings(check),
    [],
  );

  const refresherRef = useProviderUpkeep({
    kind,
    mapRef: activeMarketsRef,
    intake: engines.intake,
    getService: () => latest.current.service,
    getPorts: () => latest.current.ports,
    currentActiveMarketId,
    requestRender,
    reconcileChainHoldings: reconcileChainHoldings ?? windowReconcile,
  });
  // A book let go while hidden is read afresh on the way back, as after a long pause.
  bookMissed.current = () => {
    refresherRef.current?.noteFeedResumed(typeof document === 'undefined' ? null : document);
  };

  useEffect(() => {
    installMirrorDivergence(activeMarketsRef, (ref) => pageOrderStores().displayIntents.findDisplayIntent(ref));
  }, []);

  // A market-view window fills itself with its market: from its opener's handoff, else by id.
  const handoffRef = useRef<SeedingHandoff | null>(null);
  handoffRef.current ??= handoff ?? createPendingMarketHandoff();
  const pendingOpens = useRef(new Map<string, Promise<unknown>>());
  useEffect(() => {
    const id = currentActiveMarketId;
    const seedingService = openOf(service);
    if (kind !== 'marketView' || !id || !service || !seedingService || !settings) return undefined;
    if (Object.keys(activeMarketsRef.current).length > 0) return undefined;
    return seedMarketWindow({
      marketId: id,
      handoff: handoffRef.current as SeedingHandoff,
      service: seedingService,
      getMap: () => activeMarketsRef.current,
      setMap: (map) => {
        activeMarketsRef.current = map as Record<string, unknown>;
        setVersion((v) => v + 1);
      },
      update: (map, changes) => service.updateMarkets(map, changes, userSettings(), [() => undefined]),
      pushActions: (actions) => latest.current.pushActions(actions),
      setCurrentMarketId: (key) => setCurrentActiveMarketId(key),
      emitReady: (detail) => {
        emit(MARKET_WINDOW_READY, detail).catch((error: unknown) =>
          console.error('market-window-ready could not be sent:', error),
        );
      },
      queueMarketUpdates: (messages) => engines.intake.queueMarketUpdates(messages),
      refreshBooks: () => refresherRef.current?.noteFeedResumed(typeof document === 'undefined' ? null : document),
      reportPhases: (options) => reportMarketOpenPhases(options),
      toastError: (text) => pageToasts.error(text),
      logout: () => {
        logoutUser().catch((error: unknown) => console.error('Sign-out after a refused market read failed:', error));
      },
      pendingOpens: pendingOpens.current,
    });
  }, [
    kind,
    currentActiveMarketId,
    service,
    settings,
    exchangeToken,
    exchange,
    logoutUser,
    engines,
    refresherRef,
    setCurrentActiveMarketId,
    userSettings,
  ]);

  // After every re-render: the snapshot, the landed books, then the subscribers of what changed.
  useLayoutEffect(() => {
    const store = storeRef.current;
    store?.notify(activeMarketsRef.current);
    const landed = engines.intake.takeLanded();
    if (landed.length > 0) latest.current.ports.noteBooksLanded(landed);
  });

  const activeMarkets = activeMarketsRef.current;
  const state = useMemo(() => ({ activeMarketsRef, activeMarkets }), [activeMarkets]);
  return (
    <ActiveMarketsDispatchContext.Provider value={dispatch}>
      <ActiveMarketsStoreContext.Provider value={(storeRef.current as { store: ActiveMarketsStore }).store}>
        <ActiveMarketsStateContext.Provider value={state}>{children}</ActiveMarketsStateContext.Provider>
      </ActiveMarketsStoreContext.Provider>
    </ActiveMarketsDispatchContext.Provider>
  );
}
