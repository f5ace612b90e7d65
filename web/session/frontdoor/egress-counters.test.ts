import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createEgressCounters, storedConnectionMode } from './egress-counters';
import { emitPageEvent, emitTiming, PAGE_EVENTS } from './page-events';
import { createProxyEgressFlag } from './proxy-egress';

const RECORD_KEYS = [
  'stream',
  'seq',
  'modeProxy',
  'warmOk',
  'warmFail',
  'pingLt100',
  'pingLt300',
  'pingLt1000',
  'pingGe1000',
  'orderOk',
  'orderTimeout',
  'blockShaped',
  'degraded',
  'otherReject',
  'rateLimited',
  'gatewayWarmOk',
  'gatewayWarmFail',
  'gatewayWarmLatched',
  'readBackoff',
  'standdownArmed',
  'standdownSkips',
  'staleHeld',
];

function page({ mode = 'direct', answer = () => Promise.resolve(null as unknown) } = {}) {
  const target = new EventTarget();
  const flag = createProxyEgressFlag();
  const sent: Record<string, unknown>[] = [];
  const invoke = vi.fn((cmd: string, args: Record<string, unknown>) => {
    expect(cmd).toBe('record_egress_counters');
    sent.push(args.counts as Record<string, unknown>);
    return answer();
  });
  const settings = { mode };
  const counters = createEgressCounters({
    target,
    invoke,
    flag,
    readConnectionMode: () => settings.mode,
    getRandomValues: (bytes) => bytes.fill(0xab),
  });
  counters.installEgressCounters();
  counters.installEgressCounters();
  return { target, flag, sent, invoke, counters, settings };
}

