// The two live-data sockets that feed the crypto price store: the
// authenticated feed (the user's API credentials, complete with the exchange
// price) and the plain public feed, which serves until the authenticated one
// has delivered every key, and whenever it is refused. Sockets, timers and
// random numbers come in as arguments.
//
// The authenticated feed carries the API secret and passphrase in a frame, as
// its protocol requires: it is opened only as "wss:" to the configured host,
// frames are never logged or kept, and the credentials are the session's
// in-memory ones.

import type { PageWebSocket, WebSocketFactory } from '../../streams/traded/pageSocket';
import { averagedKey, cryptoCoins, exchangeKey, oracleKey } from './catalogue';

export type { PageWebSocket, WebSocketFactory };

export const SILENCE_MS = 20_000;
export const REFUSED_RETRY_MS = 10 * 60_000;
export const RATE_LIMITED_RETRY_MS = 10_000;
export const BACKOFF_CAP_MS = 30_000;
export const BACKOFF_BASE_MS = 1_000;
export const BACKOFF_RESET_AFTER_MS = 30_000;
export const AUTH_RETRY_MS = 5_000;
export const AUTH_MAX_ATTEMPTS = 4;
export const PLAIN_PING_MS = 5_000;
export const PLAIN_RECONNECT_MS = 2_000;
export const FALLBACK_MS = 8_000;
export const AUTH_FEED_PATH = '/ws';

const OPEN = 1;
const ABNORMAL = 1006;
const REFUSED_CODES: ReadonlySet<number> = new Set([4001, 4008]);
const RATE_LIMITED = 4003;

export interface ApiCredentialsLike {
  apiKey?: string | null;
  secret?: string | null;
  passphrase?: string | null;
}

export interface FeedTimers {
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  setRepeat: (fn: () => void, ms: number) => unknown;
  clearRepeat: (handle: unknown) => void;
}

