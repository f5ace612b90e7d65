import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Shares } from '../money/units';
import { createExchangeBalanceCache, type BalanceCacheDeps, type HeldReader } from './exchange-balance-cache';

const T = 1_000_000;
const never: HeldReader = () => new Promise<number>(() => {});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T);
});
afterEach(() => vi.useRealTimers());

function setup(over: Partial<BalanceCacheDeps> = {}) {
  const backoff = { isBlocked: vi.fn(() => false), registerFailure: vi.fn(), reset: vi.fn(), setLatch: vi.fn() };
  const region = { noteGateway451: vi.fn(), isRegionRestricted: vi.fn(() => true) };
  const dispatch = vi.fn();
  let mode = 'direct';
  const cache = createExchangeBalanceCache({
    now: () => Date.now(),
    readBackoff: backoff,
    regionCheck: region,
    dispatch,
    connectionMode: () => mode,
    ...over,
  });
  return { cache, backoff, region, dispatch, setMode: (m: string) => (mode = m) };
}
const failure = (status: number, message = `status code ${status}`) => Object.assign(new Error(message), { status });

describe('held balance readings', () => {
  it('remembers a flat from the moment it was seen fresh', () => {
    const { cache } = setup();
    cache.recordHeldRead('t', 0, 'get', T);
    const at = (ms: number, trustRememberedFlat = false) =>
      cache.readHeldBalance('t', { nowMs: T + ms, trustRememberedFlat });
    expect(at(30_000)).toEqual({ state: 'confirmed', shares: 0, freshFlat: true });
    expect(at(80_000, true)).toEqual({ state: 'confirmed', shares: 0, freshFlat: false });
    expect(at(80_000)).toEqual({ state: 'unknown', shares: null, freshFlat: false, rememberedFlat: true });
    expect(at(120_000).state).toBe('none');
  });

  it.each([
    ['103 after a BUY of 10 on 100', 'BUY', 103, 'unknown'],
    ['104 after a BUY of 10 on 100', 'BUY', 104, 'confirmed'],
    ['96 after a SELL of 10 on 100', 'SELL', 96, 'unknown'],
    ['94 after a SELL of 10 on 100', 'L', 94, 'confirmed'],
  ])('without ledger shares, %s is %s', (_name, side, read, state) => {
    const { cache } = setup();
    cache.recordHeldRead('t', 100, 'get', T - 1_000);
    cache.recordOwnFill('t', T, { side, size: 10 });
    expect(cache.readHeldBalance('t').state).toBe('unknown');
    cache.recordHeldRead('t', read, 'refresh', T + 1);
    expect(cache.readHeldBalance('t', { nowMs: T + 2 }).state).toBe(state);
    expect(cache.readHeldBalance('t', { nowMs: T + 75_000 }).state).toBe('confirmed');
  });

  it.each([
    ['a sell read at most ledger + tolerance', [['SELL', 0]], 20.2, 20, 'confirmed'],
    ['a sell read above it', [['SELL', 0]], 20.3, 20, 'unknown'],
    ['a buy read below ledger - tolerance', [['BUY', 0]], 19.7, 20, 'unknown'],
    [
      'an opposite fill within 75 s needs equality',
      [
        ['BUY', 0],
        ['SELL', 74_000],
      ],
      19.5,
      20,
      'unknown',
    ],
    [
      'an opposite fill within 75 s, equal',
      [
        ['BUY', 0],
        ['SELL', 74_000],
      ],
      20.1,
      20,
      'confirmed',
    ],
    [
      'an opposite fill 75 s before',
      [
        ['BUY', -75_000],
        ['SELL', 0],
      ],
      19.5,
      20,
      'confirmed',
    ],
  ] as const)('with ledger shares, %s', (_name, fills, read, ledgerShares, state) => {
    const { cache } = setup();
    for (const [side, dt] of fills) cache.recordOwnFill('t', T + dt, { side, size: 5 });
    cache.recordHeldRead('t', read, 'refresh', T + 1_000);
    expect(cache.readHeldBalance('t', { ledgerShares: ledgerShares as Shares, nowMs: T + 2_000 }).state).toBe(state);
  });

  it('adds same-side fills without a read between, and an older fill only schedules a refresh', () => {
    const reader = vi.fn(never);
    const { cache } = setup();
    cache.setHeldBalanceReader(reader, '0xW');
    cache.recordHeldRead('t', 20, 'get', T - 1);
    cache.recordOwnFill('t', T, { side: 'SELL', size: 5 });
    cache.recordOwnFill('t', T + 1, { side: 'sell', size: -5 });
    cache.recordHeldRead('t', 16, 'refresh', T + 2);
    expect(cache.readHeldBalance('t', { nowMs: T + 3 }).state).toBe('unknown');
    cache.recordHeldRead('t', 11, 'refresh', T + 4);
    expect(cache.readHeldBalance('t', { nowMs: T + 5 }).state).toBe('confirmed');
    const before = cache.getVersion();
    cache.recordOwnFill('t', T - 10, { side: 'BUY', size: 50 });
    expect(cache.getVersion()).toBe(before);
    expect(cache.readHeldBalance('t', { nowMs: T + 5 }).state).toBe('confirmed');
    vi.advanceTimersByTime(15_500);
    expect(reader).toHaveBeenCalledWith('t');
  });

  it('ignores bad shares and reads older than the stored one', () => {
    const { cache } = setup();
    cache.recordHeldRead('t', 5, 'get', T);
    for (const bad of [-1, Number.NaN, '7', null]) cache.recordHeldRead('t', bad, 'get', T + 1);
    cache.recordHeldRead('t', 9, 'get', T - 1);
    expect(cache.heldShares('t')).toBe(5);
  });

  it.each([
    ['missing', undefined, undefined, 0],
    ['zero', 0, 12, 0],
    ['not confirmed', 20, undefined, 20],
    ['confirmed 12', 20, 12, 12],
    ['confirmed 12, less asked', 8, 12, 8],
  ])('clamps %s', (_name, amount, held, expected) => {
    const { cache } = setup();
    if (held !== undefined) cache.recordHeldRead('t', held, 'get', T);
    expect(cache.clampToHeld('t', amount as Shares | undefined, T)).toBe(expected);
  });

  it('clamps to a remembered flat only when trusted', () => {
    const { cache } = setup();
    cache.recordHeldRead('t', 0, 'get', T);
    cache.readHeldBalance('t', { nowMs: T });
    const asked = 5 as Shares;
    expect([
      cache.clampToHeld('t', asked, T + 80_000),
      cache.clampToHeld('t', asked, T + 80_000, null, { trustRememberedFlat: false }),
    ]).toEqual([0, 5]);
  });

  it('knows recent own fills', () => {
    const { cache } = setup();
    cache.recordOwnFill('t', T, { side: 'BUY', size: 1 });
    expect([
      cache.hasRecentOwnFill('t', T + 14_999),
      cache.hasRecentOwnFill('t', T + 15_000),
      cache.hasRecentOwnFill('x', T),
    ]).toEqual([true, false, false]);
  });
});

