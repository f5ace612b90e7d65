// The market operations a window offers its pages: open, close, switch and
// read markets, and the main window's answers to market-view windows that
// hand markets back. Each operation ends in a console line and a toast on
// failure; none rejects.

import { payloadObject } from '../streams/catalogue/read';
import { findActiveMarket } from '../streams/marketIds';
import { CLOSE_GUARD_RELEASE_EVENT } from './close-guard';
import { escapeMarketId, marketIdOf } from './openers';

type Fields = Record<string, unknown>;
type Market = Fields;

export const MAX_ACTIVE_MARKETS = 10;
export const OPENING_TEXT = 'Opening market...';
export const LIMIT_TOAST_SUFFIX = ' markets open — close one to open another';
export const OPEN_FAILED_TOAST = "Couldn't open this market — try again";
export const CLOSE_FAILED_TOAST = "Couldn't close this market";
export const SWITCH_FAILED_TOAST = "Couldn't switch market — try again";
const EXPIRED_SESSION_MARKS = ['401', 'Unauthorized', 'INVALID_SESSION_INFORMATION'];

export interface MarketServiceReads {
  openMarketById?: (market: Fields, options?: Fields) => Promise<unknown>;
  marketFromMenu?: (target: unknown, event?: unknown) => unknown;
}

export interface ClosableWindowHandle {
  label: string;
  close(): Promise<unknown>;
  destroy(): Promise<unknown>;
}

/** What the operations read and change of the window; read afresh on every call. */
export interface MarketFunctionsDeps {
  service: () => MarketServiceReads | null;
  isMainWindow: () => boolean;
  activeMarkets: () => Readonly<Record<string, unknown>>;
  activeMarketIds: () => readonly string[];
  setActiveMarketIds: (update: (previous: string[]) => string[]) => void;
  addMarket: (market: unknown) => void;
  removeMarket: (marketId: string) => void;
  replaceMarket: (next: unknown, previous: unknown) => void;
  setCurrentMarketId: (marketId: string | null) => void;
  clearSearch: () => void;
  startLoading: (text: string) => void;
  stopLoading: () => void;
  logout: () => Promise<unknown> | void;
  toastError: (text: string) => void;
  emit: (event: string, payload: unknown) => Promise<unknown>;
  windowLabels: () => Promise<string[]>;
  windowOf: (label: string) => ClosableWindowHandle;
  closeWindow: (win: ClosableWindowHandle) => Promise<unknown>;
  logError: (message: string, error?: unknown) => void;
}

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

function expiredSession(error: unknown): boolean {
  const text = error instanceof Error ? `${error.message} ${String(error)}` : String(error);
  return EXPIRED_SESSION_MARKS.some((mark) => text.includes(mark));
}

/** Every window of the market: labels starting with the escaped id and ":::" (which covers "::::"). */
export function isWindowOfMarket(label: string, marketId: string): boolean {
  return label.startsWith(`${escapeMarketId(marketId)}:::`);
}

