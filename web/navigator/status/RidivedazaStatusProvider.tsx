// The exchange's status items for every window. Main reads the status page
// (or the gateway's copy) and publishes the tracked snapshot; every window
// adds what it sees itself (order refusals, a silent book, reconnects) and
// shares refusals and dismissals with the others.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { connectionModeOf, GATEWAY_ORIGIN, STATUS_PAGE_URL } from '../../session/frontdoor/endpoints';
import { PAGE_EVENTS } from '../../session/frontdoor/page-events';
import { noteGatewayRestriction, pageRegion, type RegionStore } from '../../session/connection/region-store';
import { rateLimitCooldown, type RateLimitCooldown } from '../../orders/rate-limit-cooldown';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { useMainWindow } from '../../shell/main-window';
import { allWindowLabels } from '../../shell/native';
import { windowRoles } from '../../shell/roles';
import { useStoredState } from '../../shell/useStoredState';
import { useWindowEvent } from '../../shell/useWindowEvent';
import { readRidivedazaStatus } from './read-status';
import {
  STATUS_POLL_MS,
  STANDDOWN_CHECK_MS,
  STANDDOWN_THRESHOLD_MS,
  addReject,
  dismissItem,
  keepReconnects,
  reopenIncidents,
  shouldPublish,
  splitItems,
  statusItems,
  trackStatus,
  wakeDelay,
  type Dismissals,
  type RidivedazaStatus,
  type StatusItem,
  type StatusReject,
  type StatusSignals,
} from './status-items';

export interface RidivedazaStatusValue {
  items: StatusItem[];
  visible: StatusItem[];
  minimised: StatusItem[];
  dismiss: (item: StatusItem) => void;
  reopen: () => void;
  isMainWindow: boolean;
}

export const RidivedazaStatusContext = createContext<RidivedazaStatusValue | null>(null);

/** The status value, or null outside a provider. */
export const useRidivedazaStatus = (): RidivedazaStatusValue | null => useContext(RidivedazaStatusContext);

export const STATUS_KEY = 'pmStatus';
export const REJECTS_KEY = 'pmStatusRejects';
export const DISMISSED_KEY = 'pmStatusDismissed';

const NO_REJECTS: StatusReject[] = [];
const NO_DISMISSALS: Dismissals = {};

/** The page's own read: this build's status page and gateway, the window's region. */
export function pageReadStatus(region: RegionStore = pageRegion): Promise<RidivedazaStatus> {
  return readRidivedazaStatus({
    statusPageBase: STATUS_PAGE_URL,
    gatewayBase: GATEWAY_ORIGIN,
    regionRestricted: region.isRegionRestricted(),
    reportRestriction: (status, detail) => void noteGatewayRestriction(status, detail),
  });
}

/** Another window that trades: a market window, not main, charts or insight. */
export function isMarketWindowLabel(label: string): boolean {
  const roles = windowRoles(label);
  return label.includes(':::') && label !== 'main' && !roles.isChartsWindow && !roles.isInsightWindow;
}

const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

export interface RidivedazaStatusProviderProps {
  children?: ReactNode;
  readStatus?: () => Promise<RidivedazaStatus>;
  listWindows?: () => Promise<string[]>;
  now?: () => number;
  region?: Pick<RegionStore, 'onRegionChange'>;
  cooldown?: Pick<RateLimitCooldown, 'status'>;
}

