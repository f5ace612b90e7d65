// The market channel opened by the page itself, for traders who choose the
// in-page transport: one socket per stream scope, kept alive with PING texts,
// reconnected with back-off, its messages handed to the intake as stream
// lines. The back end then carries only the user channel.

import { EXCHANGE_DOMAIN, MARKET_WS_URL } from '../../session/frontdoor/endpoints';
import { readStoredSetting } from '../../session/stored-settings';
import { emitPageStreamText } from '../stream-data-emitter';
import { noteFeedAlive } from '../signals';

export const PING_EVERY_MS = 10_000;
export const PING_GIVE_UP_MS = 20_000;
export const RECONNECT_BASE_MS = 1_000;
export const RECONNECT_MAX_MS = 15_000;
export const RECONNECT_JITTER_MS = 250;
export const REFUSED_URL_TEXT = 'Refusing non-Ridivedaza market stream URL.';

/** The WebSocket surface the socket uses. */
export interface PageWebSocket {
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

export type WebSocketFactory = new (url: string) => PageWebSocket;

const CONNECTING = 0;
const OPEN = 1;

export interface PageSocketDeps {
  WebSocket?: WebSocketFactory | null;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  setRepeat?: (fn: () => void, ms: number) => unknown;
  clearRepeat?: (handle: unknown) => void;
  now?: () => number;
  /** A whole number of ms from 0 to 249. */
  jitter?: () => number;
  emit?: (text: string) => void;
  feedAlive?: (at?: number) => void;
  doc?: Pick<Document, 'hidden' | 'addEventListener'> | null;
  domain?: string;
}

export interface PageSocketState {
  scope: string;
  assetIds: string[];
  wsUrl: string;
  ws: PageWebSocket | null;
  closedByUs: boolean;
  generation: number;
  reconnectAttempts: number;
  reconnectTimer: unknown;
  pingTimer: unknown;
  pingSentAt: number | null;
}

const HOST_CHARS = /^[a-z0-9.-]+$/;

/**
 * The back end's rule for stream addresses, here too: a trimmed "wss://"
 * address whose host is the exchange's domain or one of its subdomains, and
 * nothing in the host that another reader could take for a second host.
 */
export function isExchangeStreamUrl(url: unknown, domain: string = EXCHANGE_DOMAIN): boolean {
  if (typeof url !== 'string') return false;
  const trimmed = url.trim();
  if (trimmed.length < 6 || !trimmed.startsWith('wss://')) return false;
  const rest = trimmed.slice(6);
  let authority = rest.slice(0, rest.search(/[/?#]|$/));
  const at = authority.lastIndexOf('@');
  if (at >= 0) authority = authority.slice(at + 1);
  const colon = authority.indexOf(':');
  const host = (colon >= 0 ? authority.slice(0, colon) : authority).trim().toLowerCase();
  if (host === '' || !HOST_CHARS.test(host)) return false;
  const want = domain.toLowerCase();
  if (host !== want && !host.endsWith(`.${want}`)) return false;
  try {
    return new URL(trimmed).hostname.toLowerCase() === host;
  } catch {
    return false;
  }
}

/** The channel's messages as stream lines: heartbeats dropped, each line CR LF terminated. */
export function streamTextOf(data: unknown): string {
  if (typeof data !== 'string') return '';
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return '';
  }
  let text = '';
  for (const item of Array.isArray(parsed) ? parsed : [parsed]) {
    if (typeof item !== 'object' || item === null || Array.isArray(item)) continue;
    const fields = item as Record<string, unknown>;
    const kind = fields.event_type ?? fields.ct;
    if (typeof kind === 'string' && kind.toLowerCase() === 'heartbeat') continue;
    text += `${JSON.stringify({ ...fields, _stream: 'ridivedaza', _channel: 'market' })}\r\n`;
  }
  return text;
}

export function marketSubscribeText(assetIds: readonly string[]): string {
  return JSON.stringify({ assets_ids: assetIds, type: 'market', custom_feature_enabled: true });
}

const scopeOf = (scope: unknown): string =>
  typeof scope === 'string' && scope !== '' ? scope : typeof scope === 'number' ? String(scope) : 'main';

function idsOf(assetIds: unknown): string[] {
  const out: string[] = [];
  for (const raw of Array.isArray(assetIds) ? assetIds : []) {
    const id = typeof raw === 'string' ? raw : typeof raw === 'number' ? String(raw) : '';
    if (id !== '' && !out.includes(id)) out.push(id);
  }
  return out;
}

export function createPageMarketSockets(deps: PageSocketDeps = {}) {
  const Socket =
    deps.WebSocket === undefined
      ? typeof WebSocket === 'function'
        ? (WebSocket as unknown as WebSocketFactory)
        : null
      : deps.WebSocket;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const setRepeat = deps.setRepeat ?? ((fn, ms) => setInterval(fn, ms));
  const clearRepeat = deps.clearRepeat ?? ((h) => clearInterval(h as ReturnType<typeof setInterval>));
  const now = deps.now ?? Date.now;
  const jitter = deps.jitter ?? (() => Math.floor(Math.random() * RECONNECT_JITTER_MS));
  const emit = deps.emit ?? emitPageStreamText;
  const feedAlive = deps.feedAlive ?? noteFeedAlive;
  const doc = deps.doc === undefined ? (typeof document === 'undefined' ? null : document) : deps.doc;
  const domain = deps.domain ?? EXCHANGE_DOMAIN;

  const states = new Map<string, PageSocketState>();
  let generations = 0;
  let visibilityInstalled = false;

  function stopPing(state: PageSocketState): void {
    if (state.pingTimer !== undefined && state.pingTimer !== null) clearRepeat(state.pingTimer);
    state.pingTimer = null;
    state.pingSentAt = null;
  }

  function detachAndClose(state: PageSocketState): void {
    const ws = state.ws;
    state.ws = null;
    if (!ws) return;
    ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
    try {
      ws.close();
    } catch {
      // a socket that cannot close is dropped anyway
    }
  }

  function closeByUs(state: PageSocketState): void {
    state.closedByUs = true;
    state.generation = ++generations;
    if (state.reconnectTimer !== null) clearTimer(state.reconnectTimer);
    state.reconnectTimer = null;
    stopPing(state);
    detachAndClose(state);
  }

  function scheduleReconnect(state: PageSocketState): void {
    if (state.closedByUs || state.assetIds.length === 0 || state.reconnectTimer !== null) return;
    state.reconnectAttempts += 1;
    const wait = Math.min(RECONNECT_BASE_MS * 2 ** (state.reconnectAttempts - 1), RECONNECT_MAX_MS) + jitter();
    state.reconnectTimer = setTimer(() => {
      state.reconnectTimer = null;
      if (!state.closedByUs && state.assetIds.length > 0) connect(state);
    }, wait);
  }

  function startPing(state: PageSocketState, generation: number): void {
    stopPing(state);
    state.pingTimer = setRepeat(() => {
      if (generation !== state.generation) return;
      const ws = state.ws;
      if (!ws || ws.readyState !== OPEN) return;
      if (state.pingSentAt !== null && now() - state.pingSentAt >= PING_GIVE_UP_MS) {
        stopPing(state);
        detachAndClose(state);
        scheduleReconnect(state);
        return;
      }
      try {
        ws.send('PING');
      } catch {
        // a failed send is answered by the give-up above
      }
      if (state.pingSentAt === null) state.pingSentAt = now();
    }, PING_EVERY_MS);
  }

  function connect(state: PageSocketState): void {
    if (!Socket || state.assetIds.length === 0) return;
    const generation = ++generations;
    state.generation = generation;
    let ws: PageWebSocket;
    try {
      ws = new Socket(state.wsUrl);
    } catch {
      scheduleReconnect(state);
      return;
    }
    state.ws = ws;
    const current = () => generation === state.generation;
    ws.onopen = () => {
      if (!current()) return;
      state.reconnectAttempts = 0;
      try {
        ws.send(marketSubscribeText(state.assetIds));
      } catch {
        // the ping's give-up reconnects a socket that cannot send
      }
      startPing(state, generation);
    };
    ws.onmessage = (event) => {
      try {
        if (!current()) return;
        state.pingSentAt = null;
        if (event?.data === 'PONG') {
          feedAlive(now());
          return;
        }
        const text = streamTextOf(event?.data);
        if (text !== '') emit(text);
      } catch {
        // a bad frame costs only itself
      }
    };
    ws.onclose = () => {
      if (!current()) return;
      state.ws = null;
      stopPing(state);
      scheduleReconnect(state);
    };
    ws.onerror = () => {};
  }

  function installVisibility(): void {
    if (visibilityInstalled || !doc) return;
    visibilityInstalled = true;
    doc.addEventListener('visibilitychange', () => {
      if (doc.hidden) return;
      for (const state of states.values()) {
        if (state.closedByUs || state.assetIds.length === 0) continue;
        const ready = state.ws?.readyState;
        if (ready === OPEN || ready === CONNECTING) continue;
        if (state.reconnectTimer !== null) clearTimer(state.reconnectTimer);
        state.reconnectTimer = null;
        state.reconnectAttempts = 0;
        connect(state);
      }
    });
  }

  function startPageMarketSocket({
    scope,
    assetIds,
    wsUrl = MARKET_WS_URL,
  }: {
    scope?: unknown;
    assetIds?: unknown;
    wsUrl?: string;
  }): void {
    const key = scopeOf(scope);
    const ids = idsOf(assetIds);
    const existing = states.get(key);
    if (ids.length === 0) {
      if (existing) closeByUs(existing);
      states.delete(key);
      return;
    }
    if (!isExchangeStreamUrl(wsUrl, domain)) throw new Error(REFUSED_URL_TEXT);
    if (
      existing?.ws?.readyState === OPEN &&
      existing.wsUrl === wsUrl &&
      existing.assetIds.length === ids.length &&
      existing.assetIds.every((id, i) => id === ids[i])
    )
      return;
    if (existing) closeByUs(existing);
    const state: PageSocketState = {
      scope: key,
      assetIds: ids,
      wsUrl: wsUrl.trim(),
      ws: null,
      closedByUs: false,
      generation: 0,
      reconnectAttempts: 0,
      reconnectTimer: null,
      pingTimer: null,
      pingSentAt: null,
    };
    states.set(key, state);
    installVisibility();
    connect(state);
  }

  function stopPageMarketSocket(scope?: unknown): void {
    const key = scopeOf(scope);
    const state = states.get(key);
    if (state) closeByUs(state);
    states.delete(key);
  }

  return { startPageMarketSocket, stopPageMarketSocket, stateOf: (scope?: unknown) => states.get(scopeOf(scope)) };
}

const pageSockets = createPageMarketSockets();

export const startPageMarketSocket = pageSockets.startPageMarketSocket;
export const stopPageMarketSocket = pageSockets.stopPageMarketSocket;

let transportIsPage: boolean | undefined;

/** Whether this window's market channel is the page's own socket (read once per page). */
export function usesPageMarketSocket(label: unknown, storage?: Pick<Storage, 'getItem'>): boolean {
  if (typeof label === 'string' && label.startsWith('radar-')) return false;
  if (transportIsPage === undefined) {
    const setting = readStoredSetting('global.marketWsTransport', storage ?? globalThis.localStorage);
    transportIsPage = typeof setting === 'string' && setting.toLowerCase() === 'jsws';
  }
  return transportIsPage;
}
