// The live-data socket of one market's trades: subscribes to the market's
// activity, keeps the line alive with "ping", reconnects 2 s after a close
// unless stopped, and closes itself after the machine slept (two timer ticks
// far apart) so that it reconnects. Every open is reported, so the window
// reloads the latest trades it may have missed.

import type { PageWebSocket, WebSocketFactory } from '../../streams/traded/pageSocket';

export const PING_EVERY_MS = 30_000;
export const RECONNECT_MS = 2_000;
export const SLEPT_GAP_MS = Math.max(2 * PING_EVERY_MS, 120_000);

export interface LiveFeedDeps {
  WebSocket: WebSocketFactory;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  now: () => number;
}

export interface LiveFeedHandlers {
  /** A trade's payload, unchecked: the window reads it as a row. */
  trade: (payload: unknown) => void;
  connected: () => void;
}

/** The subscribe text for a market's trades. */
export const subscribeText = (slug: string): string =>
  JSON.stringify({
    action: 'subscribe',
    subscriptions: [{ topic: 'activity', type: 'orders_matched', filters: JSON.stringify({ market_slug: slug }) }],
  });

/** The payload of a live-feed text, or undefined for anything else. */
export function feedPayload(data: unknown): unknown {
  if (typeof data !== 'string' || data === 'pong' || !data.includes('payload')) return undefined;
  try {
    const msg: unknown = JSON.parse(data);
    if (!msg || typeof msg !== 'object') return undefined;
    const { topic, payload } = msg as Record<string, unknown>;
    return topic === 'activity' && payload && typeof payload === 'object' ? payload : undefined;
  } catch {
    return undefined;
  }
}

export interface LiveFeed {
  stop(): void;
}

export function openLiveFeed(host: string, slug: string, on: LiveFeedHandlers, deps: LiveFeedDeps): LiveFeed {
  let ws: PageWebSocket | null = null;
  let stopped = false;
  let ping: unknown = null;
  let reconnect: unknown = null;
  let lastTick = 0;

  const clearPing = () => {
    if (ping !== null) deps.clearTimer(ping);
    ping = null;
  };
  const tick = (socket: PageWebSocket) => {
    ping = null;
    const now = deps.now();
    if (now - lastTick > SLEPT_GAP_MS) {
      // The machine slept: the line is likely dead without knowing it.
      try {
        socket.close();
      } catch {
        /* already closing */
      }
      return;
    }
    lastTick = now;
    try {
      socket.send('ping');
    } catch {
      /* its close handler reconnects */
    }
    ping = deps.setTimer(() => tick(socket), PING_EVERY_MS);
  };

  const connect = () => {
    reconnect = null;
    if (stopped) return;
    let socket: PageWebSocket;
    try {
      socket = new deps.WebSocket(host);
    } catch {
      reconnect = deps.setTimer(connect, RECONNECT_MS);
      return;
    }
    ws = socket;
    socket.onopen = () => {
      if (stopped || ws !== socket) return;
      socket.send(subscribeText(slug));
      lastTick = deps.now();
      clearPing();
      ping = deps.setTimer(() => tick(socket), PING_EVERY_MS);
      on.connected();
    };
    socket.onmessage = (e) => {
      if (stopped || ws !== socket) return;
      const payload = feedPayload(e.data);
      if (payload !== undefined) on.trade(payload);
    };
    socket.onerror = () => {
      try {
        socket.close();
      } catch {
        /* already closed */
      }
    };
    socket.onclose = () => {
      if (ws !== socket) return;
      ws = null;
      clearPing();
      if (!stopped && reconnect === null) reconnect = deps.setTimer(connect, RECONNECT_MS);
    };
  };

  connect();
  return {
    stop() {
      stopped = true;
      clearPing();
      if (reconnect !== null) deps.clearTimer(reconnect);
      reconnect = null;
      const socket = ws;
      ws = null;
      if (socket) {
        socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
        try {
          socket.close();
        } catch {
          /* already closed */
        }
      }
    },
  };
}
