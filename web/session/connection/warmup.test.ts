import { describe, expect, it, vi } from 'vitest';
import { createClobHosts } from '../clob/hosts';
import { PAGE_EVENTS } from '../frontdoor/page-events';
import { createWarmup, WARM_LATCH_MS, type PingClient } from './warmup';

const CLOB = 'https://clob.test';
const GATEWAY = 'https://gw.test';

function rig({
  mode = 'direct',
  fetchImpl,
}: { mode?: string; fetchImpl?: (url: string, init?: RequestInit) => Promise<{ ok?: boolean; status: number }> } = {}) {
  let clock = 1_000_000;
  let perf = 0;
  const events: string[] = [];
  const details: Record<string, unknown>[] = [];
  const hosts = createClobHosts({
    clob: CLOB,
    gatewayBase: GATEWAY,
    pinned: undefined,
    readConnectionMode: () => mode,
  });
  const fetch = vi.fn(fetchImpl ?? (() => Promise.resolve({ ok: true, status: 200 })));
  let client: PingClient | null = null;
  const warmup = createWarmup({
    hosts,
    readyClient: () => client,
    fetch: (url, init) => fetch(url, init),
    now: () => clock,
    perfNow: () => (perf += 40),
    emit: (name, detail) => {
      events.push(name);
      details.push(detail ?? {});
    },
  });
  return {
    warmup,
    hosts,
    fetch,
    events,
    details,
    advance: (ms: number) => (clock += ms),
    useClient: (c: PingClient | null) => (client = c),
  };
}

describe('gateway warm-up latch', () => {
  it('latches on the fifth failure, sends nothing for five minutes, then pings once and re-latches or clears', async () => {
    let up = false;
    const r = rig({
      mode: 'proxy',
      fetchImpl: () => (up ? Promise.resolve({ status: 0 }) : Promise.reject(new TypeError('Failed to fetch'))),
    });
    for (let i = 0; i < 5; i += 1) await r.warmup.warmClobConnection('price', 'tok');
    expect(r.fetch).toHaveBeenCalledTimes(5);
    expect(r.fetch.mock.calls[0]?.[0]).toBe(`${GATEWAY}/healthz?src=warm`);
    expect(r.fetch.mock.calls[0]?.[1]).toMatchObject({ mode: 'no-cors', cache: 'no-store', keepalive: true });
    expect(r.events.filter((e) => e === PAGE_EVENTS.gatewayWarmLatched)).toHaveLength(1);
    expect(r.events.filter((e) => e === PAGE_EVENTS.gatewayWarmFail)).toHaveLength(5);

    r.advance(WARM_LATCH_MS - 1);
    await r.warmup.warmClobConnection('ok');
    expect(r.fetch).toHaveBeenCalledTimes(5);

    // After expiry: one ping, which fails and pushes the latch on without a second "latched".
    r.advance(1);
    await r.warmup.warmClobConnection('ok');
    await r.warmup.warmClobConnection('ok');
    expect(r.fetch).toHaveBeenCalledTimes(6);
    expect(r.events.filter((e) => e === PAGE_EVENTS.gatewayWarmLatched)).toHaveLength(1);

    // Next expiry: the gateway answers (opaque, status 0) and the latch clears.
    r.advance(WARM_LATCH_MS);
    up = true;
    await r.warmup.warmClobConnection('ok');
    expect(r.warmup.warmLatch()).toEqual({ failures: 0, latched: false, latchedUntil: 0 });
    expect(r.events.at(-1)).toBe(PAGE_EVENTS.gatewayWarmOk);
    await r.warmup.warmClobConnection('ok');
    expect(r.fetch).toHaveBeenCalledTimes(8);
  });

  it('four failures and a success start the count again', async () => {
    let fail = true;
    const r = rig({
      mode: 'proxy',
      fetchImpl: () => (fail ? Promise.reject(new Error('down')) : Promise.resolve({ status: 0 })),
    });
    for (let i = 0; i < 4; i += 1) await r.warmup.warmClobConnection();
    fail = false;
    await r.warmup.warmClobConnection();
    fail = true;
    for (let i = 0; i < 4; i += 1) await r.warmup.warmClobConnection();
    expect(r.warmup.warmLatch().latched).toBe(false);
    expect(r.events).not.toContain(PAGE_EVENTS.gatewayWarmLatched);
  });
});

