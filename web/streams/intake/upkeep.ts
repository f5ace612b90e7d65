// The timers and helpers that keep a window's active-markets map in shape:
// ladder states trimmed in the main window, stale markets marked, the
// book-silence signal, fresh books after a pause or a collapse, and the
// chain-holdings check some seconds after the markets settle.

import { useEffect, useRef, type MutableRefObject } from 'react';

import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import {
  createBookRefresher,
  fetchBooksForTokens,
  fullBookTokenIds,
  selectMarketsToRefresh,
  type BookReads,
  type BookRefresher,
} from '../freshBooks';
import { booksToChanges } from '../marketChannel';
import { streamIdsOf } from '../marketIds';
import {
  STALE_AFTER_MS,
  allMarketsSilentSince,
  lastFeedAlive,
  markAllStale,
  markStaleByFeed,
  reportBookSilence,
  subscribedTokens,
  usePageVisibility,
} from '../signals';
import type { Intake, WindowKind } from './intake';
import type { StreamPagePorts } from './ports';
import type { MarketsMap } from './store';

export const STALE_CHECK_MS = 10_000;
export const TRIM_AFTER_UPDATES = 100;
export const RECONCILE_AFTER_MS = 12_000;

export interface ChainHoldingsCheck {
  conditionId: string;
  tokenIds: [string, string];
  runnerData: unknown;
}

export type ReconcileChainHoldings = (check: ChainHoldingsCheck) => unknown;

/** Calls the latest callback every `delayMs`; null means no timer. */
export function useWorkerInterval(callback: () => void, delayMs: number | null): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    if (delayMs === null) return undefined;
    const handle = setInterval(() => latest.current(), delayMs);
    return () => clearInterval(handle);
  }, [delayMs]);
}

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const positive = (value: unknown) => typeof value === 'number' && value > 0;

/** The price keys of the state worth keeping: a virtual bet there, or an amount. */
function keptState(state: Fields, virtualBets: unknown): Fields {
  const virtual = new Set<string>();
  for (const side of ['lay', 'back']) {
    for (const entry of listOf(fieldsOf(virtualBets)?.[side])) {
      if (Array.isArray(entry) && entry.length > 0) virtual.add(String(entry[0]));
    }
  }
  const kept: Fields = {};
  for (const [key, cellValue] of Object.entries(state)) {
    const cell = fieldsOf(cellValue);
    if (virtual.has(key) || positive(cell?.lay) || positive(cell?.back) || positive(cell?.traded))
      kept[key] = cellValue;
  }
  return kept;
}

/**
 * Main window: runners updated 100 times or more drop the empty price keys of
 * their ladder state (a state that would lose every key stays whole) and
 * count again from 0. Answers the map (the same one when no runner qualified)
 * and whether a state was trimmed.
 */
export function trimLadderStates(map: MarketsMap): { map: MarketsMap; trimmed: boolean } {
  let next: Record<string, unknown> | null = null;
  let trimmed = false;
  for (const [key, marketValue] of Object.entries(map)) {
    const market = fieldsOf(marketValue);
    if (!market || !Array.isArray(market.runners)) continue;
    let runners: unknown[] | null = null;
    market.runners.forEach((runnerValue: unknown, index: number) => {
      const runner = fieldsOf(runnerValue);
      if (!runner || !(Number(runner._updateCount) >= TRIM_AFTER_UPDATES)) return;
      const field = fieldsOf(runner.rawState) ? 'rawState' : fieldsOf(runner.state) ? 'state' : null;
      if (field === null) return;
      const state = runner[field] as Fields;
      const kept = keptState(state, runner.virtualBets);
      const keptCount = Object.keys(kept).length;
      const replace = keptCount > 0 && keptCount < Object.keys(state).length;
      if (replace) trimmed = true;
      runners ??= [...(market.runners as unknown[])];
      runners[index] = { ...runner, ...(replace ? { [field]: kept } : {}), _updateCount: 0 };
    });
    if (runners) {
      next ??= { ...map };
      next[key] = { ...market, runners };
    }
  }
  return { map: next ?? map, trimmed };
}

/** Every runner with both route tokens and a condition id goes through the check; failures are ignored. */
export function reconcileHeldRunners(map: MarketsMap, reconcile: ReconcileChainHoldings): void {
  for (const marketValue of Object.values(map)) {
    const market = fieldsOf(marketValue);
    for (const runnerValue of listOf(market?.runners)) {
      const runner = fieldsOf(runnerValue);
      if (!runner) continue;
      const back = textOf(fieldsOf(runner.backRoute)?.tokenId);
      const lay = textOf(fieldsOf(runner.layRoute)?.tokenId);
      const conditionId = textOf(runner.conditionId) || textOf(market?.conditionId);
      if (back === '' || lay === '' || conditionId === '') continue;
      try {
        const answer = reconcile({ conditionId, tokenIds: [back, lay], runnerData: runner });
        if (answer && typeof (answer as Promise<unknown>).catch === 'function')
          (answer as Promise<unknown>).catch(() => undefined);
      } catch {
        // the check repairs what it can; a failure leaves the runner as it was
      }
    }
  }
}

/** A provider given no check leaves the held runners as they are. */
const noChainCheck: ReconcileChainHoldings = () => undefined;

export interface WindowBookRefresherDeps {
  isMainWindow: boolean;
  getMap(): MarketsMap;
  getService(): unknown;
  intake: Pick<Intake, 'bookHashes' | 'queueBooks'>;
  isFeedCollapsed(): boolean;
}

