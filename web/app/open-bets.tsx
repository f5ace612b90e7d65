// The REST side of the bet model in the page: in the main window and in
// market-view windows it runs the open-bets controller on the window's
// facts (who is signed in, which markets are open, whether the window is
// seen) and events (stream data, reconnections, market windows opening),
// and offers the open orders it read to the window's views.

import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import type { BackgroundTimers } from '../bets/background-timers';
import type { BetRecord } from '../bets/bet-record';
import { createOpenBetsController, type OpenBetsReads, type StreamEmit } from '../bets/open-bets-controller';
import type { PlacementWatch } from '../bets/placement-watch';
import { createRestSnapshot, type RestSnapshotDeps, type SnapshotMarket } from '../bets/rest-snapshot';
import { listen, type EventCallback, type Unlisten } from '../shell/native';
import { requiredContext } from '../shell/required-context';
import { pageRestSnapshotDeps } from '../streams/pageOwnOrders';
import { emitStreamData } from '../streams/stream-data-emitter';

export const OPEN_ORDERS_POLL_MS = 60_000;
export const POSITIONS_POLL_MS = 60_000;
export const TRADES_POLL_MS = 120_000;

export interface OpenBetsValue {
  openBets: readonly BetRecord[];
  openBetsMarkets: readonly Record<string, unknown>[];
  fetchOpenBets: () => Promise<BetRecord[]>;
}

export const [OpenBetsContext, useOpenBets] = requiredContext<OpenBetsValue>(
  'OpenBetsContext',
  'OpenBetsContext must be used within the OpenBetsProvider',
);

export type WindowRole = 'main' | 'market-view' | 'other';

export interface OpenBetsProviderProps {
  children?: ReactNode;
  /** The market service's reads; null while there is none. */
  reads: OpenBetsReads | null;
  /** The signed-in wallet; null when nobody is. */
  wallet: string | null;
  /** The exchange is Ridivedaza (the only one this build trades on). */
  onRidivedaza?: boolean;
  role: WindowRole;
  label: string;
  activeMarkets: readonly SnapshotMarket[];
  /** The main window's current route, for the open-orders poll of "/my-bets". */
  route?: string;
  visible?: boolean;
  emit?: StreamEmit;
  listenTo?: <T>(event: string, callback: EventCallback<T>) => Promise<Unlisten>;
  snapshotDeps?: RestSnapshotDeps;
  watch?: PlacementWatch;
  timers?: BackgroundTimers;
  now?: () => number;
}

const EMPTY: OpenBetsValue = { openBets: [], openBetsMarkets: [], fetchOpenBets: () => Promise.resolve([]) };

interface StreamLine {
  _channel?: unknown;
  event_type?: unknown;
  type?: unknown;
}

/** The user-channel events of a stream-data payload ("\r\n"-separated JSON lines). */
function userEventsOf(payload: unknown): { eventType: string; raw: StreamLine }[] {
  const textPayload = typeof payload === 'string' ? payload : '';
  const events: { eventType: string; raw: StreamLine }[] = [];
  for (const line of textPayload.split(/\r?\n/)) {
    if (!line.trim()) continue;
    try {
      const raw = JSON.parse(line) as StreamLine;
      if (raw?._channel === 'user' && typeof raw.event_type === 'string')
        events.push({ eventType: raw.event_type, raw });
    } catch {
      // a line that is no JSON is not ours to read
    }
  }
  return events;
}

export function OpenBetsProvider({
  children,
  reads,
  wallet,
  onRidivedaza = true,
  role,
  label,
  activeMarkets,
  route,
  visible = true,
  emit = emitStreamData,
  listenTo = listen,
  snapshotDeps,
  watch,
  timers,
  now,
}: OpenBetsProviderProps) {
  const reading = role === 'main' || role === 'market-view';
  const [value, setValue] = useState<OpenBetsValue>(EMPTY);
  const facts = useRef({ reads, activeMarkets });
  facts.current = { reads, activeMarkets };

  const controller = useMemo(() => {
    if (!reading) return null;
    const made = createOpenBetsController({
      reads: () => facts.current.reads,
      activeMarkets: () => facts.current.activeMarkets,
      // The window's own stores unless a test gives its own: REST trades reach the trade ledger.
      snapshot: createRestSnapshot(snapshotDeps ?? pageRestSnapshotDeps()),
      emit,
      watch,
      timers,
      now,
      publishPositions: (positions) => {
        (window as unknown as { __pmLatestPositions?: unknown }).__pmLatestPositions = positions;
      },
      onChange: () => {
        const state = made.state();
        setValue({
          openBets: state.openBets,
          openBetsMarkets: state.openBetsMarkets,
          fetchOpenBets: made.fetchOpenBets,
        });
      },
    });
    return made;
    // One controller for the window's life: the other inputs are read through `facts` or fixed at mount.
  }, [reading]);

  useEffect(() => () => controller?.dispose(), [controller]);

  const signedIn = onRidivedaza && wallet ? wallet : null;
  useEffect(() => {
    controller?.setWallet(signedIn);
  }, [controller, signedIn]);

  useEffect(() => {
    controller?.activeMarketsChanged();
  }, [controller, activeMarkets]);

  // Slow polls while the window is the main one or seen.
  const polling = Boolean(controller && signedIn && (role === 'main' || visible));
  const ordersPoll = role === 'market-view' || activeMarkets.length > 0 || route === '/my-bets';
  useEffect(() => {
    if (!controller || !polling) return undefined;
    const clock = timers ?? {
      setInterval: (fn: () => void, ms: number) => setInterval(fn, ms),
      clearInterval: (handle: unknown) => clearInterval(handle as ReturnType<typeof setInterval>),
    };
    const handles = [
      ordersPoll ? clock.setInterval(() => controller.read('orders'), OPEN_ORDERS_POLL_MS) : null,
      clock.setInterval(() => controller.read('positions'), POSITIONS_POLL_MS),
      clock.setInterval(() => controller.read('trades'), TRADES_POLL_MS),
    ];
    return () => handles.forEach((handle) => handle !== null && clock.clearInterval(handle));
  }, [controller, polling, ordersPoll, timers]);

  // A window other than main that comes into view reads at once.
  const wasVisible = useRef(visible);
  useEffect(() => {
    if (controller && role !== 'main' && visible && !wasVisible.current) controller.readAll();
    wasVisible.current = visible;
  }, [controller, role, visible]);

  useEffect(() => {
    if (!controller) return undefined;
    let reconnecting = false;
    const subscriptions = [
      listenTo(`stream-data//${label}`, ({ payload }) => controller.userEvents(userEventsOf(payload))),
      listenTo(`stream-reconnecting//${label}`, () => {
        reconnecting = true;
      }),
      listenTo(`is-connected//${label}`, () => {
        if (!reconnecting) return;
        reconnecting = false;
        controller.reconnected();
      }),
      role === 'main'
        ? listenTo<{ marketId?: unknown }>('market-window-ready', ({ payload }) => {
            const id = payload?.marketId;
            if (typeof id === 'string' || typeof id === 'number') void controller.marketWindowReady(String(id));
          })
        : Promise.resolve<Unlisten>(() => {}),
    ].map((pending) => pending.catch(() => () => {}));
    return () => {
      for (const pending of subscriptions) void pending.then((unlisten) => unlisten());
    };
  }, [controller, label, listenTo, role]);

  const context = useMemo(
    () => (controller ? { ...value, fetchOpenBets: controller.fetchOpenBets } : EMPTY),
    [controller, value],
  );
  return <OpenBetsContext.Provider value={context}>{children}</OpenBetsContext.Provider>;
}
