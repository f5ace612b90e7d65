// Window-wide signals about the feed and the venue: the feed-alive stamp and
// the subscribed tokens that the staleness test reads, and the two page
// events the venue status banner follows (books silent, an order refused for
// a venue-side reason). One set per window; the reporters never throw.

import { PAGE_EVENTS, defaultPageTarget, type PageEventTarget } from '../../session/frontdoor/page-events';
import { errorStatus, errorText } from '../../orders/status-codes';

export type OrderRejectKind = 'maintenance' | 'challenged' | 'server' | 'rateLimit';

export interface BookStatusDetail {
  since: number | null;
}

export interface OrderRejectDetail {
  kind: OrderRejectKind;
  at: number;
}

// The order road's error codes that say the venue, not the order, is at fault.
const KIND_OF_CODE: Readonly<Record<string, OrderRejectKind>> = {
  ENGINE_RESTARTING: 'maintenance',
  CANCEL_ONLY: 'maintenance',
  POST_ONLY_WINDOW: 'maintenance',
  CLOB_INTERMITTENT: 'maintenance',
  GATEWAY_CHALLENGED: 'challenged',
  RATE_LIMITED: 'rateLimit',
};
const SERVICE_UNAVAILABLE = 'SERVICE_UNAVAILABLE';
const MAINTENANCE_TEXT = /maintenance|restarting/i;
const SERVER_STATUS_TEXT = /status code 5\d\d\b/i;

export function orderRejectKind(error: unknown, code: string | null = null): OrderRejectKind | null {
  const status = errorStatus(error);
  const text = errorText(error);
  if (code === null || code === undefined) {
    return (status !== undefined && status >= 500 && status <= 599) || SERVER_STATUS_TEXT.test(text) ? 'server' : null;
  }
  if (code === SERVICE_UNAVAILABLE) return MAINTENANCE_TEXT.test(text) ? 'maintenance' : 'server';
  return (Object.hasOwn(KIND_OF_CODE, code) ? KIND_OF_CODE[code] : undefined) ?? null;
}

export interface FeedSignals {
  noteFeedAlive(at?: number): void;
  lastFeedAlive(): number | undefined;
  setSubscribedTokens(tokens: Iterable<unknown> | null | undefined): void;
  subscribedTokens(): ReadonlySet<string> | undefined;
  reportBookSilence(value: unknown): void;
  bookSilentSince(): number | null;
  reportOrderReject(error: unknown, code?: string | null): OrderRejectKind | null;
}

export interface FeedSignalOptions {
  target?: PageEventTarget | undefined;
  now?: () => number;
}

export function createFeedSignals({
  target = defaultPageTarget(),
  now = Date.now,
}: FeedSignalOptions = {}): FeedSignals {
  let aliveAt: number | undefined;
  let subscribed: Set<string> | undefined;
  let silentSince: number | null = null;
  let finiteReports = 0;

  const dispatch = (name: string, detail: object) => {
    if (typeof target?.dispatchEvent !== 'function') return;
    target.dispatchEvent(new CustomEvent(name, { detail }));
  };

  return {
    noteFeedAlive(at = now()) {
      aliveAt = at;
    },
    lastFeedAlive: () => aliveAt,
    setSubscribedTokens(tokens) {
      subscribed = new Set();
      for (const token of tokens ?? []) {
        const text = typeof token === 'string' ? token.trim() : typeof token === 'number' ? String(token) : '';
        if (text !== '') subscribed.add(text);
      }
    },
    subscribedTokens: () => subscribed,
    reportBookSilence(value) {
      try {
        const isFinite = typeof value === 'number' && Number.isFinite(value);
        finiteReports = isFinite ? finiteReports + 1 : 0;
        const candidate = isFinite && finiteReports >= 2 ? value : null;
        if ((candidate === null) === (silentSince === null)) return;
        silentSince = candidate;
        dispatch(PAGE_EVENTS.statusBook, { since: candidate } satisfies BookStatusDetail);
      } catch {
        // the banner's signal must never disturb the intake
      }
    },
    bookSilentSince: () => silentSince,
    reportOrderReject(error, code = null) {
      try {
        const kind = orderRejectKind(error, code);
        if (kind === null) return null;
        dispatch(PAGE_EVENTS.statusOrderReject, { kind, at: now() } satisfies OrderRejectDetail);
        return kind;
      } catch {
        return null;
      }
    },
  };
}

const pageSignals = createFeedSignals();

export const noteFeedAlive = pageSignals.noteFeedAlive;
export const lastFeedAlive = pageSignals.lastFeedAlive;
export const setSubscribedTokens = pageSignals.setSubscribedTokens;
export const subscribedTokens = pageSignals.subscribedTokens;
export const reportBookSilence = pageSignals.reportBookSilence;
export const bookSilentSince = pageSignals.bookSilentSince;
export const reportOrderReject = pageSignals.reportOrderReject;