/** The window's book refresher, reading through the market service and delivering through the intake. */
export function createWindowBookRefresher(
  deps: WindowBookRefresherDeps,
  options: Pick<Parameters<typeof createBookRefresher>[0], 'now' | 'setTimer' | 'clearTimer' | 'registry'> = {},
): BookRefresher {
  const reads = () => {
    const service = deps.getService() as Partial<BookReads> | null;
    return service && typeof service.fetchActiveMarketsInfo === 'function' ? (service as BookReads) : null;
  };
  return createBookRefresher({
    ...options,
    getMarkets: () =>
      selectMarketsToRefresh({
        markets: deps.getMap(),
        isMainWindow: deps.isMainWindow,
        marketUndockView: true,
        collapsed: deps.isFeedCollapsed(),
      }),
    tokensOf: (id, markets) => streamIdsOf([id], markets).assetIds,
    canFetch: () => reads() !== null,
    fetchBooks: (ids) => {
      const service = reads();
      return service ? fetchBooksForTokens(service, ids) : [];
    },
    forgetBookHashes: (ids) => {
      for (const id of ids) deps.intake.bookHashes.delete(id);
    },
    deliverBooks: (books) => {
      const queued = deps.intake.queueBooks(booksToChanges({ books, activeMarkets: deps.getMap() }));
      return queued.length > 0 ? fullBookTokenIds(queued) : [];
    },
  });
}

export interface UpkeepOptions {
  kind: WindowKind;
  mapRef: MutableRefObject<Record<string, unknown>>;
  intake: Intake;
  getService(): unknown;
  getPorts(): StreamPagePorts;
  currentActiveMarketId: string | null;
  requestRender(): void;
  reconcileChainHoldings?: ReconcileChainHoldings;
}

const thawed = (map: MarketsMap) => Object.fromEntries(Object.entries(map).filter(([, m]) => !Object.isFrozen(m)));

/** Answers the window's book refresher (main and market-view windows only). */
export function useProviderUpkeep({
  kind,
  mapRef,
  intake,
  getService,
  getPorts,
  currentActiveMarketId,
  requestRender,
  reconcileChainHoldings = noChainCheck,
}: UpkeepOptions): MutableRefObject<BookRefresher | null> {
  const refresherRef = useRef<BookRefresher | null>(null);
  const getPortsRef = useRef(getPorts);
  getPortsRef.current = getPorts;
  const getServiceRef = useRef(getService);
  getServiceRef.current = getService;

  // Fresh books after a pause, and when the collapsed market window opens again.
  useEffect(() => {
    if (kind === 'other') return undefined;
    const ports = () => getPortsRef.current();
    const refresher = createWindowBookRefresher({
      isMainWindow: kind === 'main',
      getMap: () => mapRef.current,
      getService: () => getServiceRef.current(),
      intake,
      isFeedCollapsed: () => ports().isFeedCollapsed(),
    });
    refresherRef.current = refresher;
    const detach = ports().attachBookRefresher(refresher);
    const unbind = refresher.bind(typeof document === 'undefined' ? null : document);
    let collapsed = ports().isFeedCollapsed();
    const unsubscribe = ports().subscribeFeedCollapsed(() => {
      const now = ports().isFeedCollapsed();
      if (collapsed && !now) refresher.noteFeedResumed(typeof document === 'undefined' ? null : document);
      collapsed = now;
    });
    return () => {
      unsubscribe();
      unbind();
      detach();
      refresher.stop();
      if (refresherRef.current === refresher) refresherRef.current = null;
    };
  }, [kind, intake, mapRef]);

  // Every 10 s. Both windows that stream report whether all their books have gone silent.
  const watchedSince = useRef<number | null>(null);
  useWorkerInterval(
    () => {
      const now = Date.now();
      if (kind === 'main') {
        const { map, trimmed } = trimLadderStates(mapRef.current);
        mapRef.current = map as Record<string, unknown>;
        if (trimmed) requestRender();
      } else {
        watchedSince.current ??= now;
        const feed = { aliveAt: lastFeedAlive(), watchedSince: watchedSince.current, subscribed: subscribedTokens() };
        let changed = false;
        for (const market of Object.values(mapRef.current)) {
          if (Object.isFrozen(market)) continue;
          changed = markStaleByFeed(market, now, STALE_AFTER_MS, feed, intake.bookHashes) || changed;
        }
        if (changed) requestRender();
      }
      reportBookSilence(allMarketsSilentSince(Object.values(mapRef.current), now));
    },
    kind === 'other' ? null : STALE_CHECK_MS,
  );

  // A return after a long absence: every market is stale until its feed speaks again.
  const { staleReturns } = usePageVisibility({ observeVisible: false });
  const markedReturns = useRef(0);
  useEffect(() => {
    if (staleReturns === 0 || staleReturns === markedReturns.current) return;
    markedReturns.current = staleReturns;
    if (markAllStale(thawed(mapRef.current), intake.bookHashes) > 0) requestRender();
  }, [staleReturns, intake, mapRef, requestRender]);

  // The chain check of held positions, once the window's markets have settled.
  const reconcileRef = useRef(reconcileChainHoldings);
  reconcileRef.current = reconcileChainHoldings;
  useEffect(() => {
    if (kind === 'other') return undefined;
    const handle = setTimeout(() => reconcileHeldRunners(mapRef.current, reconcileRef.current), RECONCILE_AFTER_MS);
    return () => clearTimeout(handle);
  }, [kind, mapRef, currentActiveMarketId]);

  return refresherRef;
}
