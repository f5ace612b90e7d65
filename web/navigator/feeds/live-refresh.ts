// The prices and scores of the live events on screen, read again every 15 s
// and merged into the feed's events; nothing is read while the window is
// hidden, and a cycle that ends after the feed restarted is dropped.

import { useEffect, useRef } from 'react';

import { fieldsOf, textOf } from '../../streams/catalogue/read';
import { readEventsById as pageEventsById, readMarketsById as pageMarketsById } from '../gamma';
import type { ByIdQuery } from '../gamma/timed-reads';
import { hasVersusTitle, isLiveFlagged, eventStartMs } from '../vocabulary/event-clock';
import { isEventOnScreen as pageOnScreen } from './on-screen';

export const LIVE_REFRESH_MS = 15_000;
export const LIVE_EVENTS_BUCKET_MS = 15_000;
export const LIVE_MARKETS_DUE_MS = 29_000;
export const LIVE_MARKETS_BUCKET_MS = 30_000;
export const LIVE_CANDIDATES = 60;
export const BY_ID_BATCH = 20;
const MARKETS_PER_EVENT = 3;
const LIVE_ISH_MS = 6 * 3_600_000;

type ById = (query: ByIdQuery) => Promise<readonly unknown[] | null>;

export interface LiveRefreshDeps {
  readEventsById: ById;
  readMarketsById: ById;
  isEventOnScreen: (id: string) => boolean;
  now: () => number;
  hidden: () => boolean;
}

const pageDeps: LiveRefreshDeps = {
  readEventsById: pageEventsById as ById,
  readMarketsById: pageMarketsById as ById,
  isEventOnScreen: pageOnScreen,
  now: Date.now,
  hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
};

/** Not ended or closed, and live or a match that began less than six hours ago. */
export function isLiveIsh(event: unknown, now: number): boolean {
  const fields = fieldsOf(event);
  if (!fields || fields.ended === true || fields.closed === true) return false;
  if (isLiveFlagged(fields)) return true;
  const start = eventStartMs(fields);
  return hasVersusTitle(fields.title) && start !== null && start <= now && now - start < LIVE_ISH_MS;
}

/** The moneyline markets of an event, else all of them when it has at most three; at most three ids. */
export function refreshMarketIds(event: unknown): string[] {
  const markets = (Array.isArray(fieldsOf(event)?.markets) ? (fieldsOf(event)?.markets as unknown[]) : [])
    .map(fieldsOf)
    .filter((m): m is Record<string, unknown> => m !== null);
  const moneyline = markets.filter((m) => textOf(m.sportsMarketType).toLowerCase() === 'moneyline');
  const chosen = moneyline.length > 0 ? moneyline : markets.length <= MARKETS_PER_EVENT ? markets : [];
  return chosen
    .map((m) => textOf(m.id))
    .filter((id) => id !== '')
    .slice(0, MARKETS_PER_EVENT);
}

async function inBatches(read: ById, ids: readonly string[], freshEvery: number, signal: AbortSignal) {
  const out: unknown[] = [];
  for (let at = 0; at < ids.length; at += BY_ID_BATCH) {
    const batch = await read({ ids: ids.slice(at, at + BY_ID_BATCH), freshEvery, signal });
    if (batch === null) return null;
    out.push(...batch);
  }
  return out;
}

/**
 * Runs the refresh cycles while enabled. `generation` names the feed's
 * current start; `apply` gets the fresh events and markets of a cycle that
 * ended within the same generation.
 */
export function useLiveRefresh(
  enabled: boolean,
  events: readonly unknown[],
  generation: unknown,
  apply: (freshEvents: readonly unknown[], freshMarkets: readonly unknown[]) => void,
  deps: LiveRefreshDeps | undefined = pageDeps,
): void {
  const use = deps ?? pageDeps;
  const latest = useRef({ events, generation, apply });
  latest.current = { events, generation, apply };
  useEffect(() => {
    if (!enabled) return undefined;
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let running = false;
    let waitingForVisible = false;
    let marketsAt = Number.NEGATIVE_INFINITY;

    const schedule = () => {
      clearTimeout(timer);
      timer = setTimeout(() => void cycle(), LIVE_REFRESH_MS);
    };
    const cycle = async () => {
      if (abort.signal.aborted || running) return;
      if (use.hidden()) {
        waitingForVisible = true;
        return;
      }
      running = true;
      try {
        const { events: shown, generation: started } = latest.current;
        const now = use.now();
        const candidates = shown
          .filter((event) => isLiveIsh(event, now) && use.isEventOnScreen(textOf(fieldsOf(event)?.id)))
          .slice(0, LIVE_CANDIDATES);
        if (candidates.length === 0) return;
        const ids = candidates.map((event) => textOf(fieldsOf(event)?.id));
        const marketIds = now - marketsAt >= LIVE_MARKETS_DUE_MS ? candidates.flatMap(refreshMarketIds) : [];
        const [fresh, markets] = await Promise.all([
          inBatches(use.readEventsById, ids, LIVE_EVENTS_BUCKET_MS, abort.signal),
          marketIds.length > 0
            ? inBatches(use.readMarketsById, marketIds, LIVE_MARKETS_BUCKET_MS, abort.signal)
            : Promise.resolve([]),
        ]);
        if (fresh === null || markets === null || abort.signal.aborted) return;
        if (latest.current.generation !== started) return;
        if (marketIds.length > 0) marketsAt = now;
        latest.current.apply(fresh, markets);
      } catch {
        // A failed cycle waits for the next one.
      } finally {
        running = false;
        if (!abort.signal.aborted && !waitingForVisible) schedule();
      }
    };
    const onVisible = () => {
      if (use.hidden() || !waitingForVisible) return;
      waitingForVisible = false;
      void cycle();
    };
    document.addEventListener('visibilitychange', onVisible);
    schedule();
    return () => {
      abort.abort();
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [enabled]);
}