export const pageTimers: FeedTimers = {
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setRepeat: (fn, ms) => setInterval(fn, ms),
  clearRepeat: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

/** Where a point goes: the store's `add`. */
export type PointSink = (key: string, value: unknown, ts: unknown, snapshot: boolean) => void;

/** The coins of the authenticated feed, in subscription order. */
const FEED_COINS = ['btc', 'eth', 'sol', 'xrp', 'doge', 'hype', 'bnb', 'zec'] as const;
const hasExchangePrice = (id: string): boolean => cryptoCoins.some((c) => c.id === id && c.exchange !== null);

/** The 22 keys a whole authenticated feed delivers. */
export const EXPECTED_KEYS: readonly string[] = Object.freeze([
  ...FEED_COINS.flatMap((id) => [oracleKey(id), averagedKey(oracleKey(id), 60)]),
  ...FEED_COINS.filter(hasExchangePrice).map(exchangeKey),
]);

export function subscriptionBatches(): [unknown, unknown] {
  const symbol = (id: string) => `${id}usd`;
  return [
    {
      op: 'subscribe',
      rid: 'prices-0',
      subscriptions: FEED_COINS.flatMap((id) => [
        { channel: 'price.crypto', filter: { symbol: symbol(id) } },
        { channel: 'price.crypto.twap', filter: { symbol: symbol(id), window_seconds: 60 } },
      ]),
    },
    {
      op: 'subscribe',
      rid: 'prices-1',
      subscriptions: FEED_COINS.filter(hasExchangePrice).map((id) => ({
        channel: 'price.crypto',
        filter: { symbol: symbol(id), provider: 'binance' },
      })),
    },
  ];
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A JSON object from a text frame that starts with "{", else undefined. */
function frameObject(data: unknown): Record<string, unknown> | undefined {
  if (typeof data !== 'string' || !data.startsWith('{')) return undefined;
  try {
    const parsed: unknown = JSON.parse(data);
    return isRecord(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

/** A price as the feeds write it: a number, or a number in text. */
const priceOf = (value: unknown): unknown => (typeof value === 'string' && value.trim() !== '' ? Number(value) : value);

const SYMBOL = /^([a-z0-9]+)usd$/;

export interface FeedPoints {
  key: string;
  points: { value: unknown; ts: unknown }[];
  snapshot: boolean;
}

/** The key and points of an authenticated-feed message, or null for anything else. */
export function authFeedPoints(message: Record<string, unknown>): FeedPoints | null {
  const { channel, payload } = message;
  if (!isRecord(payload) || typeof payload.symbol !== 'string') return null;
  const coin = SYMBOL.exec(payload.symbol.toLowerCase())?.[1];
  if (coin === undefined) return null;
  let key: string;
  if (channel === 'price.crypto.twap') {
    const seconds = typeof payload.window_seconds === 'number' ? payload.window_seconds : 60;
    key = averagedKey(oracleKey(coin), seconds);
  } else if (channel === 'price.crypto') {
    key = payload.source === 'binance' ? exchangeKey(coin) : oracleKey(coin);
  } else {
    return null;
  }
  const pointOf = (p: unknown) =>
    isRecord(p) ? { value: priceOf(p.full_accuracy_value ?? p.value), ts: p.timestamp } : { value: null, ts: null };
  if (Array.isArray(payload.data)) return { key, points: payload.data.map(pointOf), snapshot: true };
  return { key, points: [pointOf(payload)], snapshot: false };
}

const PLAIN_TOPICS: Readonly<Record<string, number | null>> = Object.freeze({
  crypto_prices_chainlink: null,
  crypto_prices: null,
  crypto_prices_twap_sixty: 60,
  crypto_prices_twap_thirty: 30,
});

export const PLAIN_SUBSCRIBE = Object.freeze({
  action: 'subscribe',
  subscriptions: [
    { topic: 'crypto_prices_chainlink', type: '*', filters: '' },
    { topic: 'crypto_prices', type: 'update', filters: '' },
    { topic: 'crypto_prices_twap_sixty', type: '*', filters: '' },
    { topic: 'crypto_prices_twap_thirty', type: '*', filters: '' },
  ],
});

/** The key and point of a plain-feed frame, or null for anything else. */
export function plainFeedPoint(data: unknown): FeedPoints | null {
  if (typeof data !== 'string' || !data.includes('crypto_prices')) return null;
  const message = frameObject(data);
  if (!message || typeof message.topic !== 'string' || !Object.hasOwn(PLAIN_TOPICS, message.topic)) return null;
  const { payload } = message;
  if (!isRecord(payload) || typeof payload.symbol !== 'string' || payload.symbol === '') return null;
  const symbol = payload.symbol.toLowerCase();
  const seconds = PLAIN_TOPICS[message.topic];
  const key = seconds ? averagedKey(symbol, seconds) : symbol;
  return { key, points: [{ value: priceOf(payload.value), ts: payload.timestamp }], snapshot: false };
}

function deliver(sink: PointSink, found: FeedPoints | null): string | null {
  if (!found) return null;
  for (const p of found.points) sink(found.key, p.value, p.ts, found.snapshot);
  return found.key;
}

function sendIfOpen(ws: PageWebSocket | null, text: string): void {
  if (!ws || ws.readyState !== OPEN) return;
  try {
    ws.send(text);
  } catch {
    // A socket closing under us: its close handler reconnects.
  }
}

function detachAndClose(ws: PageWebSocket): void {
  ws.onopen = null;
  ws.onmessage = null;
  ws.onclose = null;
  ws.onerror = null;
  try {
    ws.close();
  } catch {
    // already closed
  }
}

const closeCodeOf = (event: unknown): number =>
  isRecord(event) && typeof event.code === 'number' ? event.code : ABNORMAL;

export interface FeedHandle {
  close(): void;
}

export interface AuthFeedDeps {
  url: string;
  credentials: { apiKey: string; secret: string; passphrase: string };
  WebSocket: WebSocketFactory;
  timers: FeedTimers;
  random: () => number;
  now: () => number;
  sink: PointSink;
  onWhole: () => void;
  onBroken: (info: { refused: boolean; code: number }) => void;
}

/** The authenticated feed client, connecting at once. */
export function openAuthFeed(deps: AuthFeedDeps): FeedHandle {
  const { timers } = deps;
  let ws: PageWebSocket | null = null;
  let closedByOwner = false;
  let seen = new Set<string>();
  let whole = false;
  let firstDataAt: number | null = null;
  let authAttempts = 0;
  let backoffAttempt = 0;
  let silenceTimer: unknown;
  let authRetryTimer: unknown;
  let reconnectTimer: unknown;

  const clear = (handle: unknown): undefined => {
    if (handle !== undefined) timers.clearTimer(handle);
    return undefined;
  };

  const armSilence = () => {
    silenceTimer = clear(silenceTimer);
    silenceTimer = timers.setTimer(() => drop(ABNORMAL), SILENCE_MS);
  };

  const sendAuth = () => {
    authRetryTimer = undefined;
    authAttempts += 1;
    const { apiKey, secret, passphrase } = deps.credentials;
    sendIfOpen(ws, JSON.stringify({ op: 'auth', rid: 'auth', auth: { apiKey, secret, passphrase } }));
  };

  const backoffDelay = (): number => {
    if (firstDataAt !== null && deps.now() - firstDataAt >= BACKOFF_RESET_AFTER_MS) backoffAttempt = 0;
    const delay = deps.random() * Math.min(BACKOFF_CAP_MS, BACKOFF_BASE_MS * 2 ** backoffAttempt);
    backoffAttempt += 1;
    return delay;
  };

  const closed = (code: number) => {
    authRetryTimer = clear(authRetryTimer);
    silenceTimer = clear(silenceTimer);
    ws = null;
    if (closedByOwner) return;
    const refused = REFUSED_CODES.has(code);
    deps.onBroken({ refused, code });
    const delay = refused
      ? REFUSED_RETRY_MS
      : code === RATE_LIMITED
        ? deps.random() * RATE_LIMITED_RETRY_MS
        : backoffDelay();
    reconnectTimer = clear(reconnectTimer);
    reconnectTimer = timers.setTimer(connect, delay);
  };

  function drop(code: number) {
    const socket = ws;
    if (socket) detachAndClose(socket);
    closed(code);
  }

  const onError = (code: unknown) => {
    if (code === 'auth_invalid') {
      drop(4001);
    } else if (code === 'auth_unavailable') {
      deps.onBroken({ refused: false, code: ABNORMAL });
      if (authAttempts >= AUTH_MAX_ATTEMPTS) {
        drop(ABNORMAL);
      } else {
        authRetryTimer = clear(authRetryTimer);
        authRetryTimer = timers.setTimer(sendAuth, AUTH_RETRY_MS);
      }
    } else if (code === 'auth_required' || code === 'auth_expired') {
      drop(ABNORMAL);
    }
  };

  const onMessage = (data: unknown) => {
    const message = frameObject(data);
    if (!message) return;
    armSilence();
    if (message.op === 'authed') {
      for (const batch of subscriptionBatches()) sendIfOpen(ws, JSON.stringify(batch));
      return;
    }
    if (message.op === 'error') {
      onError(message.code);
      return;
    }
    if (!('channel' in message) || !('payload' in message)) return;
    const key = deliver(deps.sink, authFeedPoints(message));
    if (key === null) return;
    firstDataAt ??= deps.now();
    seen.add(key);
    if (!whole && EXPECTED_KEYS.every((k) => seen.has(k))) {
      whole = true;
      deps.onWhole();
    }
  };

  function connect() {
    reconnectTimer = undefined;
    if (closedByOwner) return;
    seen = new Set();
    whole = false;
    firstDataAt = null;
    authAttempts = 0;
    let socket: PageWebSocket;
    try {
      socket = new deps.WebSocket(deps.url);
    } catch {
      closed(ABNORMAL);
      return;
    }
    ws = socket;
    socket.onopen = () => sendAuth();
    socket.onmessage = (event) => onMessage(event.data);
    socket.onclose = (event) => {
      if (ws === socket) closed(closeCodeOf(event));
    };
    socket.onerror = null;
    armSilence();
  }

  connect();
  return {
    close() {
      closedByOwner = true;
      reconnectTimer = clear(reconnectTimer);
      authRetryTimer = clear(authRetryTimer);
      silenceTimer = clear(silenceTimer);
      const socket = ws;
      ws = null;
      if (socket) detachAndClose(socket);
    },
  };
}

export interface PlainFeedDeps {
  url: string;
  WebSocket: WebSocketFactory;
  timers: FeedTimers;
  sink: PointSink;
}

/** The plain public feed client, connecting at once. */
export function openPlainFeed(deps: PlainFeedDeps): FeedHandle {
  const { timers } = deps;
  let ws: PageWebSocket | null = null;
  let closedByOwner = false;
  let pingTimer: unknown;
  let reconnectTimer: unknown;

  const stopPing = () => {
    if (pingTimer !== undefined) timers.clearRepeat(pingTimer);
    pingTimer = undefined;
  };

  const closed = () => {
    stopPing();
    ws = null;
    if (closedByOwner || reconnectTimer !== undefined) return;
    reconnectTimer = timers.setTimer(connect, PLAIN_RECONNECT_MS);
  };

  function connect() {
    reconnectTimer = undefined;
    if (closedByOwner) return;
    let socket: PageWebSocket;
    try {
      socket = new deps.WebSocket(deps.url);
    } catch {
      closed();
      return;
    }
    ws = socket;
    socket.onopen = () => {
      sendIfOpen(socket, JSON.stringify(PLAIN_SUBSCRIBE));
      stopPing();
      pingTimer = timers.setRepeat(() => sendIfOpen(socket, 'PING'), PLAIN_PING_MS);
    };
    socket.onmessage = (event) => {
      deliver(deps.sink, plainFeedPoint(event.data));
    };
    socket.onerror = () => {
      try {
        socket.close();
      } catch {
        // already closed
      }
    };
    socket.onclose = () => {
      if (ws === socket) closed();
    };
  }

  connect();
  return {
    close() {
      closedByOwner = true;
      stopPing();
      if (reconnectTimer !== undefined) timers.clearTimer(reconnectTimer);
      reconnectTimer = undefined;
      const socket = ws;
      ws = null;
      if (socket) detachAndClose(socket);
    },
  };
}

/** The authenticated feed's address: "/ws" under the configured host, which must be a "wss:" origin. */
export function authFeedUrl(configuredHost: string): string | null {
  try {
    const base = new URL(configuredHost);
    if (base.protocol !== 'wss:' || base.username !== '' || base.password !== '') return null;
    return `wss://${base.host}${AUTH_FEED_PATH}`;
  } catch {
    return null;
  }
}

export const completeCredentials = (
  creds: ApiCredentialsLike | null | undefined,
): { apiKey: string; secret: string; passphrase: string } | null =>
  creds && creds.apiKey && creds.secret && creds.passphrase
    ? { apiKey: creds.apiKey, secret: creds.secret, passphrase: creds.passphrase }
    : null;

export interface CryptoPriceFeedDeps {
  credentials: ApiCredentialsLike | null | undefined;
  /** The plain feed's host; the socket opens at its root. */
  plainHost: string;
  /** The authenticated feed's configured host. */
  authHost: string;
  WebSocket: WebSocketFactory;
  timers: FeedTimers;
  random: () => number;
  now: () => number;
  sink: PointSink;
}

/**
 * Both feeds into one store: the plain feed alone without credentials; with
 * them the authenticated feed, and the plain one beside it until the
 * authenticated feed is whole (after 8 s of waiting, or at once when refused).
 */
export function openCryptoPriceFeed(deps: CryptoPriceFeedDeps): FeedHandle {
  const { timers } = deps;
  let plain: FeedHandle | null = null;
  let fallbackTimer: unknown;
  let closed = false;

  const clearFallback = () => {
    if (fallbackTimer !== undefined) timers.clearTimer(fallbackTimer);
    fallbackTimer = undefined;
  };
  const startPlain = () => {
    clearFallback();
    if (closed || plain) return;
    const root = deps.plainHost.replace(/\/+$/, '');
    plain = openPlainFeed({ url: `${root}/`, WebSocket: deps.WebSocket, timers, sink: deps.sink });
  };
  const stopPlain = () => {
    clearFallback();
    plain?.close();
    plain = null;
  };
  const armFallback = () => {
    if (closed || plain || fallbackTimer !== undefined) return;
    fallbackTimer = timers.setTimer(() => {
      fallbackTimer = undefined;
      startPlain();
    }, FALLBACK_MS);
  };

  const credentials = completeCredentials(deps.credentials);
  const url = authFeedUrl(deps.authHost);
  let auth: FeedHandle | null = null;
  if (credentials && url !== null) {
    auth = openAuthFeed({
      url,
      credentials,
      WebSocket: deps.WebSocket,
      timers,
      random: deps.random,
      now: deps.now,
      sink: deps.sink,
      onWhole: stopPlain,
      onBroken: ({ refused }) => (refused ? startPlain() : armFallback()),
    });
    armFallback();
  } else {
    // No credentials, or an address that is not the configured secure host: the credentials stay unsent.
    startPlain();
  }

  return {
    close() {
      closed = true;
      auth?.close();
      stopPlain();
    },
  };
}
