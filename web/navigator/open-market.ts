// The navigator's one way to open a market: from what a view holds (the
// market, its event, the ids of sibling events) to the market's own window,
// focused when it is open already. It tells the user once when anything
// fails and never throws to its caller.

import { useMemo, useRef } from 'react';

import { createPendingMarketHandoff } from '../bets/pending-market-handoff';
import { OPEN_FAILED_TOAST } from '../market-windows/market-functions';
import { useMarketFunctions } from '../market-windows/MarketFunctionsProvider';
import { focusMarketViewWindow, openMarketViewWindow, type OpenRequest } from '../market-windows/openers';
import { showErrorToast } from '../session/connection/toast-gate';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { fieldsOf } from './vocabulary/records';

type Fields = Record<string, unknown>;

export const SIBLING_LOOKUP_MS = 4_000;

export type SiblingIds = readonly unknown[] | (() => unknown);

export interface OpenMarketOptions {
  eventId?: string;
  eventTitle?: string;
  siblingEventIds?: SiblingIds;
  marketName?: string;
  onDone?: () => void;
  event?: unknown;
}

export interface OpenMarketDeps {
  marketFromMenu: (target: unknown, event?: unknown) => Fields | null;
  noteMarketOpening: (market: unknown) => void;
  openMarket: (request: Fields) => Promise<Fields | null | undefined>;
  readMarketBehindWindow: (request: Fields, tokenIds: readonly string[]) => Promise<Fields | null>;
  /** Focuses the market's market-view window when one is open; answers whether it was. */
  focusWindow: (market: unknown) => Promise<boolean>;
  openWindow: (request: OpenRequest) => Promise<unknown>;
  refreshPendingMarket: (market: Fields, options: { openedAt?: number }) => unknown;
  settings: () => unknown;
  toastError: (text: string) => void;
  logError: (message: string, error: unknown) => void;
  now?: () => number;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

const idText = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

/** The distinct non-empty ids, the event's own first, as text. */
export function sourceEventIdsOf(eventId: unknown, siblings: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const value of [eventId, ...siblings]) {
    const id = idText(value).trim();
    if (id !== '' && !out.includes(id)) out.push(id);
  }
  return out;
}

/** What the market-window functions receive: the market with its event id and the event's source ids. */
export function openRequestOf(market: unknown, options: OpenMarketOptions, siblings: readonly unknown[]): Fields {
  const fields = fieldsOf(market) ?? {};
  const ownEvent = fieldsOf(fields.event);
  const eventId = idText(fields.eventId) || idText(ownEvent?.id) || idText(options.eventId);
  const base: Fields | null =
    ownEvent ?? (idText(options.eventId) !== '' ? { id: options.eventId, title: options.eventTitle } : null);
  const request: Fields = { ...fields, eventId };
  if (base) request.event = { ...base, sourceEventIds: sourceEventIdsOf(options.eventId, siblings) };
  return request;
}

const withName = (market: Fields, name: string | undefined): Fields =>
  name === undefined ? market : { ...market, marketName: name };

const tokenIdsOf = (market: Fields): string[] =>
  (Array.isArray(market.tokenIds) ? market.tokenIds : []).map(idText).filter((id) => id !== '');

export function createNavigatorOpenMarket(deps: OpenMarketDeps) {
  const now = deps.now ?? Date.now;
  const setTimer = deps.setTimer ?? ((callback, ms) => setTimeout(callback, ms));
  const clearTimer = deps.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));

  /** The sibling ids within 4 s: an array as it is, a function's answer, a promise raced against the cap. */
  async function resolveSiblings(siblings: SiblingIds | undefined): Promise<readonly unknown[]> {
    if (Array.isArray(siblings)) return siblings;
    if (typeof siblings !== 'function') return [];
    let timer: unknown;
    try {
      const answer = await Promise.race([
        Promise.resolve((siblings as () => unknown)()),
        new Promise<null>((resolve) => {
          timer = setTimer(() => resolve(null), SIBLING_LOOKUP_MS);
        }),
      ]);
      return Array.isArray(answer) ? answer : [];
    } catch {
      return [];
    } finally {
      clearTimer(timer);
    }
  }

  const startWindow = (market: Fields, openedAt: number, readsBehind: boolean) => {
    deps.openWindow({ settings: deps.settings(), market, openedAt, readsBehind }).catch((error: unknown) => {
      deps.logError('Error opening market window:', error);
      deps.toastError(OPEN_FAILED_TOAST);
    });
  };

  return async function openNavigatorMarket(market: unknown, options: OpenMarketOptions = {}): Promise<void> {
    const openedAt = now();
    try {
      if (options.event !== undefined) {
        const siblings = Array.isArray(options.siblingEventIds) ? options.siblingEventIds : [];
        const request = openRequestOf(market, options, siblings);
        const menu = deps.marketFromMenu(request, options.event);
        if (menu) {
          if (await deps.focusWindow(menu)) {
            options.onDone?.();
            return;
          }
          deps.noteMarketOpening(menu);
          startWindow(withName(menu, options.marketName), openedAt, true);
          options.onDone?.();
          const full = await deps.readMarketBehindWindow(request, tokenIdsOf(menu));
          if (full) deps.refreshPendingMarket(withName(full, options.marketName), { openedAt });
          return;
        }
      }
      const request = openRequestOf(market, options, await resolveSiblings(options.siblingEventIds));
      if (await deps.focusWindow(request)) {
        options.onDone?.();
        return;
      }
      const opened = await deps.openMarket(request);
      if (!opened) return;
      // Without a failure handler here a window that fails to open would go unreported.
      startWindow(withName(opened, options.marketName), openedAt, false);
      options.onDone?.();
    } catch (error) {
      deps.logError('Error opening market:', error);
      deps.toastError(OPEN_FAILED_TOAST);
    }
  };
}

export type OpenNavigatorMarket = ReturnType<typeof createNavigatorOpenMarket>;

const pageHandoff = createPendingMarketHandoff();

/** The open-market action over the window's market functions and settings. */
export function useNavigatorOpenMarket(): OpenNavigatorMarket {
  const functions = useMarketFunctions();
  const { settings } = useUserSettings();
  const latest = useRef({ functions, settings });
  latest.current = { functions, settings };
  return useMemo(
    () =>
      createNavigatorOpenMarket({
        marketFromMenu: (target, event) => latest.current.functions.marketFromMenu(target, event) as Fields | null,
        noteMarketOpening: (m) => latest.current.functions.noteMarketOpening(m),
        openMarket: async (request) =>
          (await latest.current.functions.openMarket(request)) as Fields | null | undefined,
        readMarketBehindWindow: async (request, tokenIds) =>
          (await latest.current.functions.readMarketBehindWindow(request, tokenIds)) as Fields | null,
        focusWindow: (m) => focusMarketViewWindow(m),
        openWindow: (request) => openMarketViewWindow(request),
        refreshPendingMarket: (m, o) => pageHandoff.refreshPendingMarket(m as never, o),
        settings: () => latest.current.settings,
        toastError: (text) => showErrorToast(text),
        logError: (message, error) => console.error(message, error),
      }),
    [],
  );
}
