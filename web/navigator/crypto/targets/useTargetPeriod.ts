// The price-target board's period state: the week, month or year that runs
// now, its events (kept or read), a fresh read every five minutes on the
// shared clock, and the turn to the next period at the end. Reads run only
// while the board enables them (the page is seen).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { readEventsBySeries, readEventsBySlug } from '../../gamma';
import { periodBounds, type Bounds, type PeriodId } from '../catalogue';
import { subscribeSecondTick, type TickListener } from '../clock';
import type { CoinEvents } from '../up-down/lookup';
import type { WindowStatus } from '../up-down/useUpDownWindow';
import { createTargetReader, periodKey, PERIOD_FRESH_MS, type PeriodRead, type TargetReader } from './read';

export interface TargetPeriod {
  bounds: Bounds;
  events: CoinEvents | null;
  status: WindowStatus;
  refreshing: boolean;
  refresh: () => void;
}

export interface TargetPeriodDeps {
  reader: TargetReader;
  subscribe: (listener: TickListener) => () => void;
  now: () => number;
}

interface Stored extends PeriodRead {
  key: string;
}

export function createUseTargetPeriod(deps: TargetPeriodDeps) {
  return function useTargetPeriod(periodId: PeriodId, enabled: boolean): TargetPeriod {
    const [shown, setShown] = useState(() => ({ periodId, bounds: periodBounds(periodId, deps.now()) }));
    // Another period id starts from its own period that runs now.
    const bounds = useMemo(
      () => (shown.periodId === periodId ? shown.bounds : periodBounds(periodId, deps.now())),
      [shown, periodId],
    );
    const key = periodKey(periodId, bounds);
    const [result, setResult] = useState<Stored | null>(null);
    const [refreshing, setRefreshing] = useState(false);
    const reading = useRef(0);
    const alive = useRef(true);
    const latest = useRef({ periodId, bounds, key, enabled, result });
    latest.current = { periodId, bounds, key, enabled, result };

    useEffect(() => {
      alive.current = true;
      return () => {
        alive.current = false;
      };
    }, []);

    const read = useCallback((id: PeriodId, b: Bounds, network: boolean): Promise<void> => {
      const k = periodKey(id, b);
      const kept = network ? null : deps.reader.cached(id, b);
      if (kept) {
        setResult({ ...kept, key: k });
        return Promise.resolve();
      }
      reading.current += 1;
      return deps.reader
        .read(id, b)
        .then((answer) => {
          if (!alive.current || latest.current.key !== k) return;
          // A failed read keeps the events already shown for the period.
          setResult((was) =>
            answer.failed && was?.key === k
              ? { ...answer, key: k, events: { ...was.events, ...answer.events } }
              : { ...answer, key: k },
          );
        })
        .finally(() => {
          reading.current -= 1;
        });
    }, []);

    useEffect(() => {
      if (!enabled) return;
      const had = latest.current.result;
      const good = had !== null && had.key === key && !had.failed && deps.now() - had.at < PERIOD_FRESH_MS;
      if (!good) void read(periodId, bounds, false);
    }, [key, enabled, read]);

    useEffect(
      () =>
        deps.subscribe((now) => {
          const l = latest.current;
          if (now >= l.bounds.end) {
            setShown({ periodId: l.periodId, bounds: periodBounds(l.periodId, now) });
            return;
          }
          const had = l.result;
          if (!l.enabled || reading.current > 0 || !had || had.key !== l.key || had.failed) return;
          if (now - had.at >= PERIOD_FRESH_MS) void read(l.periodId, l.bounds, true);
        }),
      [read],
    );

    const refresh = useCallback(() => {
      setRefreshing(true);
      void read(periodId, bounds, true).finally(() => {
        if (alive.current) setRefreshing(false);
      });
    }, [read, periodId, bounds]);

    const own = result?.key === key ? result : null;
    let events: CoinEvents | null = own ? own.events : (deps.reader.cached(periodId, bounds)?.events ?? null);
    let status: WindowStatus = 'loading';
    if (events !== null) status = own?.failed && Object.keys(own.events).length === 0 ? 'error' : 'ready';
    if (status === 'error') events = null;
    return { bounds, events, status, refreshing, refresh };
  };
}

/** The page's reader: its cache outlives any board. */
export const targetReader: TargetReader = createTargetReader({
  readEventsBySlug,
  readEventsBySeries,
  now: () => Date.now(),
});

export const useTargetPeriod = createUseTargetPeriod({
  reader: targetReader,
  subscribe: subscribeSecondTick,
  now: () => Date.now(),
});
