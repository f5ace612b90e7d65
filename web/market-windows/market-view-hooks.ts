// The market window's own upkeep around its ladders: where the window opens
// (its remembered place), how wide it is once it shows ladders, the ladder
// width the trader picks by resizing it, and centring the ladders as the
// market loads.

import { useContext, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { useTranslation } from 'react-i18next';

import { storedWidthUnlessPreset } from '../settings/presets/presets';
import { LoadingContext } from '../shell/loading';
import { hasBackend, windowControls } from '../shell/native';
import { isBrowserBuild } from '../shell/roles';
import { placementMode } from '../shell/window-slots/place-planner';
import { restoreWindowPlace, startSlotHints } from '../shell/window-slots/placement';
import { releaseSlot } from '../shell/window-slots/slot-client';
import { slotDecisionHeld } from '../shell/window-slots/slot-decisions';
import {
  activeLadderColumnCount,
  minDynamicRunnerWidth,
  storedDynamicRunnerWidth,
  storeDynamicRunnerWidth,
} from '../shell/windows/widths';
import { countingResizes, createRunnerWidthMemory, fitWindowOnMount, type ResizeQueue } from './window-width';

type Settings = Record<string, unknown>;

const dynamicOf = (settings: Settings) =>
  (settings.marketGlobal as { dynamicLadderWidth?: unknown } | undefined)?.dynamicLadderWidth === true;

/** Until a football chart panel exists no market keeps a sport's own width. */
const SPORT_KEY: string | null = null;

const placedByShell = () => !isBrowserBuild && hasBackend();

/** This window, its size changes counted as the page's own on `queue`. */
export const ownResizingWindow = (queue: ResizeQueue) => countingResizes(windowControls(), queue.countOwnResize);

/**
 * The remembered place: with "rememberLast" the window sends its slot hints
 * and is put back where it was (the queue counts that resize as the page's);
 * leaving "rememberLast" gives the slot up. Answers null while the restore is
 * pending, then whether the window was put at a remembered place.
 */
export function useRememberedPlace(
  settings: Settings,
  queue: ResizeQueue,
  sideExtra: MutableRefObject<number>,
  inMarketWindow = true,
) {
  const remember = inMarketWindow && placementMode(settings) === 'rememberLast';
  const [restoredAtPlace, setRestored] = useState<boolean | null>(() => (remember && placedByShell() ? null : false));
  const startedRemembering = useRef(remember);

  useEffect(() => {
    if (!startedRemembering.current || !placedByShell()) return;
    // Every size the restore sets, and its maximize, count as the page's own.
    const win = ownResizingWindow(queue);
    let live = true;
    void queue
      .run(() => restoreWindowPlace(win, { extraLogicalWidth: sideExtra.current }))
      .then(
        (result) => live && setRestored(result !== null),
        () => live && setRestored(false),
      );
    return () => {
      live = false;
    };
  }, [queue, sideExtra]);

  const wasRemembering = useRef(remember);
  useEffect(() => {
    const before = wasRemembering.current;
    wasRemembering.current = remember;
    if (!placedByShell()) return undefined;
    const win = windowControls();
    if (before && !remember && !slotDecisionHeld(win.label)) void releaseSlot(win.label).catch(() => undefined);
    return remember ? startSlotHints(win) : undefined;
  }, [remember]);

  return restoredAtPlace;
}

/**
 * With dynamic width on, fits the window to its ladders once the remembered
 * place is known (and again after dynamic width was switched off and on); a
 * window put back at its place keeps its size.
 */
export function useFitOnMount({
  settings,
  market,
  runnerCount,
  restoredAtPlace,
  queue,
  sideExtra,
  inMarketWindow = true,
}: {
  settings: Settings;
  market: unknown;
  runnerCount: number;
  restoredAtPlace: boolean | null;
  queue: ResizeQueue;
  sideExtra: MutableRefObject<number>;
  /** Only a market window sizes itself; the main window keeps the trader's size. */
  inMarketWindow?: boolean;
}) {
  const dynamic = inMarketWindow && dynamicOf(settings);
  const fitted = useRef(false);
  const latest = useRef({ settings, market });
  latest.current = { settings, market };
  useEffect(() => {
    if (!dynamic) fitted.current = false;
  }, [dynamic]);
  useEffect(() => {
    if (!dynamic || fitted.current || restoredAtPlace === null || runnerCount < 1) return;
    fitted.current = true;
    if (restoredAtPlace) return;
    const { settings: now, market: shown } = latest.current;
    const columns = activeLadderColumnCount(now as Parameters<typeof activeLadderColumnCount>[0]);
    const runnerWidth = storedWidthUnlessPreset(
      now,
      shown,
      storedDynamicRunnerWidth(SPORT_KEY),
      minDynamicRunnerWidth(columns),
      placementMode(now) !== 'rememberLast',
    );
    void queue
      .run(() =>
        fitWindowOnMount(ownResizingWindow(queue), now, { runnerCount, sideExtra: sideExtra.current, runnerWidth }),
      )
      .catch((error: unknown) => console.error('Error fitting dynamic ladder window on mount:', error));
  }, [dynamic, restoredAtPlace, runnerCount, queue, sideExtra]);
}

/** With dynamic width on, the trader's own resizes remember the width each ladder got. */
export function useRunnerWidthMemory({
  settings,
  runnerCount,
  queue,
  sideExtra,
  inMarketWindow = true,
}: {
  settings: Settings;
  runnerCount: number;
  queue: ResizeQueue;
  sideExtra: MutableRefObject<number>;
  inMarketWindow?: boolean;
}) {
  const dynamic = inMarketWindow && dynamicOf(settings);
  const latest = useRef({ dynamic, runnerCount });
  latest.current = { dynamic, runnerCount };
  useEffect(() => {
    const memory = createRunnerWidthMemory({
      takeOwnResize: queue.takeOwnResize,
      read: () =>
        latest.current.dynamic
          ? {
              width: window.innerWidth,
              sideExtra: sideExtra.current,
              runnerCount: latest.current.runnerCount,
              sportKey: SPORT_KEY,
            }
          : null,
      store: (px, sportKey) => storeDynamicRunnerWidth(px, sportKey),
    });
    const onResize = () => memory.onResize();
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      memory.dispose();
    };
  }, [queue, sideExtra]);
}

