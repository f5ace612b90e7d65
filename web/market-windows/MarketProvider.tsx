// The window's current market as four contexts: the window's choices for it
// (static), whether it is a crypto up/down market, its record and bet lists
// (data), and the static choices with profit and loss, balance and trades.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';

import { pnl as pagePnl } from '../bets/pnl';
import { remapStakeSelections, RUNNER_STAKE_SELECTIONS_KEY, STAKE_PRESET_REMOVED_EVENT } from '../ladder/stakes';
import { cryptoPriceViewOf, DEFAULT_MARKET_DEFINITIONS } from '../settings/defaults';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { requiredContext } from '../shell/required-context';
import { useStoredState as pageStoredState } from '../shell/useStoredState';
import { useCurrentMarket } from '../streams/CurrentMarketProvider';
import { useActiveMarketsState } from '../streams/intake/ActiveMarketsProvider';
import { findActiveMarket } from '../streams/marketIds';
import { pageMarketReducer } from '../streams/pageMarketService';
import { isCryptoUpDownMarket, runnersOf, shapeBucketOf } from '../settings/presets/market-shape';
import { rememberLayout } from '../settings/presets/remembered-layouts';
import { firstDisplayedRunners, keptDisplayedRunners, ladderLimitOf, runnerIdOf } from './displayed-runners';
import { ordersFingerprint, pricesFingerprint } from './market-fingerprints';
import {
  betListsOf,
  marketPlanChange,
  migrateStakeDefinitions,
  planChange,
  resolveRunnerBetStakePlan,
  type BetLists,
  type BetStakePlan,
} from './market-context-rules';

type Fields = Record<string, unknown>;
type Setter<T> = (next: T | ((previous: T) => T)) => void;
type UseStoredState = <T>(key: string, initial: T | (() => T)) => [T, Setter<T>];

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const EMPTY: Fields = Object.freeze({}) as Fields;

export interface MarketStaticValue {
  marketDefinitions: Fields;
  setMarketDefinitions: Setter<Fields>;
  marketId: string | null;
  tickSize: number | undefined;
  displayedRunnerIds: string[];
  displayedRunnerIdsByMarket: Record<string, string[]>;
  setDisplayedRunnerIdsByMarket: Setter<Record<string, string[]>>;
  runnerSelectedBetStakeByMarket: Record<string, unknown>;
  setRunnerSelectedBetStakeByMarket: Setter<Record<string, unknown>>;
  resolveRunnerBetStakePlan: (selectionId: unknown, marketId?: unknown) => BetStakePlan;
  setRunnerBetStakePlan: (selectionId: unknown, plan: BetStakePlan, marketId?: unknown) => void;
  setMarketBetStakePlan: (plan: BetStakePlan) => void;
  marketRunnerIds: string[];
}

export interface MarketDataValue extends BetLists {
  currentMarket: Fields;
  marketWithRunnersAsObjs: Record<string, Fields>;
}

export interface MarketValue extends Omit<MarketStaticValue, 'tickSize'> {
  marketExitPnL: Record<string, unknown>;
  marketPnL: Record<string, unknown>;
  marketBalance: Record<string, unknown>;
  marketTrade: Record<string, unknown>;
  tradesValue: { show: boolean; value: number | null };
  trades: Record<string, unknown>;
}

export const [MarketStaticContext, useMarketStatic] = requiredContext<MarketStaticValue>(
  'MarketStaticContext',
  'MarketStaticContext must be used within the MarketProvider',
);
export const [MarketDataContext, useMarketData] = requiredContext<MarketDataValue>(
  'MarketDataContext',
  'MarketDataContext must be used within the MarketProvider',
);
export const [MarketContext, useMarket] = requiredContext<MarketValue>(
  'MarketContext',
  'MarketContext must be used within the MarketProvider',
);
/** The market's values as one snapshot, for views that show a few of them and must not render on every price. */
export interface MarketSnapshot {
  data: MarketDataValue;
  market: MarketValue;
  static: MarketStaticValue;
}