export function createMarketFunctions(deps: MarketFunctionsDeps) {
  async function openMarket(marketValue: unknown): Promise<Market | null | undefined> {
    const service = deps.service();
    if (!service) return undefined;
    const market = fieldsOf(marketValue) ?? {};
    const found = findActiveMarket({ targetMarket: market, activeMarkets: deps.activeMarkets() });
    if (found) {
      deps.setCurrentMarketId(found.marketId);
      return fieldsOf(found.market);
    }
    const id = marketIdOf(market);
    if (id !== '' && deps.activeMarketIds().includes(id)) {
      deps.setCurrentMarketId(id);
      return fieldsOf(deps.activeMarkets()[id]) ?? market;
    }
    if (deps.activeMarketIds().length >= MAX_ACTIVE_MARKETS) {
      deps.setCurrentMarketId(null);
      deps.toastError(`${MAX_ACTIVE_MARKETS}${LIMIT_TOAST_SUFFIX}`);
      return undefined;
    }
    deps.startLoading(OPENING_TEXT);
    try {
      if (typeof service.openMarketById !== 'function') throw new Error('The market service cannot open markets');
      const options = deps.isMainWindow() ? { tradedStore: false, readBudgetMs: 1000 } : undefined;
      const read = fieldsOf(await service.openMarketById(market, options));
      const readId = marketIdOf(read);
      if (!read || readId === '') throw new Error('The market read gave no market');
      deps.addMarket(read);
      deps.clearSearch();
      deps.setCurrentMarketId(readId);
      return read;
    } catch (error) {
      deps.logError('Error opening market:', error);
      deps.toastError(OPEN_FAILED_TOAST);
      if (expiredSession(error)) {
        try {
          await deps.logout();
        } catch (logoutError) {
          deps.logError('Error logging out:', logoutError);
        }
      }
      return null;
    } finally {
      deps.stopLoading();
    }
  }

  async function closeMarket(marketValue: unknown): Promise<void> {
    if (!deps.service()) return;
    const id = marketIdOf(marketValue);
    if (id === '') {
      deps.setCurrentMarketId(null);
      return;
    }
    try {
      const labelPrefix = `${escapeMarketId(id)}:::`;
      try {
        await deps.emit(CLOSE_GUARD_RELEASE_EVENT, { labelPrefix });
      } catch (error) {
        deps.logError('Error releasing close guard:', error);
      }
      const labels = await deps.windowLabels();
      for (const label of labels.filter((l) => isWindowOfMarket(l, id))) {
        deps
          .closeWindow(deps.windowOf(label))
          .catch((error: unknown) => deps.logError('Error closing market window:', error));
      }
      deps.removeMarket(id);
      deps.setActiveMarketIds((previous) => previous.filter((m) => m !== id));
      deps.setCurrentMarketId(null);
    } catch (error) {
      deps.logError('Error closing market:', error);
      deps.toastError(CLOSE_FAILED_TOAST);
    }
  }

  async function replaceMarket(nextValue: unknown, previousValue: unknown): Promise<Market | null | undefined> {
    const service = deps.service();
    if (!service) return undefined;
    deps.startLoading(OPENING_TEXT);
    try {
      if (typeof service.openMarketById !== 'function') throw new Error('The market service cannot open markets');
      const read = fieldsOf(await service.openMarketById(fieldsOf(nextValue) ?? {}));
      const newId = marketIdOf(read);
      if (!read || newId === '') throw new Error('The market read gave no market');
      const oldId = marketIdOf(previousValue);
      deps.replaceMarket(read, previousValue);
      deps.setActiveMarketIds((previous) => {
        const at = previous.indexOf(oldId);
        if (at < 0) return previous;
        const next = [...previous];
        next[at] = newId;
        return next;
      });
      deps.setCurrentMarketId(newId);
      return read;
    } catch (error) {
      deps.logError('Error switching market:', error);
      deps.toastError(SWITCH_FAILED_TOAST);
      return null;
    } finally {
      deps.stopLoading();
    }
  }

  function marketFromMenu(target: unknown, event?: unknown): Market | null {
    const service = deps.service();
    if (!service || typeof service.marketFromMenu !== 'function') return null;
    try {
      return fieldsOf(service.marketFromMenu(target, event));
    } catch (error) {
      deps.logError('Error building market:', error);
      return null;
    }
  }

  function noteMarketOpening(marketValue: unknown): void {
    deps.clearSearch();
    const id = fieldsOf(marketValue)?.marketId;
    if (typeof id === 'string' && id !== '') deps.setCurrentMarketId(id);
  }

  async function readMarketBehindWindow(marketValue: unknown, tokenIds: readonly string[]): Promise<Market | null> {
    const service = deps.service();
    if (!service || typeof service.openMarketById !== 'function') return null;
    try {
      return fieldsOf(
        await service.openMarketById(fieldsOf(marketValue) ?? {}, { tradedStore: false, booksFor: tokenIds }),
      );
    } catch (error) {
      deps.logError('Error reading market:', error);
      return null;
    }
  }

  /** Main window: a market-view window closed; its market leaves, and so do its charts windows. */
  async function onMarketWindowClosed(payload: unknown): Promise<void> {
    const id = marketIdOf(payloadObject(payload));
    if (id === '') return;
    deps.removeMarket(id);
    deps.setActiveMarketIds((previous) => previous.filter((m) => m !== id));
    deps.setCurrentMarketId(null);
    let labels: string[];
    try {
      labels = await deps.windowLabels();
    } catch (error) {
      deps.logError('Error listing windows to close charts:', error);
      return;
    }
    const prefix = `${escapeMarketId(id)}::::`;
    for (const label of labels.filter((l) => l.startsWith(prefix) && l.includes('marketChartsView'))) {
      deps
        .closeWindow(deps.windowOf(label))
        .catch((error: unknown) => deps.logError('Error closing charts window:', error));
    }
  }

  /** Main window: a market-view window asks for a market; open it here, then its window. */
  async function onOpenFromUndock(payload: unknown, openWindow: (market: Market) => Promise<unknown>): Promise<void> {
    const given = fieldsOf(fieldsOf(payloadObject(payload))?.market);
    if (!given || marketIdOf(given) === '') return;
    let record = await openMarket(given);
    if (!record && deps.activeMarketIds().includes(marketIdOf(given))) record = given;
    if (!record) return;
    try {
      await openWindow(record);
    } catch (error) {
      deps.logError('Error opening market window:', error);
      deps.toastError(OPEN_FAILED_TOAST);
    }
  }

  return {
    openMarket,
    closeMarket,
    replaceMarket,
    marketFromMenu,
    noteMarketOpening,
    readMarketBehindWindow,
    onMarketWindowClosed,
    onOpenFromUndock,
  };
}

export type MarketFunctions = ReturnType<typeof createMarketFunctions>;

/** Event payloads come as objects or as their JSON text. */
export { payloadObject };
