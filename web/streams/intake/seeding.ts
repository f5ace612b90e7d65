// Filling a new market-view window with its market. The window that opened
// it usually leaves the market it already holds in web storage; the new
// window seeds from that at once, settles the reads the opener had not
// finished and reports how long the opening took. Without a usable handoff
// it opens the market by id itself. Either way every window is told the
// market is ready; a failed open leaves the map empty with an error toast.

import { settleOwedReads, type OwedPart, type PendingMarketHandoff } from '../../bets/pending-market-handoff';
import { errorText } from '../../orders/status-codes';
import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import type { UpdateResult } from './intake';
import type { MarketsMap } from './store';

export const MARKET_WINDOW_READY = 'market-window-ready';
export const LOGOUT_TOAST = 'Error loading market, logging out';
export const REOPEN_TOAST = "Couldn't load this market — reopen it";
const AUTH_FAILURES = ['401', 'Unauthorized', 'INVALID_SESSION_INFORMATION'];
const OWED_PARTS: readonly OwedPart[] = ['books', 'clobInfo', 'catalogue'];

export interface MarketWindowReady {
  marketId: string;
  market: unknown;
}

export interface SeedingService {
  openMarketById(data: { id: string; marketId: string; conditionId: string }): Promise<unknown>;
  hydrateTradedStore?(market: unknown): Promise<unknown>;
  readClobInfoUpdate?(market: unknown): Promise<unknown>;
  readCatalogueUpdate?(market: unknown): Promise<unknown>;
}

export interface SeedingHandoff {
  whenPendingMarketReady(marketId: string, callback: () => void): () => void;
  takePendingMarket(marketId: string): PendingMarketHandoff | null;
}

export interface SeedingDeps {
  /** The window's current market id. */
  marketId: string;
  handoff: SeedingHandoff;
  service: SeedingService;
  getMap(): MarketsMap;
  /** Replaces the map and re-renders the window. */
  setMap(map: MarketsMap): void;
  /** The market service's reduction with the window's settings. */
  update(map: MarketsMap, changes: readonly unknown[]): UpdateResult;
  pushActions(actions: readonly unknown[]): void;
  setCurrentMarketId(marketId: string): void;
  /** To every window. */
  emitReady(detail: MarketWindowReady): void;
  /** Queues change messages as one order-bearing batch and schedules a flush. */
  queueMarketUpdates(messages: readonly unknown[]): void;
  /** The book refresher reads the market's books as after a pause. */
  refreshBooks(): void;
  reportPhases(options: { openedAt?: number; readsMs?: number; owed: number }): void;
  toastError(text: string): void;
  logout(): void;
  /** The window's opens in flight, by market id: at most one each. */
  pendingOpens: Map<string, Promise<unknown>>;
  logError?(message: string, error: unknown): void;
}

const isAuthFailure = (error: unknown): boolean => {
  const text = errorText(error) || String(error);
  return AUTH_FAILURES.some((mark) => text.includes(mark));
};

const hasRunners = (market: Fields): boolean =>
  Array.isArray(market.runners) ? market.runners.length > 0 : fieldsOf(market.runners) !== null;

/** Starts the seeding of the window's market; the answer cancels it. */
export function seedMarketWindow(deps: SeedingDeps): () => void {
  const logError = deps.logError ?? ((message, error) => console.error(message, error));
  const id = deps.marketId;
  let cancelled = false;

  /** Puts the market into the map through the reducer, or as it is when that throws. */
  function place(key: string, market: unknown, failure: string): void {
    try {
      const result = deps.update({ [key]: market }, []);
      deps.setMap({ ...deps.getMap(), ...result.updated });
      if (result.actions.length > 0) deps.pushActions(result.actions);
    } catch (error) {
      logError(failure, error);
      deps.setMap({ ...deps.getMap(), [key]: market });
    }
  }

  function seedFromHandoff({ market, openedAt, readsMs }: PendingMarketHandoff): void {
    const { _pendingOpenReads: owedValue, ...seed } = market;
    const owed = Array.isArray(owedValue)
      ? owedValue.filter((part): part is OwedPart => OWED_PARTS.includes(part as OwedPart))
      : [];
    const key = textOf(seed.marketId) || id;
    place(key, seed, 'Error seeding market from handoff:');
    deps.emitReady({ marketId: key, market: seed });
    Promise.resolve()
      .then(() => deps.service.hydrateTradedStore?.(seed))
      .catch((error: unknown) => logError('hydrateTradedStore failed:', error));
    void settleOwedReads({
      owed,
      market: seed,
      service: deps.service,
      freshBook: { resumed: () => deps.refreshBooks() },
      queueUpdate: (update) => deps.queueMarketUpdates([update]),
    });
    deps.reportPhases({ openedAt, readsMs, owed: owed.length });
  }

  function failed(error: unknown): void {
    logError('Error loading market:', error);
    if (isAuthFailure(error)) {
      deps.toastError(LOGOUT_TOAST);
      deps.logout();
    } else deps.toastError(REOPEN_TOAST);
  }

  function opened(result: unknown): void {
    const record = fieldsOf(result);
    // A record no read could place would only subscribe a bare id: the trader is told instead.
    if (!record || !hasRunners(record)) {
      failed(new Error(`market ${id} came back without runners`));
      return;
    }
    const key = textOf(record.marketId) || id;
    if (key !== id) deps.setCurrentMarketId(key);
    if (!Object.hasOwn(deps.getMap(), key)) place(key, result, 'Error processing initial market update:');
    deps.emitReady({ marketId: key, market: result });
  }

  function openById(): void {
    let open = deps.pendingOpens.get(id);
    if (!open) {
      const started = Promise.resolve().then(() => deps.service.openMarketById({ id, marketId: id, conditionId: id }));
      const settle = () => {
        if (deps.pendingOpens.get(id) === started) deps.pendingOpens.delete(id);
      };
      started.then(settle, settle);
      deps.pendingOpens.set(id, started);
      open = started;
    }
    open.then(
      (result) => {
        if (!cancelled) opened(result);
      },
      (error: unknown) => {
        if (!cancelled) failed(error);
      },
    );
  }

  const stopWaiting = deps.handoff.whenPendingMarketReady(id, () => {
    if (cancelled || Object.keys(deps.getMap()).length > 0) return;
    const pending = deps.handoff.takePendingMarket(id);
    if (pending) seedFromHandoff(pending);
    else openById();
  });
  return () => {
    cancelled = true;
    stopWaiting();
  };
}