export const AUTO_CENTRE_MS = 1_000;
export const MARKET_LOADING_MS = 3_000;

/**
 * Centres the ladders 1 s after the market changes (with auto-centre on), and
 * covers the window with "Loading market data..." while a new market's
 * record is still filling, for at most 3 s.
 */
export function useMarketArrival({
  marketId,
  shouldLoad,
  autoScroll,
  setShouldCenter,
}: {
  marketId: string | null | undefined;
  shouldLoad: boolean;
  autoScroll: boolean;
  setShouldCenter: (centre: boolean) => void;
}) {
  const { t } = useTranslation();
  const loading = useContext(LoadingContext);
  const latest = useRef({ autoScroll, setShouldCenter, loading, t });
  latest.current = { autoScroll, setShouldCenter, loading, t };

  useEffect(() => {
    if (!marketId || !latest.current.autoScroll) return undefined;
    const timer = setTimeout(() => latest.current.setShouldCenter(true), AUTO_CENTRE_MS);
    return () => clearTimeout(timer);
  }, [marketId]);

  const wasLoading = useRef(false);
  useEffect(() => {
    const before = wasLoading.current;
    wasLoading.current = shouldLoad;
    const now = latest.current;
    if (shouldLoad) {
      now.loading?.startLoading({ text: now.t('market.loadingMarketData') });
      const timer = setTimeout(() => latest.current.loading?.stopLoading(), MARKET_LOADING_MS);
      return () => clearTimeout(timer);
    }
    if (before) {
      if (now.autoScroll) now.setShouldCenter(true);
      now.loading?.stopLoading();
    }
    return undefined;
  }, [shouldLoad]);

  // A window closing mid-load leaves no overlay behind.
  useEffect(
    () => () => {
      if (wasLoading.current) latest.current.loading?.stopLoading();
    },
    [],
  );
}

/** The ladders' body never gets shorter than this, however little room the window leaves. */
export const MIN_LADDER_BODY = 200;

/** The body height that makes the ladders end `overhang` px higher (lower when negative), never below the minimum. */
export function ladderBodyAfter(current: number, overhang: number): number {
  return Math.max(MIN_LADDER_BODY, Math.round(current - overhang));
}

/**
 * The ladders' body height: `estimate` at first, then corrected from what the
 * page really lays out, so the ladders end at the window's bottom whatever
 * sits above them (title bar, info bar, grid) or under them in each panel.
 * `box` is the element holding the ladders, `page` the page around it; both
 * are watched, since a bar shown or hidden above moves the ladders without
 * resizing them.
 */
export function useLadderBodyHeight(
  estimate: number,
  box: MutableRefObject<HTMLElement | null>,
  page: MutableRefObject<HTMLElement | null>,
  bottomPadding: number,
  mounted: boolean,
): number {
  const [fitted, setFitted] = useState<number | null>(null);
  const height = fitted ?? Math.max(MIN_LADDER_BODY, estimate);
  const latest = useRef(height);
  latest.current = height;
  useEffect(() => {
    const element = box.current;
    if (!mounted || !element) return undefined;
    const measure = () => {
      const overhang = element.getBoundingClientRect().bottom - (window.innerHeight - bottomPadding);
      if (Math.abs(overhang) < 1) return;
      const next = ladderBodyAfter(latest.current, overhang);
      if (next !== latest.current) setFitted(next);
    };
    measure();
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(element);
    if (page.current) observer?.observe(page.current);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [box, page, bottomPadding, mounted]);
  return height;
}