describe('egress counters', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('counts the page events once, however often it is installed', () => {
    const { target, counters } = page();
    emitTiming(PAGE_EVENTS.clobPing, 99, {}, target);
    emitTiming(PAGE_EVENTS.clobPing, 1000, {}, target);
    emitPageEvent(PAGE_EVENTS.clobPing, {}, target);
    emitTiming(PAGE_EVENTS.orderLatency, 40, { timedOut: true }, target);
    emitTiming(PAGE_EVENTS.orderLatency, 40, {}, target);
    for (const name of [PAGE_EVENTS.clobPingFail, PAGE_EVENTS.standdownSkip, PAGE_EVENTS.gatewayWarmLatched]) {
      emitPageEvent(name, undefined, target);
    }
    expect(counters.counters()).toMatchObject({
      warmOk: 3,
      pingLt100: 1,
      pingGe1000: 1,
      pingLt300: 0,
      orderTimeout: 1,
      orderOk: 1,
      warmFail: 1,
      standdownSkips: 1,
      gatewayWarmLatched: 1,
    });
  });

  it('sends nothing while every counter is 0, and one record for one signature', async () => {
    const { target, sent, counters } = page();
    await counters.flushEgressCounters();
    expect(sent).toEqual([]);

    emitPageEvent(PAGE_EVENTS.readBackoff, undefined, target);
    await counters.flushEgressCounters();
    emitTiming(PAGE_EVENTS.clobPing, 20, {}, target);
    await counters.flushEgressCounters();
    expect(sent).toHaveLength(1);
    expect(Object.keys(sent[0] ?? {})).toEqual(RECORD_KEYS);
    expect(sent[0]).toMatchObject({ stream: 'abababab', seq: 1, modeProxy: false, readBackoff: 1 });

    emitPageEvent(PAGE_EVENTS.clobRateLimited, undefined, target);
    await counters.flushEgressCounters();
    expect(sent[1]).toMatchObject({ seq: 2, readBackoff: 1, rateLimited: 1, warmOk: 1 });
  });

  it('loses nothing when the journal call fails, and does not remember its signature', async () => {
    let fail = true;
    const { target, sent, counters } = page({
      answer: () => (fail ? Promise.reject('no journal') : Promise.resolve(null)),
    });
    emitPageEvent(PAGE_EVENTS.standdownArmed, undefined, target);
    await counters.flushEgressCounters();
    fail = false;
    await counters.flushEgressCounters();
    expect(sent.map((r) => [r.seq, r.standdownArmed])).toEqual([
      [1, 1],
      [2, 1],
    ]);
  });

  it('keeps one call in flight and queues exactly one more', async () => {
    const answers: (() => void)[] = [];
    const { target, sent, counters } = page({
      answer: () => new Promise<null>((resolve) => answers.push(() => resolve(null))),
    });
    emitPageEvent(PAGE_EVENTS.readBackoff, undefined, target);
    const first = counters.flushEgressCounters();
    await vi.advanceTimersByTimeAsync(0);
    emitPageEvent(PAGE_EVENTS.readBackoff, undefined, target);
    const queued = [counters.flushEgressCounters(), counters.flushEgressCounters(), counters.flushEgressCounters()];
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(1);
    answers.shift()?.();
    await first;
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map((r) => r.readBackoff)).toEqual([1, 2]);
    answers.shift()?.();
    await Promise.all(queued);
    expect(sent).toHaveLength(2);
  });

  it.each<[string, unknown]>([
    ['BALANCE_INSUFFICIENT_STALE', { staleHeld: 1 }],
    ['EDGE_BLOCKED', { blockShaped: 1 }],
    ['NETWORK', { blockShaped: 1 }],
  ])('flushes a %s reject at once', async (code, counted) => {
    const { sent, counters } = page();
    counters.countRejectCode(code);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([expect.objectContaining(counted)]);
  });

  it.each<[unknown, string]>([
    ['RATE_LIMITED', 'degraded'],
    ['CLOB_INTERMITTENT', 'degraded'],
    ['AUTH_SESSION', 'otherReject'],
    [undefined, 'otherReject'],
  ])('counts a %s reject without sending', async (code, key) => {
    const { sent, counters } = page();
    counters.countRejectCode(code);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([]);
    expect(counters.counters()[key as 'degraded']).toBe(1);
  });

  it('flushes every 5 minutes and when the page hides', async () => {
    const { target, sent } = page();
    emitPageEvent(PAGE_EVENTS.readBackoff, undefined, target);
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    emitPageEvent(PAGE_EVENTS.standdownArmed, undefined, target);
    target.dispatchEvent(new Event('pagehide'));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map((r) => [r.readBackoff, r.standdownArmed])).toEqual([
      [1, 0],
      [1, 1],
    ]);
  });

  it('sends the old mode on a switch from direct to proxy, then counts from 0', async () => {
    const { target, flag, sent, counters } = page();
    emitPageEvent(PAGE_EVENTS.readBackoff, undefined, target);
    flag.set(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([expect.objectContaining({ modeProxy: false, readBackoff: 1 })]);
    expect(counters.counters().readBackoff).toBe(0);

    emitPageEvent(PAGE_EVENTS.readBackoff, undefined, target);
    await counters.flushEgressCounters();
    expect(sent[1]).toMatchObject({ modeProxy: true, readBackoff: 1, seq: 2 });
  });

  it('ignores a flag change that keeps the effective mode, and does not repeat a record just sent', async () => {
    const { target, flag, sent, counters, settings } = page({ mode: 'proxy' });
    emitPageEvent(PAGE_EVENTS.readBackoff, undefined, target);
    flag.set(true);
    expect(counters.counters().readBackoff).toBe(1);
    await counters.flushEgressCounters();
    settings.mode = 'direct';
    flag.set(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map((r) => r.modeProxy)).toEqual([true]);
    expect(counters.counters().readBackoff).toBe(0);
  });
});

describe('storedConnectionMode', () => {
  it.each<[string | null, unknown]>([
    ['{"global":{"clobConnectionMode":"proxy"}}', 'proxy'],
    ['{"global":{}}', undefined],
    ['not json', undefined],
    [null, undefined],
  ])('reads %s', (text, expected) => {
    expect(storedConnectionMode({ getItem: () => text })).toBe(expected);
  });
});