export interface MarketSnapshotStore {
  get(): MarketSnapshot;
  subscribe(listener: () => void): () => void;
}

/** A store holding the newest snapshot; `publish` tells the listeners after the commit that made it. */
export function createMarketSnapshotStore(first: MarketSnapshot) {
  let current = first;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** Holds the snapshot without telling anyone (during the render that made it). */
    hold(next: MarketSnapshot) {
      current = next;
    },
    publish() {
      for (const listener of [...listeners]) listener();
    },
  };
}

export const [MarketSnapshotContext, useMarketSnapshotStore] = requiredContext<MarketSnapshotStore>(
  'MarketSnapshotContext',
  'MarketSnapshotContext must be used within the MarketProvider',
);

const shallowEqual = (a: unknown, b: unknown): boolean => {
  if (Object.is(a, b)) return true;
  const x = fieldsOf(a);
  const y = fieldsOf(b);
  if (!x || !y) return false;
  const keys = Object.keys(x);
  return keys.length === Object.keys(y).length && keys.every((k) => Object.is(x[k], y[k]));
};

/**
 * What `select` picks of the market's snapshot: the caller renders again only
 * when the pick changes (field by field, or by `equal`), not on every market update.
 */
export function useMarketSelector<T>(
  select: (snapshot: MarketSnapshot) => T,
  equal: (a: T, b: T) => boolean = shallowEqual,
): T {
  const store = useMarketSnapshotStore();
  const last = useRef<{ value: T } | null>(null);
  const read = () => {
    const next = select(store.get());
    if (last.current && equal(last.current.value, next)) return last.current.value;
    last.current = { value: next };
    return next;
  };
  return useSyncExternalStore(store.subscribe, read);
}

export const CryptoMarketContext = createContext(false);
CryptoMarketContext.displayName = 'CryptoMarketContext';

export const useIsCryptoMarket = (): boolean => useContext(CryptoMarketContext) === true;

/** The price display type of this window's market. */
export function useMarketPriceDisplayType(): string {
  const crypto = useIsCryptoMarket();
  const { settings } = useUserSettings();
  return priceDisplayTypeOf(settings, crypto);
}

export function priceDisplayTypeOf(settings: unknown, crypto: boolean): string {
  if (crypto && cryptoPriceViewOf(settings) === 'cents') return 'cents';
  const global = fieldsOf(fieldsOf(settings)?.global) ?? {};
  const own = [global.priceDisplayType, global.oddsDisplayType].find((v) => typeof v === 'string' && v !== '');
  return (own as string | undefined) ?? 'impliedOdds';
}

/** The bet-panel definitions a new user starts with. */
export function initialMarketDefinitions(settings: unknown): Fields {
  const stakeType = fieldsOf(fieldsOf(settings)?.marketGlobal)?.defaultStakeType;
  return {
    ...DEFAULT_MARKET_DEFINITIONS,
    ...(typeof stakeType === 'string' && stakeType ? { betStakePlan: stakeType } : {}),
  };
}

export interface MarketCalculators {
  calculateMarketBalance: (market: unknown, options: { hedge: boolean; betCommission: number }) => Fields;
  calculateExposureAndTrade: (market: unknown) => Record<string, unknown>;
  calculateTrades: (input: { marketTrade: unknown; marketBalance: unknown }) => { show: boolean; value: number | null };
  calculateMarketExitPnL: (market: unknown) => Record<string, unknown>;
}

function pageCalculators(): MarketCalculators {
  const reducer = pageMarketReducer();
  return {
    calculateMarketBalance: (market, options) => reducer.calculateMarketBalance(market, options) as unknown as Fields,
    calculateExposureAndTrade: (market) => reducer.calculateExposureAndTrade(market) as Record<string, unknown>,
    calculateTrades: (input) => reducer.calculateTrades(input) as { show: boolean; value: number | null },
    calculateMarketExitPnL: (market) => pagePnl.calculateMarketExitPnL(market as never) as Record<string, unknown>,
  };
}

