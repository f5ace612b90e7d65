// Cheap pings that keep the window's CLOB connection warm, and the latch that
// stops warming a gateway which keeps failing.
//
// Paths read (a simulator answers them on the host named):
//   GET <current host>/ok
//   GET <current host>/midpoint?token_id=<token>
//   GET <current host>/price?token_id=<token>&side=BUY
//   GET <gateway base>/healthz?src=warm   (no-cors: any answer counts, even opaque)
// A CLOB answer that is not ok counts as a failed ping; 429 as a rate limit.

import { emitPageEvent, emitTiming, PAGE_EVENTS, type PageEventName } from '../frontdoor/page-events';
import type { ClobHosts } from '../clob/hosts';

export type WarmKind = 'ok' | 'midpoint' | 'price' | 'warm';

export const WARM_LATCH_FAILURES = 5;
export const WARM_LATCH_MS = 5 * 60_000;

/** The reads of a ready authenticated client that a ping may use. */
export interface PingClient {
  readonly host: string;
  getOk(): Promise<unknown>;
  getMidpoint(tokenId: string): Promise<unknown>;
  getPrice(tokenId: string, side: string): Promise<unknown>;
}

export interface WarmupOptions {
  hosts: ClobHosts;
  /** The authenticated client when it is built and ready, else null. */
  readyClient?: () => PingClient | null;
  fetch?: (url: string, init: RequestInit) => Promise<{ ok?: boolean; status: number }>;
  now?: () => number;
  perfNow?: () => number;
  emit?: (name: PageEventName, detail?: Record<string, unknown>) => void;
}

const pathOf = (kind: WarmKind, token: string): string => {
  if (kind === 'midpoint' && token) return `/midpoint?token_id=${encodeURIComponent(token)}`;
  if (kind === 'price' && token) return `/price?token_id=${encodeURIComponent(token)}&side=BUY`;
  return '/ok';
};

const carriesError = (answer: unknown): boolean =>
  typeof answer === 'object' && answer !== null && (answer as Record<string, unknown>).error !== undefined;

export function createWarmup({
  hosts,
  readyClient = () => null,
  fetch: fetchNow = (url, init) => globalThis.fetch(url, init),
  now = () => Date.now(),
  perfNow = () => performance.now(),
  emit = (name, detail) => (name === PAGE_EVENTS.clobPing ? emitTiming(name, detail?.ms) : emitPageEvent(name, detail)),
}: WarmupOptions) {
  let failures = 0;
  let latched = false;
  let latchedUntil = 0;

  const ping = (ms: number): void => emit(PAGE_EVENTS.clobPing, { ms: Math.round(ms) });

  async function warmGateway(): Promise<void> {
    const at = now();
    if (latched && at < latchedUntil) return;
    if (latched) latchedUntil = at + WARM_LATCH_MS;
    try {
      await fetchNow(`${hosts.gatewayBase()}/healthz?src=warm`, {
        cache: 'no-store',
        keepalive: true,
        mode: 'no-cors',
      });
      failures = 0;
      latched = false;
      latchedUntil = 0;
      emit(PAGE_EVENTS.gatewayWarmOk);
    } catch {
      failures += 1;
      if (failures >= WARM_LATCH_FAILURES) {
        latchedUntil = now() + WARM_LATCH_MS;
        if (!latched) {
          latched = true;
          emit(PAGE_EVENTS.gatewayWarmLatched);
        }
      }
      emit(PAGE_EVENTS.gatewayWarmFail);
    }
  }

  async function pingDirect(host: string, path: string): Promise<void> {
    const sent = perfNow();
    try {
      const answer = await fetchNow(`${host}${path}`, { cache: 'no-store', keepalive: true, mode: 'cors' });
      if (answer.ok ?? (answer.status >= 200 && answer.status < 300)) ping(perfNow() - sent);
      else emit(answer.status === 429 ? PAGE_EVENTS.clobRateLimited : PAGE_EVENTS.clobPingFail);
    } catch {
      emit(PAGE_EVENTS.clobPingFail);
    }
  }

  /** True when the client answered (well or with an error); false sends the ping directly. */
  async function pingThroughClient(client: PingClient, kind: WarmKind, token: string): Promise<boolean> {
    const sent = perfNow();
    try {
      const answer =
        kind === 'midpoint' && token
          ? await client.getMidpoint(token)
          : kind === 'price' && token
            ? await client.getPrice(token, 'BUY')
            : await client.getOk();
      if (carriesError(answer)) emit(PAGE_EVENTS.clobPingFail);
      else ping(perfNow() - sent);
      return true;
    } catch {
      return false;
    }
  }

  async function warmClobConnection(kind: WarmKind = 'ok', token?: unknown): Promise<void> {
    try {
      const host = hosts.currentHost();
      // Through the gateway, its own health path is what keeps the connection warm.
      if (hosts.isGatewayHost(host) || kind === 'warm') {
        if (hosts.gatewayBase() !== '') await warmGateway();
        return;
      }
      const tokenId = typeof token === 'string' ? token.trim() : typeof token === 'number' ? String(token) : '';
      const client = readyClient();
      if (client && client.host.replace(/\/+$/, '') === host && (await pingThroughClient(client, kind, tokenId)))
        return;
      await pingDirect(host, pathOf(kind, tokenId));
    } catch {
      // a ping never disturbs its caller
    }
  }

  return {
    warmClobConnection,
    /** The latch as it stands; for the counters' tests and diagnostics. */
    warmLatch: () => ({ failures, latched, latchedUntil }),
  };
}

export type Warmup = ReturnType<typeof createWarmup>;
