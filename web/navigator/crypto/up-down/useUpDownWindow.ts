// The up/down board's window state: the window that runs now and the next,
// which of them is shown, their looked-up events, and the turns of the shared
// clock that prefetch the next window, re-read the current one once its
// price to beat should be out, and roll over at its end.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { readEventsBySeries, readEventsBySlug } from '../../gamma';
import { nextWindowBounds, windowBounds, type Bounds, type WindowId } from '../catalogue';
import { subscribeSecondTick, type TickListener } from '../clock';
import { metadataPriceToBeat } from './events';
import { createUpDownLookup, windowKey, type CoinEvents, type LookupResult, type UpDownLookup } from './lookup';
import type { Which } from '../CryptoWindowBanner';

export const PREFETCH_BEFORE_END_MS = 30_000;
export const REREAD_AFTER_START_MS = 90_000;

export type WindowStatus = 'loading' | 'ready' | 'error';

interface Stored extends LookupResult {
  at: number;
}

export interface UpDownWindow {
  which: Which;
  setWhich: (which: Which) => void;
  current: Bounds;
  next: Bounds;
  bounds: Bounds;
  events: CoinEvents | null;
  status: WindowStatus;
  refreshing: boolean;
  refresh: () => void;
}

export interface UpDownWindowDeps {
  lookup: UpDownLookup;
  subscribe: (listener: TickListener) => () => void;
  now: () => number;
}

export function createUseUpDownWindow(deps: UpDownWindowDeps) {
  return function useUpDownWindow(windowId: WindowId): UpDownWindow {
    const [current, setCurrent] = useState<Bounds>(() => windowBounds(windowId, deps.now()));
    const [choice, setChoice] = useState<{ which: Which; forStart: number }>({
      which: 'this',
      forStart: current.start,
    });
    const [results, setResults] = useState<ReadonlyMap<string, Stored>>(() => new Map());
    const [refreshing, setRefreshing] = useState(false);
    const marks = useRef(new Set<string>());
    const alive = useRef(true);
    const latest = useRef({ windowId, current, results });

    // A new window id starts from its own current window: a 15-minute window
    // also starts a 5-minute one, so its end tells them apart.
    const shownCurrent = useMemo(() => {
      const own = windowBounds(windowId, current.start);
      return own.start === current.start && own.end === current.end ? current : windowBounds(windowId, deps.now());
    }, [windowId, current]);
    const next = useMemo(() => nextWindowBounds(windowId, shownCurrent), [windowId, shownCurrent]);
    const which: Which = choice.forStart === shownCurrent.start ? choice.which : 'this';
    const bounds = which === 'next' ? next : shownCurrent;
    latest.current = { windowId, current: shownCurrent, results };

    useEffect(() => {
      alive.current = true;
      return () => {
        alive.current = false;
      };
    }, []);

    const lookUp = useCallback((id: WindowId, b: Bounds, force: boolean): Promise<void> => {
      const key = windowKey(id, b);
      return deps.lookup.lookup(id, b, force).then((result) => {
        if (!alive.current) return;
        setResults((was) => {
          const now = latest.current;
          if (now.windowId !== id) return was;
          const keep = new Set([windowKey(id, now.current), windowKey(id, nextWindowBounds(id, now.current))]);
          if (!keep.has(key)) return was;
          const out = new Map<string, Stored>();
          for (const [k, v] of was) if (keep.has(k)) out.set(k, v);
          out.set(key, { ...result, at: deps.now() });
          return out;
        });
      });
    }, []);

    const chosenKey = windowKey(windowId, bounds);
    const stored = results.get(chosenKey);

    // The chosen window is looked up when it has no result or a failed one.
    useEffect(() => {
      const had = latest.current.results.get(chosenKey);
      if (!had || had.failed) void lookUp(windowId, bounds, false);
    }, [chosenKey, lookUp]);

    useEffect(
      () =>
        deps.subscribe((now) => {
          const { windowId: id, current: cur, results: res } = latest.current;
          if (now >= cur.end) {
            const rolled = windowBounds(id, now);
            setCurrent(rolled);
            setResults((was) => {
              const keep = new Set([windowKey(id, rolled), windowKey(id, nextWindowBounds(id, rolled))]);
              const out = new Map<string, Stored>();
              for (const [k, v] of was) if (keep.has(k)) out.set(k, v);
              return out;
            });
            return;
          }
          const nextOne = nextWindowBounds(id, cur);
          const prefetch = `prefetch:${windowKey(id, nextOne)}`;
          if (now >= cur.end - PREFETCH_BEFORE_END_MS && !marks.current.has(prefetch)) {
            marks.current.add(prefetch);
            void lookUp(id, nextOne, false);
          }
          const curKey = windowKey(id, cur);
          const reread = `reread:${curKey}`;
          const readyAt = cur.start + REREAD_AFTER_START_MS;
          const have = res.get(curKey);
          if (
            now >= readyAt &&
            have &&
            have.at < readyAt &&
            !marks.current.has(reread) &&
            Object.values(have.events).some((event) => metadataPriceToBeat(event) === null)
          ) {
            marks.current.add(reread);
            void lookUp(id, cur, true);
          }
        }),
      [lookUp],
    );

    const refresh = useCallback(() => {
      setRefreshing(true);
      void lookUp(windowId, bounds, true).finally(() => {
        if (alive.current) setRefreshing(false);
      });
    }, [lookUp, windowId, bounds]);

    const setWhich = useCallback((w: Which) => setChoice({ which: w, forStart: shownCurrent.start }), [shownCurrent]);

    let events: CoinEvents | null = stored ? stored.events : deps.lookup.cached(windowId, bounds);
    let status: WindowStatus = 'loading';
    if (events !== null) status = stored?.failed && Object.keys(stored.events).length === 0 ? 'error' : 'ready';
    if (status === 'error') events = null;
    return { which, setWhich, current: shownCurrent, next, bounds, events, status, refreshing, refresh };
  };
}

/** The page's lookup: its cache outlives any board. */
export const upDownLookup: UpDownLookup = createUpDownLookup({ readEventsBySlug, readEventsBySeries, now: Date.now });

export const useUpDownWindow = createUseUpDownWindow({
  lookup: upDownLookup,
  subscribe: subscribeSecondTick,
  now: () => Date.now(),
});
