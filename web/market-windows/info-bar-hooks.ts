// The info bar's live inputs: the window's stream health, the ticking start
// countdown and the list of the event's other markets.

import { useEffect, useRef, useState } from 'react';

import { ORDER_LATENCY_EVENT } from '../orders/post-loop';
import { useWindowEvent } from '../shell/useWindowEvent';
import { perWindowEvent } from '../streams/intake/ActiveMarketsProvider';
import {
  addPingSample,
  countdown,
  healthReading,
  marketListKey,
  ORDER_LATENCY_HIDE_MS,
  orderLatencyAction,
  recentPingEstimate,
  type HealthReading,
  type OrderLatency,
} from './info-bar-rules';

/** The stream ping of this window's market stream, overridden for 3 s by a slow order's latency. */
export function useStreamHealth(
  page: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
): HealthReading | null {
  const [samples, setSamples] = useState<readonly number[]>([]);
  const [orderLatency, setOrderLatency] = useState<OrderLatency | null>(null);
  useWindowEvent<unknown>(perWindowEvent('stream-ping'), (event) => setSamples((s) => addPingSample(s, event.payload)));
  useWindowEvent(perWindowEvent('stream-reconnecting'), () => setSamples([]));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const onLatency = (event: Event) => {
      const action = orderLatencyAction((event as CustomEvent<unknown>).detail);
      if (action.kind === 'ignore') return;
      stop();
      if (action.kind === 'clear') {
        setOrderLatency(null);
        return;
      }
      setOrderLatency({ ms: action.ms, timedOut: action.timedOut });
      timer = setTimeout(() => {
        timer = null;
        setOrderLatency(null);
      }, ORDER_LATENCY_HIDE_MS);
    };
    page.addEventListener(ORDER_LATENCY_EVENT, onLatency);
    return () => {
      stop();
      page.removeEventListener(ORDER_LATENCY_EVENT, onLatency);
    };
  }, [page]);
  return healthReading(orderLatency, recentPingEstimate(samples));
}

/** The countdown to a start time, recomputed every second while there is time left. */
export function useCountdown(startMs: number | null, now: () => number = Date.now) {
  const [at, setAt] = useState(now);
  const left = startMs === null ? NaN : startMs - at;
  const running = startMs !== null && left > 0;
  useEffect(() => {
    if (!running) return undefined;
    const timer = setInterval(() => setAt(now()), 1000);
    return () => clearInterval(timer);
  }, [running, now]);
  useEffect(() => setAt(now()), [startMs, now]);
  return countdown(left);
}

export interface EventMarketsRequest {
  eventId: string;
  eventIds: readonly string[];
  exchangeToken: string | null;
  exchange: unknown;
  locale: unknown;
}

export type ReadEventMarkets = (request: EventMarketsRequest) => Promise<unknown>;

/**
 * The event's markets as last read: re-read when any input changes, a late
 * answer to an older read dropped, the old array kept while the ids stay.
 */
export function useEventMarkets(read: ReadEventMarkets | null, request: EventMarketsRequest | null): unknown[] {
  const [markets, setMarkets] = useState<unknown[]>([]);
  const generation = useRef(0);
  const key = request
    ? JSON.stringify([request.eventId, request.eventIds, request.exchangeToken, request.exchange, request.locale])
    : '';
  const latestRequest = useRef(request);
  latestRequest.current = request;
  useEffect(() => {
    const asked = latestRequest.current;
    if (!read || !asked || asked.eventId === '') return undefined;
    const mine = ++generation.current;
    void Promise.resolve()
      .then(() => read(asked))
      .then(
        (answer) => {
          if (mine !== generation.current) return;
          const list = Array.isArray(answer) ? (answer as unknown[]) : [];
          setMarkets((previous) => (marketListKey(previous) === marketListKey(list) ? previous : list));
        },
        (error: unknown) => {
          if (mine === generation.current) console.error('Error fetching markets:', error);
        },
      );
    return () => {
      if (mine === generation.current) generation.current++;
    };
  }, [read, key]);
  return markets;
}