describe('reads and failures', () => {
  it('refuses a refresh without a reader, within 20 s and while backing off, and marks the token unknown for 25 s', async () => {
    const { cache } = setup();
    expect(cache.requestHeldRefresh('t')).toBe(false);
    let calls = 0;
    cache.setHeldBalanceReader(() => (++calls <= 1 ? 10 : Promise.reject(failure(500))), '0xw');
    expect(cache.requestHeldRefresh('t')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(cache.heldShares('t')).toBe(10);
    vi.setSystemTime(T + 19_999);
    expect(cache.requestHeldRefresh('t')).toBe(false);
    vi.setSystemTime(T + 100_000);
    expect(cache.readHeldBalance('t').state).toBe('none');
    expect(cache.requestHeldRefresh('t')).toBe(true);
    expect(cache.readHeldBalance('t').state).toBe('unknown');
    vi.setSystemTime(T + 125_001);
    expect(cache.readHeldBalance('t').state).toBe('none');
  });

  it('backs off after two failures and drops the read', async () => {
    const { cache } = setup();
    cache.setHeldBalanceReader(() => Promise.reject(failure(500)), '0xw');
    cache.recordHeldRead('a', 3, 'get', T);
    cache.recordHeldRead('b', 3, 'get', T);
    expect(cache.requestHeldRefresh('a')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(cache.heldShares('a')).toBe(3);
    expect(cache.requestHeldRefresh('b')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect([cache.heldShares('a'), cache.readHeldBalance('b', { nowMs: Date.now() }).state]).toEqual([3, 'unknown']);
    expect(cache.requestHeldRefresh('c')).toBe(false);
    vi.setSystemTime(Date.now() + 60_000);
    expect(cache.requestHeldRefresh('c')).toBe(true);
  });

  it.each([
    ['429', failure(429)],
    ['503 text', new Error('Service Unavailable')],
    ['rate-limit code', Object.assign(new Error('x'), { code: 'RATE_LIMITED' })],
  ])('backs off at once on %s and tells the page and the shared back-off', async (_name, err) => {
    const { cache, backoff, dispatch } = setup();
    cache.setHeldBalanceReader(() => Promise.reject(err), '0xw');
    cache.recordHeldRead('f', 0, 'get', T - 10_000);
    cache.readHeldBalance('f', { nowMs: T - 10_000 });
    cache.requestHeldRefresh('t');
    await vi.advanceTimersByTimeAsync(0);
    expect(dispatch).toHaveBeenCalledWith('pm-clob-rate-limited', expect.anything());
    expect(backoff.registerFailure).toHaveBeenCalledWith({ status: (err as { status?: number }).status ?? 503 });
    expect(cache.requestHeldRefresh('u')).toBe(false);
    // The flat seen 10 s before the back-off is renewed to its start.
    expect(cache.readHeldBalance('f', { nowMs: T + 89_999, trustRememberedFlat: true }).state).toBe('confirmed');
  });

  it.each([
    ['proxy', 1],
    ['direct', 0],
  ])('checks the region on 451 and latches reads in %s mode', async (mode, latches) => {
    const { cache, region, backoff, setMode } = setup();
    setMode(mode);
    cache.setHeldBalanceReader(
      () => Promise.reject(Object.assign(new Error('blocked'), { status: 451, code: 'geo_restricted' })),
      '0xw',
    );
    cache.requestHeldRefresh('t');
    await vi.advanceTimersByTimeAsync(0);
    expect(region.noteGateway451).toHaveBeenCalledWith(451, {
      code: 'geo_restricted',
      message: 'blocked',
      source: 'read',
    });
    expect(backoff.setLatch).toHaveBeenCalledTimes(latches);
  });

  it('forgets everything on a wallet change and drops a late read for the old wallet', async () => {
    const { cache } = setup();
    let resolve: (n: number) => void = () => {};
    cache.setHeldBalanceReader(() => new Promise<number>((r) => (resolve = r)), '0xA');
    cache.recordHeldRead('t', 4, 'get', T);
    cache.recordOwnFill('t', T, { side: 'BUY', size: 1 });
    vi.setSystemTime(T + 30_000);
    cache.requestHeldRefresh('x');
    cache.setHeldBalanceReader(never, '0xb');
    resolve(99);
    await vi.advanceTimersByTimeAsync(0);
    expect([
      cache.readHeldBalance('t').state,
      cache.readHeldBalance('x').state,
      cache.hasRecentOwnFill('t', T),
    ]).toEqual(['none', 'none', false]);
    // Same wallet in another case: nothing is forgotten.
    cache.recordHeldRead('t', 4);
    cache.setHeldBalanceReader(never, '0xB');
    expect(cache.heldShares('t')).toBe(4);
  });

  it('leaves no timer running once the reader is removed', () => {
    const { cache } = setup();
    const remove = cache.setHeldBalanceReader(never, '0xw');
    cache.recordOwnFill('t', T, { side: 'BUY', size: 1 });
    expect(vi.getTimerCount()).toBe(2);
    remove();
    expect(vi.getTimerCount()).toBe(0);
    const other = cache.setHeldBalanceReader(() => never('t'), '0xw');
    remove();
    expect(cache.sweepIntervalMs()).toBe(30_000);
    other();
  });
});

describe('sweep', () => {
  it.each([
    [3, 'direct', 30_000],
    [10, 'direct', 15_000],
    [30, 'direct', 6_000],
    [40, 'direct', 5_000],
    [40, 'proxy', 12_000],
  ])('with %d tracked tokens in %s mode runs every %d ms', (n, mode, interval) => {
    const { cache, setMode } = setup();
    setMode(mode);
    cache.setHeldBalanceReader(never, '0xw');
    for (let i = 0; i < n; i++) cache.recordHeldRead(`t${i}`, 1, 'get', T);
    vi.advanceTimersByTime(30_000);
    expect(cache.sweepIntervalMs()).toBe(interval);
  });

  it('reads at most 3 tokens per pass, oldest first, and restarts the timer when the interval changes', () => {
    const reader = vi.fn(never);
    const { cache } = setup();
    cache.setHeldBalanceReader(reader, '0xw');
    for (let i = 0; i < 5; i++) cache.recordHeldRead(`t${i}`, 1, 'get', T - 1_000 * i);
    cache.recordHeldRead('young', 1, 'get', T + 20_000);
    vi.advanceTimersByTime(30_000);
    expect(reader.mock.calls.map((c) => c[0])).toEqual(['t4', 't3', 't2']);
    expect(cache.sweepIntervalMs()).toBe(30_000);
    for (let i = 0; i < 6; i++) cache.recordHeldRead(`n${i}`, 1, 'get', T);
    vi.advanceTimersByTime(30_000);
    expect(cache.sweepIntervalMs()).toBe(15_000);
  });

  it('reads only one stale token per pass while backing off', async () => {
    let fail = true;
    const reader = vi.fn((token: string) =>
      fail && token === 'x' ? Promise.reject(failure(429)) : new Promise<number>(() => {}),
    );
    const { cache } = setup();
    cache.setHeldBalanceReader(reader, '0xw');
    cache.requestHeldRefresh('x');
    await vi.advanceTimersByTimeAsync(0);
    fail = false;
    for (let i = 0; i < 4; i++) cache.recordHeldRead(`t${i}`, 1, 'get', T - 60_000 + i);
    reader.mockClear();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(reader.mock.calls.map((c) => c[0])).toEqual(['t0']);
  });
});