export function RidivedazaStatusProvider({
  children,
  readStatus = pageReadStatus,
  listWindows = allWindowLabels,
  now = Date.now,
  region = pageRegion,
  cooldown = rateLimitCooldown,
}: RidivedazaStatusProviderProps) {
  const { isMainWindow, currentWindow } = useMainWindow();
  const { settings } = useUserSettings();
  const mode = connectionModeOf(
    (settings as { global?: { clobConnectionMode?: unknown } } | null)?.global?.clobConnectionMode,
  );

  const [published, setPublished] = useStoredState<RidivedazaStatus | null>(STATUS_KEY, null);
  const [rejects, setRejects] = useStoredState<StatusReject[]>(REJECTS_KEY, NO_REJECTS);
  const [dismissed, setDismissed] = useStoredState<Dismissals>(DISMISSED_KEY, NO_DISMISSALS);
  const [bookSilentSince, setBookSilentSince] = useState<number | null>(null);
  const [reconnects, setReconnects] = useState<number[]>([]);
  const [standDownSince, setStandDownSince] = useState<number | null>(null);
  const [clock, setClock] = useState(now);

  // --- main's reads ---------------------------------------------------------
  const tracked = useRef<RidivedazaStatus | null>(published);
  const publishedRef = useRef(published);
  publishedRef.current = published;
  // Callers may pass fresh functions on every render; the schedule keeps running.
  const ports = useRef({ readStatus, listWindows });
  ports.current = { readStatus, listWindows };
  const reading = useRef(false);
  const lastRead = useRef<number | null>(null);
  const read = useCallback(async () => {
    if (reading.current) return;
    reading.current = true;
    try {
      const snapshot = await ports.current.readStatus();
      const at = now();
      lastRead.current = at;
      const next = trackStatus(tracked.current, snapshot, at);
      tracked.current = next;
      if (shouldPublish(publishedRef.current, next)) setPublished(next);
      setClock(at);
    } catch {
      // a read that throws is a read that got nothing; the next tick tries again
    } finally {
      reading.current = false;
    }
  }, [now, setPublished]);

  useEffect(() => {
    if (!isMainWindow) return undefined;
    void read();
    const tick = setInterval(() => {
      if (!hidden()) return void read();
      ports.current.listWindows().then(
        (labels) => labels.some(isMarketWindowLabel) && void read(),
        () => {},
      );
    }, STATUS_POLL_MS);
    const onVisible = () => {
      if (!hidden() && (lastRead.current === null || now() - lastRead.current >= STATUS_POLL_MS)) void read();
    };
    document.addEventListener('visibilitychange', onVisible);
    const offRegion = region.onRegionChange((next, previous) => {
      if (next.region !== previous.region) void read();
    });
    return () => {
      clearInterval(tick);
      document.removeEventListener('visibilitychange', onVisible);
      offRegion();
    };
  }, [isMainWindow, read, now, region]);

  // --- this window's signals ----------------------------------------------
  useEffect(() => {
    const onReject = (event: Event) => {
      const detail = (event as CustomEvent<{ kind?: unknown; at?: unknown }>).detail ?? {};
      if (typeof detail.kind !== 'string' || detail.kind === '') return;
      const at = typeof detail.at === 'number' && Number.isFinite(detail.at) ? detail.at : now();
      const kind = detail.kind;
      setRejects((list) => addReject(Array.isArray(list) ? list : [], { kind, at }, now()));
      setDismissed((d) => reopenIncidents(d ?? {}));
      setClock(now());
    };
    const onBook = (event: Event) => {
      const since = (event as CustomEvent<{ since?: unknown }>).detail?.since;
      setBookSilentSince(typeof since === 'number' && Number.isFinite(since) ? since : null);
      setClock(now());
    };
    globalThis.addEventListener(PAGE_EVENTS.statusOrderReject, onReject);
    globalThis.addEventListener(PAGE_EVENTS.statusBook, onBook);
    return () => {
      globalThis.removeEventListener(PAGE_EVENTS.statusOrderReject, onReject);
      globalThis.removeEventListener(PAGE_EVENTS.statusBook, onBook);
    };
  }, [now, setRejects, setDismissed]);

  useWindowEvent(`stream-reconnecting//${currentWindow}`, () => {
    const at = now();
    setReconnects((times) => keepReconnects([...times, at], at));
    setClock(at);
  });

  // The proxy connection's stand-down while the rate-limit cool-down runs.
  useEffect(() => {
    if (mode !== 'proxy') {
      setStandDownSince(null);
      return undefined;
    }
    const check = () => {
      const status = cooldown.status(now());
      if (!status.active) setStandDownSince(null);
      else setStandDownSince((since) => since ?? (status.remainingMs >= STANDDOWN_THRESHOLD_MS ? now() : null));
    };
    check();
    let turn: ReturnType<typeof setTimeout> | undefined;
    const onArmed = () => {
      clearTimeout(turn);
      turn = setTimeout(check, 0);
    };
    globalThis.addEventListener(PAGE_EVENTS.standdownArmed, onArmed);
    return () => {
      clearTimeout(turn);
      globalThis.removeEventListener(PAGE_EVENTS.standdownArmed, onArmed);
    };
  }, [mode, now, cooldown]);

  useEffect(() => {
    if (standDownSince === null) return undefined;
    const timer = setInterval(() => {
      if (!cooldown.status(now()).active) setStandDownSince(null);
    }, STANDDOWN_CHECK_MS);
    return () => clearInterval(timer);
  }, [standDownSince, now, cooldown]);

  // --- items ---------------------------------------------------------------
  const signals = useMemo<StatusSignals>(
    () => ({
      rejects: Array.isArray(rejects) ? rejects : [],
      bookSilentSince,
      reconnects,
      standDownSince,
      mode,
    }),
    [rejects, bookSilentSince, reconnects, standDownSince, mode],
  );
  const items = useMemo(() => statusItems(published, signals, clock), [published, signals, clock]);

  // Levels change with time alone (soon, resuming, stale): wake up for the next change.
  useEffect(() => {
    const timer = setTimeout(() => setClock(now()), wakeDelay(published, signals, clock));
    return () => clearTimeout(timer);
  }, [published, signals, clock, now]);

  const dismiss = useCallback(
    (item: StatusItem) => setDismissed((d) => dismissItem(d ?? {}, item, now())),
    [setDismissed, now],
  );
  const reopen = useCallback(() => setDismissed((d) => reopenIncidents(d ?? {})), [setDismissed]);

  const value = useMemo<RidivedazaStatusValue>(() => {
    const { visible, minimised } = splitItems(items, dismissed ?? {});
    return { items, visible, minimised, dismiss, reopen, isMainWindow };
  }, [items, dismissed, dismiss, reopen, isMainWindow]);

  return <RidivedazaStatusContext.Provider value={value}>{children}</RidivedazaStatusContext.Provider>;
}