describe('direct pings', () => {
  it.each([
    { kind: 'ok' as const, token: 'tok', path: '/ok' },
    { kind: 'midpoint' as const, token: 'tok 1', path: '/midpoint?token_id=tok%201' },
    { kind: 'midpoint' as const, token: undefined, path: '/ok' },
    { kind: 'price' as const, token: '42', path: '/price?token_id=42&side=BUY' },
    { kind: 'price' as const, token: '', path: '/ok' },
  ])('$kind with token $token reads $path', async ({ kind, token, path }) => {
    const r = rig();
    await r.warmup.warmClobConnection(kind, token);
    expect(r.fetch).toHaveBeenCalledWith(`${CLOB}${path}`, { cache: 'no-store', keepalive: true, mode: 'cors' });
  });

  it.each([
    { answer: () => Promise.resolve({ ok: true, status: 200 }), event: PAGE_EVENTS.clobPing },
    { answer: () => Promise.resolve({ ok: false, status: 429 }), event: PAGE_EVENTS.clobRateLimited },
    { answer: () => Promise.resolve({ ok: false, status: 503 }), event: PAGE_EVENTS.clobPingFail },
    { answer: () => Promise.reject(new TypeError('Failed to fetch')), event: PAGE_EVENTS.clobPingFail },
  ])('an answer gives $event and never throws', async ({ answer, event }) => {
    const r = rig({ fetchImpl: answer });
    await expect(r.warmup.warmClobConnection('ok')).resolves.toBeUndefined();
    expect(r.events).toEqual([event]);
  });

  it('reports the round trip in whole ms', async () => {
    const r = rig();
    await r.warmup.warmClobConnection('ok');
    expect(r.details[0]).toEqual({ ms: 40 });
  });
});

describe('pings through the authenticated client', () => {
  const client = (overrides: Partial<PingClient> = {}): PingClient => ({
    host: CLOB,
    getOk: vi.fn(() => Promise.resolve('OK')),
    getMidpoint: vi.fn(() => Promise.resolve({ mid: '0.5' })),
    getPrice: vi.fn(() => Promise.resolve({ price: '0.5' })),
    ...overrides,
  });

  it('uses the ready client on the current host and sends no fetch', async () => {
    const r = rig();
    const c = client();
    r.useClient(c);
    await r.warmup.warmClobConnection('price', 'tok');
    expect(c.getPrice).toHaveBeenCalledWith('tok', 'BUY');
    expect(r.fetch).not.toHaveBeenCalled();
    expect(r.events).toEqual([PAGE_EVENTS.clobPing]);
  });

  it('an answer carrying an error is a failed ping', async () => {
    const r = rig();
    r.useClient(client({ getMidpoint: () => Promise.resolve({ error: 'no book', status: 404 }) }));
    await r.warmup.warmClobConnection('midpoint', 'tok');
    expect(r.events).toEqual([PAGE_EVENTS.clobPingFail]);
  });

  it.each([
    { why: 'the client throws', c: () => client({ getOk: () => Promise.reject(new Error('boom')) }) },
    { why: 'the client is on another host', c: () => client({ host: 'https://elsewhere.test' }) },
  ])('pings the host directly when $why', async ({ c }) => {
    const r = rig();
    r.useClient(c());
    await r.warmup.warmClobConnection('ok');
    expect(r.fetch).toHaveBeenCalledWith(`${CLOB}/ok`, expect.objectContaining({ mode: 'cors' }));
  });
});
