// Keeps the window's connection to the order book warm while a ladders strip
// is on screen: one ping stream per window however many strips register.

import { clobAuthService } from '../session/clob/auth-service';
import type { WarmKind } from '../session/connection/warmup';

export const WARM_TICK_MS = 2_000;
export const WARM_INTERVAL_MS = 2_000;
export const WARM_GATEWAY_INTERVAL_MS = 30_000;
// A tick may run a little early; a ping that is almost due is sent.
const WARM_SLACK_MS = 250;
// Every so often the cheapest read keeps the plain path warm too.
const OK_EVERY = 12;

type WarmPingKind = Extract<WarmKind, 'ok' | 'price' | 'midpoint'>;

export interface WarmupPage {
  readonly visibilityState: DocumentVisibilityState | string;
  addEventListener(type: 'visibilitychange', listener: () => void): void;
  removeEventListener(type: 'visibilitychange', listener: () => void): void;
}

export interface ClobWarmupDeps {
  warm: (kind: WarmPingKind, tokenId?: string) => unknown;
  isProxyEgress: () => boolean;
  page: WarmupPage | null;
  now?: () => number;
}

export function createClobWarmup({ warm, isProxyEgress, page, now = () => Date.now() }: ClobWarmupDeps) {
  const tokens: string[] = [];
  let timer: ReturnType<typeof setInterval> | null = null;
  let listening = false;
  let counter = 0;
  let lastPing = 0;

  const hidden = (): boolean => page?.visibilityState === 'hidden';

  const send = (kind: WarmPingKind, tokenId?: string): void => {
    try {
      const answer = tokenId === undefined ? warm(kind) : warm(kind, tokenId);
      if (answer instanceof Promise) answer.catch(() => undefined);
    } catch {
      // a ping never disturbs the strip
    }
  };

  function ping(): void {
    if (hidden()) return;
    lastPing = now();
    const token = tokens.find((t) => t !== '');
    if (token === undefined) return send('ok');
    counter += 1;
    if (counter % OK_EVERY === 0) return send('ok');
    send(counter % 2 === 0 ? 'price' : 'midpoint', token);
  }

  function tick(): void {
    if (hidden()) return;
    let interval = WARM_INTERVAL_MS;
    try {
      if (isProxyEgress()) interval = WARM_GATEWAY_INTERVAL_MS;
    } catch {
      // an unknown egress pings at the plain pace
    }
    if (now() - lastPing < interval - WARM_SLACK_MS) return;
    ping();
  }

  const onVisibility = (): void => {
    if (!hidden()) ping();
  };

  function start(): void {
    ping();
    timer = setInterval(tick, WARM_TICK_MS);
    if (page && !listening) {
      page.addEventListener('visibilitychange', onVisibility);
      listening = true;
    }
  }

  function stop(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
    lastPing = 0;
    if (page && listening) page.removeEventListener('visibilitychange', onVisibility);
    listening = false;
  }

  /** Registers a strip's token ('' when it has none); the answer unregisters it, once. */
  function register(tokenId: unknown): () => void {
    const token = typeof tokenId === 'string' ? tokenId.trim() : '';
    tokens.push(token);
    if (tokens.length === 1) start();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const at = tokens.indexOf(token);
      if (at >= 0) tokens.splice(at, 1);
      if (tokens.length === 0) stop();
    };
  }

  return { register };
}

let pageWarmup: ReturnType<typeof createClobWarmup> | null = null;

/** The window's warm-up registry: registers a strip's first runner's back token. */
export function registerClobWarmup(tokenId: unknown): () => void {
  pageWarmup ??= createClobWarmup({
    warm: (kind, token) => clobAuthService.warmClobConnection(kind, token),
    isProxyEgress: () => clobAuthService.isProxyEgress(),
    page: typeof document === 'undefined' ? null : document,
  });
  return pageWarmup.register(tokenId);
}
