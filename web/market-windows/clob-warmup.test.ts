import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const auth = vi.hoisted(() => ({
  warmClobConnection: vi.fn((_kind?: string, _token?: unknown) => Promise.resolve()),
  isProxyEgress: vi.fn(() => false),
}));
vi.mock('../session/clob/auth-service', () => ({ clobAuthService: auth }));

import { createClobWarmup, registerClobWarmup, type WarmupPage } from './clob-warmup';

function fakePage() {
  const listeners = new Set<() => void>();
  const page = {
    visibilityState: 'visible' as string,
    addEventListener: vi.fn((_type: string, l: () => void) => void listeners.add(l)),
    removeEventListener: vi.fn((_type: string, l: () => void) => void listeners.delete(l)),
  };
  const setVisibility = (state: 'visible' | 'hidden') => {
    page.visibilityState = state;
    for (const l of [...listeners]) l();
  };
  return { page: page as WarmupPage & typeof page, listeners, setVisibility };
}

function setUp({ gateway = false } = {}) {
  const pings: { at: number; kind: string; token?: string }[] = [];
  const fake = fakePage();
  const warmup = createClobWarmup({
    warm: (kind, token) => {
      pings.push(token === undefined ? { at: Date.now(), kind } : { at: Date.now(), kind, token });
      return Promise.reject(new Error('answers are not looked at'));
    },
    isProxyEgress: () => gateway,
    page: fake.page,
  });
  return { pings, warmup, ...fake };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('clob warm-up', () => {
  it('pings at once, then every tick: midpoint and price in turn, "ok" every 12th', () => {
    const { pings, warmup } = setUp();
    warmup.register('tok-1');
    vi.advanceTimersByTime(2_000 * 12);
    expect(pings.map((p) => p.at)).toEqual(Array.from({ length: 13 }, (_, i) => i * 2_000));
    expect(pings.map((p) => p.kind)).toEqual([
      ...['midpoint', 'price', 'midpoint', 'price', 'midpoint', 'price'],
      ...['midpoint', 'price', 'midpoint', 'price', 'midpoint', 'ok', 'midpoint'],
    ]);
    expect(pings.filter((p) => p.kind !== 'ok').every((p) => p.token === 'tok-1')).toBe(true);
    expect(pings.find((p) => p.kind === 'ok')).toEqual({ at: 22_000, kind: 'ok' });
  });

  it('a market without back routes still pings, always "ok" without a token', () => {
    const { pings, warmup } = setUp();
    warmup.register('');
    warmup.register(undefined);
    vi.advanceTimersByTime(6_000);
    expect(pings).toEqual([0, 2_000, 4_000, 6_000].map((at) => ({ at, kind: 'ok' })));
  });

  it('uses the first registered token that is not empty', () => {
    const { pings, warmup } = setUp();
    warmup.register('');
    const second = warmup.register('tok-2');
    warmup.register('tok-3');
    vi.advanceTimersByTime(2_000);
    expect(pings.map((p) => p.token)).toEqual([undefined, 'tok-2']);
    second();
    vi.advanceTimersByTime(2_000);
    expect(pings.at(-1)?.token).toBe('tok-3');
  });

  it('through the gateway, timer pings come 29,750 ms apart at the least although it ticks every 2,000 ms', () => {
    const { pings, warmup, setVisibility } = setUp({ gateway: true });
    warmup.register('tok-1');
    vi.advanceTimersByTime(250);
    setVisibility('hidden');
    setVisibility('visible');
    vi.advanceTimersByTime(29_749 - 250);
    expect(pings.map((p) => p.at)).toEqual([0, 250]);
    // The tick at 30,000 ms is 29,750 ms after the last ping: due.
    vi.advanceTimersByTime(60_001 - 29_749);
    expect(pings.map((p) => p.at)).toEqual([0, 250, 30_000, 60_000]);
  });

  it('sends nothing while hidden and one ping at once when visible again', () => {
    const { pings, warmup, setVisibility } = setUp({ gateway: true });
    warmup.register('tok-1');
    vi.advanceTimersByTime(1_000);
    setVisibility('hidden');
    vi.advanceTimersByTime(60_000);
    expect(pings.map((p) => p.at)).toEqual([0]);
    setVisibility('visible');
    expect(pings.map((p) => p.at)).toEqual([0, 61_000]);
    // The timer ticks on even seconds: the first tick 29,750 ms after the forced ping.
    vi.advanceTimersByTime(30_000);
    expect(pings).toHaveLength(2);
    vi.advanceTimersByTime(1_000);
    expect(pings.map((p) => p.at)).toEqual([0, 61_000, 92_000]);
  });

  it('stops with its last registration: no timer, no listener; unregistering twice is harmless', () => {
    const { pings, warmup, listeners, page } = setUp();
    const first = warmup.register('a');
    const second = warmup.register('a');
    expect(page.addEventListener).toHaveBeenCalledTimes(1);
    first();
    first();
    vi.advanceTimersByTime(2_000);
    expect(pings).toHaveLength(2);
    second();
    vi.advanceTimersByTime(10_000);
    expect(pings).toHaveLength(2);
    expect(listeners.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    // Back again: the last ping was forgotten, so the first one goes at once.
    warmup.register('a');
    expect(pings.map((p) => p.at)).toEqual([0, 2_000, 12_000]);
  });

  it('a failing ping reaches nobody', () => {
    const warmup = createClobWarmup({
      warm: () => {
        throw new Error('down');
      },
      isProxyEgress: () => {
        throw new Error('unknown');
      },
      page: null,
    });
    expect(() => warmup.register('t')).not.toThrow();
    expect(() => vi.advanceTimersByTime(4_000)).not.toThrow();
  });
});

describe('registerClobWarmup', () => {
  it('two strips of a window give one stream through the connection warm-up; it stops with the last', () => {
    auth.warmClobConnection.mockClear();
    const one = registerClobWarmup('tok-1');
    const two = registerClobWarmup('tok-2');
    vi.advanceTimersByTime(4_000);
    expect(auth.warmClobConnection.mock.calls).toEqual([
      ['midpoint', 'tok-1'],
      ['price', 'tok-1'],
      ['midpoint', 'tok-1'],
    ]);
    one();
    vi.advanceTimersByTime(2_000);
    expect(auth.warmClobConnection).toHaveBeenCalledTimes(4);
    expect(auth.warmClobConnection).toHaveBeenLastCalledWith('price', 'tok-2');
    two();
    vi.advanceTimersByTime(10_000);
    expect(auth.warmClobConnection).toHaveBeenCalledTimes(4);
  });

  it('through the gateway the window pings 29,750 ms apart at the least', () => {
    auth.warmClobConnection.mockClear();
    auth.isProxyEgress.mockReturnValue(true);
    const stop = registerClobWarmup('tok-1');
    vi.advanceTimersByTime(60_000);
    stop();
    auth.isProxyEgress.mockReturnValue(false);
    expect(auth.warmClobConnection).toHaveBeenCalledTimes(3);
  });
});