export interface MarketProviderProps {
  children?: ReactNode;
  useStoredState?: UseStoredState;
  calculators?: MarketCalculators;
  /** The page that carries `pm:stake-preset-removed`. */
  page?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  /** The taker-fee table's version; a change recomputes the balances. */
  feeTableVersion?: number;
}

export function MarketProvider({
  children,
  useStoredState = pageStoredState,
  calculators,
  page = typeof window === 'undefined' ? undefined : window,
  feeTableVersion = 0,
}: MarketProviderProps) {
  const { settings, updateMultipleSettings } = useUserSettings();
  const { currentActiveMarketId } = useCurrentMarket();
  const { activeMarkets } = useActiveMarketsState();
  const calc = useMemo(() => calculators ?? pageCalculators(), [calculators]);

  // ---- the current market: by its key, else by any id it shares (a composite record) ----
  const found = useMemo(() => {
    if (!currentActiveMarketId) return null;
    return findActiveMarket({
      targetMarket: { marketId: currentActiveMarketId, conditionId: currentActiveMarketId },
      activeMarkets,
    });
  }, [currentActiveMarketId, activeMarkets]);
  const currentMarket = (fieldsOf(found?.market) ?? EMPTY) as Fields;
  const marketId = found?.marketId ?? currentActiveMarketId ?? null;
  const runners = useMemo(
    () => (Array.isArray(currentMarket.runners) ? (currentMarket.runners as unknown[]) : []),
    [currentMarket.runners],
  );
  const runnerIdsText = runners.map(runnerIdOf).join('|');
  const marketRunnerIds = useMemo(
    () =>
      runners
        .map((r) => fieldsOf(r)?.selectionId)
        .filter((id) => id !== undefined && id !== null && id !== '')
        .map(String),
    // The ids, not the runner objects, decide.
    [runnerIdsText],
  );

  // ---- stored values ----
  const [marketDefinitions, setMarketDefinitions] = useStoredState<Fields>('marketDefinitions', () =>
    initialMarketDefinitions(settings),
  );
  const [runnerSelectedBetStakeByMarket, setRunnerSelectedBetStakeByMarket] = useStoredState<Record<string, unknown>>(
    RUNNER_STAKE_SELECTIONS_KEY,
    {},
  );
  const [runnerControlOverridesByMarket, setOverrides] = useStoredState<Record<string, unknown>>(
    'runnerControlOverridesByMarket',
    {},
  );

  // ---- the one-time migrations ----
  const migrated = useRef(false);
  useEffect(() => {
    if (migrated.current) return;
    migrated.current = true;
    const { definitions, settingsChanges } = migrateStakeDefinitions(marketDefinitions, settings);
    if (JSON.stringify(definitions) !== JSON.stringify(marketDefinitions)) setMarketDefinitions(definitions);
    if (settingsChanges.length > 0) updateMultipleSettings(settingsChanges);
  });

  // ---- a removed stake-rail entry renumbers the runners' choices ----
  useEffect(() => {
    if (!page) return undefined;
    const onRemoved = (event: Event) => {
      const id = fieldsOf((event as CustomEvent).detail)?.id;
      setRunnerSelectedBetStakeByMarket((previous) => remapStakeSelections(previous ?? {}, id));
    };
    page.addEventListener(STAKE_PRESET_REMOVED_EVENT, onRemoved);
    return () => page.removeEventListener(STAKE_PRESET_REMOVED_EVENT, onRemoved);
  }, [page, setRunnerSelectedBetStakeByMarket]);

  // ---- displayed runners ----
  const [displayedRunnerIdsByMarket, setDisplayedRunnerIdsByMarket] = useState<Record<string, string[]>>({});
  const limit = ladderLimitOf(settings);
  const orderBy = fieldsOf(settings.marketGlobal)?.orderBy;
  const latest = useRef({ currentMarket, settings });
  latest.current = { currentMarket, settings };
  useEffect(() => {
    if (!marketId || runnerIdsText === '') return;
    const { currentMarket: market, settings: now } = latest.current;
    setDisplayedRunnerIdsByMarket((map) => {
      const own = map[marketId];
      if (!own) {
        const first = firstDisplayedRunners(market, now);
        return first.length > 0 ? { ...map, [marketId]: first } : map;
      }
      const kept = keptDisplayedRunners(own, market, now);
      return kept.join('|') === own.join('|') ? map : { ...map, [marketId]: kept };
    });
  }, [marketId, runnerIdsText, limit, orderBy, displayedRunnerIdsByMarket]);
  const ownList = marketId ? displayedRunnerIdsByMarket[marketId] : undefined;
  const displayedRunnerIds = useMemo(
    () => (ownList ? keptDisplayedRunners(ownList, latest.current.currentMarket, latest.current.settings) : []),
    [ownList, runnerIdsText, limit],
  );
  const displayedText = displayedRunnerIds.join('|');
  useEffect(() => {
    if (displayedRunnerIds.length === 0) return;
    const runners = runnersOf(latest.current.currentMarket);
    rememberLayout(shapeBucketOf(runners, latest.current.currentMarket), runners, displayedRunnerIds);
  }, [displayedText]);

  // ---- stake plans ----
  const planInputs = useRef({ settings, marketDefinitions, overrides: runnerControlOverridesByMarket });
  planInputs.current = { settings, marketDefinitions, overrides: runnerControlOverridesByMarket };
  const globalMode = fieldsOf(settings.marketGlobal)?.globalBetStakeMode === true;
  const defaultStakeType = fieldsOf(settings.marketGlobal)?.defaultStakeType;
  const resolvePlan = useCallback(
    (selectionId: unknown, forMarket: unknown = marketId) =>
      resolveRunnerBetStakePlan(planInputs.current, selectionId, forMarket),
    // Rebuilt when a stored plan or the mode changes, so readers re-render.
    [marketId, marketDefinitions, runnerControlOverridesByMarket, globalMode, defaultStakeType],
  );
  const apply = useCallback(
    (change: { definitions?: Fields; overrides?: Readonly<Record<string, unknown>> }) => {
      if (change.definitions) setMarketDefinitions(change.definitions);
      if (change.overrides) setOverrides(change.overrides as Record<string, unknown>);
    },
    [setMarketDefinitions, setOverrides],
  );
  const setRunnerBetStakePlan = useCallback(
    (selectionId: unknown, plan: BetStakePlan, forMarket: unknown = marketId) =>
      apply(planChange(planInputs.current, selectionId, plan, forMarket)),
    [apply, marketId],
  );
  const setMarketBetStakePlan = useCallback(
    (plan: BetStakePlan) => apply(marketPlanChange(planInputs.current, plan, marketId, marketRunnerIds)),
    [apply, marketId, marketRunnerIds],
  );

  const tickSize = typeof currentMarket.tickSize === 'number' ? currentMarket.tickSize : undefined;
  const staticValue = useMemo<MarketStaticValue>(
    () => ({
      marketDefinitions,
      setMarketDefinitions,
      marketId,
      tickSize,
      displayedRunnerIds,
      displayedRunnerIdsByMarket,
      setDisplayedRunnerIdsByMarket,
      runnerSelectedBetStakeByMarket,
      setRunnerSelectedBetStakeByMarket,
      resolveRunnerBetStakePlan: resolvePlan,
      setRunnerBetStakePlan,
      setMarketBetStakePlan,
      marketRunnerIds,
    }),
    [
      marketDefinitions,
      setMarketDefinitions,
      marketId,
      tickSize,
      displayedRunnerIds,
      displayedRunnerIdsByMarket,
      runnerSelectedBetStakeByMarket,
      setRunnerSelectedBetStakeByMarket,
      resolvePlan,
      setRunnerBetStakePlan,
      setMarketBetStakePlan,
      marketRunnerIds,
    ],
  );

  // ---- data ----
  const dataValue = useMemo<MarketDataValue>(() => {
    const byId: Record<string, Fields> = {};
    for (const value of runners) {
      const runner = fieldsOf(value);
      if (!runner) continue;
      for (const key of [runner.selectionId, runner.id])
        if (key !== undefined && key !== null && key !== '') byId[String(key)] = runner;
    }
    return { currentMarket, marketWithRunnersAsObjs: byId, ...betListsOf(currentMarket) };
  }, [currentMarket, runners]);

  // ---- profit and loss: recomputed on their fingerprints only ----
  const prices = pricesFingerprint(currentMarket);
  const orders = ordersFingerprint(currentMarket);
  const usable = marketId !== null && runners.length > 0;
  const figures = useRef({
    exit: EMPTY as Record<string, unknown>,
    balance: { marketPnL: EMPTY, rest: EMPTY } as { marketPnL: Record<string, unknown>; rest: Record<string, unknown> },
    trade: EMPTY as Record<string, unknown>,
  });
  const marketExitPnL = useMemo(() => {
    if (!usable) return figures.current.exit;
    const merged = { ...latest.current.currentMarket, ...marketDefinitions, ...settings, betCommission: 0 };
    figures.current.exit = calc.calculateMarketExitPnL(merged);
    return figures.current.exit;
  }, [
    usable,
    orders,
    currentMarket.feeRate,
    currentMarket.tickSize,
    marketDefinitions,
    settings,
    feeTableVersion,
    calc,
  ]);
  const balance = useMemo(() => {
    if (!usable) return figures.current.balance;
    const { marketPnL, ...rest } = calc.calculateMarketBalance(latest.current.currentMarket, {
      hedge: true,
      betCommission: 0,
    });
    figures.current.balance = { marketPnL: fieldsOf(marketPnL) ?? {}, rest };
    return figures.current.balance;
  }, [usable, prices, orders, feeTableVersion, calc]);
  const marketTrade = useMemo(() => {
    if (!usable) return figures.current.trade;
    figures.current.trade = calc.calculateExposureAndTrade(latest.current.currentMarket);
    return figures.current.trade;
  }, [usable, prices, orders, feeTableVersion, calc]);
  const tradesValue = useMemo(
    () => calc.calculateTrades({ marketTrade, marketBalance: balance.rest }),
    [marketTrade, balance, calc],
  );
  const trades = useMemo(
    () =>
      Object.fromEntries(
        Object.entries(marketTrade).filter(([, entry]) => fieldsOf(fieldsOf(entry)?.trade)?.isValid === true),
      ),
    [marketTrade],
  );

  const marketValue = useMemo<MarketValue>(() => {
    const { tickSize: _omitted, ...rest } = staticValue;
    void _omitted;
    return {
      ...rest,
      marketExitPnL,
      marketPnL: balance.marketPnL,
      marketBalance: balance.rest,
      marketTrade,
      tradesValue,
      trades,
    };
  }, [staticValue, marketExitPnL, balance, marketTrade, tradesValue, trades]);

  const snapshot = useMemo<MarketSnapshot>(
    () => ({ data: dataValue, market: marketValue, static: staticValue }),
    [dataValue, marketValue, staticValue],
  );
  const [snapshots] = useState(() => createMarketSnapshotStore(snapshot));
  snapshots.hold(snapshot);
  useLayoutEffect(() => snapshots.publish(), [snapshots, snapshot]);

  const crypto = isCryptoUpDownMarket(currentMarket);
  return (
    <MarketSnapshotContext.Provider value={snapshots}>
      <MarketStaticContext.Provider value={staticValue}>
        <CryptoMarketContext.Provider value={crypto}>
          <MarketDataContext.Provider value={dataValue}>
            <MarketContext.Provider value={marketValue}>{children}</MarketContext.Provider>
          </MarketDataContext.Provider>
        </CryptoMarketContext.Provider>
      </MarketStaticContext.Provider>
    </MarketSnapshotContext.Provider>
  );
}
