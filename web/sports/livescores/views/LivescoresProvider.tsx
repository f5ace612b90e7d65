// The window's live-score map. With a live-score service (none in this build)
// the main and market-view windows poll the market in view every 5 s and
// every window polls the board's live markets every 45 s; the main window
// passes its results to the market-view windows through the back end, which
// merge them. Entries nobody refreshes for 15 minutes are dropped.

import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { entriesOf, pruneLiveScores } from '../live-scores-map';
import { fieldsOf, idText, marketEventId, marketEventTypeId } from '../market-event';
import type { LiveScoreEntry, LiveScoresData, LivescoreSync } from '../types';

export const SINGLE_SCORES_MS = 5_000;
export const LIST_SCORES_MS = 45_000;

export interface LivescoresValue {
  liveScoresData: LiveScoresData;
  setLiveScoresData: (next: LiveScoresData | ((previous: LiveScoresData) => LiveScoresData)) => void;
}

const LivescoresContext = createContext<LivescoresValue | null>(null);
LivescoresContext.displayName = 'LivescoresContext';

export function useLivescores(): LivescoresValue {
  const value = useContext(LivescoresContext);
  if (value === null) throw new Error('LivescoresContext must be used within the LivescoresProvider');
  return value;
}

type Answer = Promise<unknown> | unknown;

/** A service call's entries; a failed call gives none. */
async function answerOf(call: () => Answer): Promise<Record<string, LiveScoreEntry> | null> {
  try {
    return entriesOf(await call());
  } catch {
    return null;
  }
}

/** Runs `turn` at once and then every `periodMs` while `on`; `stopped` tells a turn its loop has ended. */
function usePoll(on: boolean, periodMs: number, turn: (stopped: () => boolean) => Promise<void>, keys: unknown[]) {
  const latestTurn = useRef(turn);
  latestTurn.current = turn;
  useEffect(() => {
    if (!on) return;
    let ended = false;
    const run = () => void latestTurn.current(() => ended);
    run();
    const timer = setInterval(run, periodMs);
    return () => {
      ended = true;
      clearInterval(timer);
    };
  }, [on, periodMs, ...keys]);
}

export interface LivescoresService {
  runSingleScores?: (args: {
    id: string;
    eventTypeId: string | null;
    liveScoresData: LiveScoresData;
    exchangeToken: string | null;
    exchange: unknown;
  }) => Answer;
  runListScores?: (args: {
    liveMarkets: readonly unknown[];
    liveScoresData: LiveScoresData;
    exchangeToken: string | null;
    exchange: unknown;
  }) => Answer;
}

export type LivescoresRole = 'main' | 'market-view' | 'other';

export interface LivescoresDeps {
  broadcast: (sync: LivescoreSync) => void;
  /** Subscribes to the window's `sync-livescores` event; returns the unsubscribe. */
  listenSync: (onSync: (payload: unknown) => void) => () => void;
  now: () => number;
  /** A turn is skipped while the page is hidden or the browser is offline. */
  paused: () => boolean;
}

export interface LivescoresInputs {
  service: LivescoresService | null;
  role: LivescoresRole;
  signedIn: boolean;
  showLiveScores: boolean;
  currentMarketId: string | null;
  liveMarkets: readonly unknown[];
  activeMarkets: Readonly<Record<string, unknown>>;
  exchangeToken: string | null;
  exchange: unknown;
}

function findMarket(marketId: string, inputs: LivescoresInputs): unknown {
  const live = inputs.liveMarkets.find((m) => idText(fieldsOf(m)?.marketId) === marketId);
  return live ?? (Object.hasOwn(inputs.activeMarkets, marketId) ? inputs.activeMarkets[marketId] : undefined);
}

function isSync(payload: unknown): payload is LivescoreSync {
  const p = fieldsOf(payload);
  return !!p && idText(p.eventId) !== null && fieldsOf(p.livescore) !== null;
}

/** The provider over explicit inputs and page dependencies. */
export function LivescoresStore({
  inputs,
  deps,
  children,
}: {
  inputs: LivescoresInputs;
  deps: LivescoresDeps;
  children?: ReactNode;
}) {
  const [liveScoresData, setData] = useState<LiveScoresData>({});
  const mirror = useRef<LiveScoresData>({});
  const refreshed = useRef(new Map<string, number>());
  const latest = useRef({ inputs, deps });
  latest.current = { inputs, deps };

  const value = useMemo<LivescoresValue>(() => {
    const publish = (next: LiveScoresData) => {
      mirror.current = next;
      setData(next);
    };
    return {
      liveScoresData,
      setLiveScoresData: (next) => publish(typeof next === 'function' ? next(mirror.current) : next),
    };
  }, [liveScoresData]);

  const mergeRef = useRef((answer: Record<string, LiveScoreEntry>, refreshedIds: Iterable<string>) => {
    const merged = { ...mirror.current, ...answer };
    const next = pruneLiveScores(merged, refreshed.current, refreshedIds, latest.current.deps.now());
    mirror.current = next;
    setData(next);
  });

  const { service, role, signedIn, showLiveScores, currentMarketId } = inputs;
  const single = service?.runSingleScores;
  const list = service?.runListScores;
  const singleOn = !!single && role !== 'other' && signedIn && !!showLiveScores && currentMarketId !== null;
  const listOn = !!list && signedIn && inputs.liveMarkets.length > 0 && !!showLiveScores;

  usePoll(
    singleOn,
    SINGLE_SCORES_MS,
    async (stopped) => {
      const { inputs: now, deps: page } = latest.current;
      if (!single || currentMarketId === null || page.paused()) return;
      const market = findMarket(currentMarketId, now);
      const eventId = marketEventId(market);
      if (eventId === null) return;
      const entries = await answerOf(() =>
        single({
          id: eventId,
          eventTypeId: marketEventTypeId(market),
          liveScoresData: mirror.current,
          exchangeToken: now.exchangeToken,
          exchange: now.exchange,
        }),
      );
      if (stopped() || entries === null) return;
      mergeRef.current(entries, [eventId]);
      const entry = mirror.current[eventId];
      if (latest.current.inputs.role === 'main' && entry) page.broadcast({ eventId, livescore: entry });
    },
    [single, currentMarketId],
  );

  usePoll(
    listOn,
    LIST_SCORES_MS,
    async (stopped) => {
      const { inputs: now, deps: page } = latest.current;
      if (!list || page.paused() || now.liveMarkets.length === 0) return;
      const entries = await answerOf(() =>
        list({
          liveMarkets: now.liveMarkets,
          liveScoresData: mirror.current,
          exchangeToken: now.exchangeToken,
          exchange: now.exchange,
        }),
      );
      if (stopped() || entries === null) return;
      const ids = now.liveMarkets.map(marketEventId).filter((id): id is string => id !== null);
      mergeRef.current(entries, ids);
      if (latest.current.inputs.role === 'main')
        for (const [eventId, livescore] of Object.entries(entries)) page.broadcast({ eventId, livescore });
    },
    [list],
  );

  useEffect(() => {
    if (role !== 'market-view') return;
    return latest.current.deps.listenSync((payload) => {
      if (!isSync(payload)) return;
      const eventId = String(payload.eventId);
      mergeRef.current({ [eventId]: payload.livescore }, [eventId]);
    });
  }, [role]);

  return <LivescoresContext.Provider value={value}>{children}</LivescoresContext.Provider>;
}
