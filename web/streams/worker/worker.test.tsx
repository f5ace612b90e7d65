// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { binary } from '../marketChannel/fixtures';
import type { Batch } from '../intake/intake';
import { ActionsProvider, useActions, useActionsFn } from './ActionsProvider';
import { createWorkerHandoff, MAX_RESTARTS, type WorkerLike } from './handoff';
import { groupByMarket, handleRequest, reduceRequest } from './protocol';
import { createWorkerReducer } from './workerReducer';

/** The worker module run in-process: replies come on the next macrotask, or the worker fails. */
class FakeWorker implements WorkerLike {
  static made: FakeWorker[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  posted: unknown[] = [];
  held: unknown[] = [];
  failNext = false;
  hold = false;
  terminated = false;
  private readonly stack = createWorkerReducer();
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown) {
    this.posted.push(structuredClone(message));
    if ((message as { type?: string }).type) return;
    if (this.failNext) {
      this.failNext = false;
      setTimeout(() => this.onerror?.(new Error('worker failed')), 0);
      return;
    }
    const reply = handleRequest(this.stack.reducer, this.stack.fees, structuredClone(message));
    if (this.hold) this.held.push(reply);
    else setTimeout(() => this.onmessage?.({ data: structuredClone(reply) }), 0);
  }
  release() {
    for (const reply of this.held.splice(0)) this.onmessage?.({ data: structuredClone(reply) });
  }
  terminate() {
    this.terminated = true;
  }
}

const stack = createWorkerReducer();
const record = () => stack.reducer.create(binary).updated as Record<string, unknown>;
const batch = (...messages: unknown[]): Batch => ({ messages, orderBearing: false });
const suspend = { marketId: binary.marketId, status: 'SUSPENDED' };

function setup(options: { failEvery?: boolean } = {}) {
  vi.useFakeTimers();
  FakeWorker.made = [];
  const map: Record<string, unknown> = { [binary.marketId]: record() };
  const renders: number[] = [];
  const pushed: unknown[] = [];
  const handoff = createWorkerHandoff({
    createWorker: () => {
      const worker = new FakeWorker();
      if (options.failEvery) worker.failNext = true;
      return worker;
    },
    getMap: () => map,
    settings: () => ({ marketGlobal: { tickView: 'standard' } }),
    takerFeeFor: (id) => (id === binary.conditionId ? 0.03 : undefined),
    projection: () => ({ tickView: 'standard', force99: false }),
    localReduce: (request) => reduceRequest(stack.reducer, request),
    pushActions: (list) => pushed.push(...list),
    requestRender: () => renders.push(Date.now()),
    noteLanded: () => undefined,
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    logError: () => undefined,
  });
  const worker = () => FakeWorker.made[FakeWorker.made.length - 1] as FakeWorker;
  const cycle = async () => {
    handoff.send();
    await vi.advanceTimersByTimeAsync(10);
  };
  return { map, handoff, worker, renders, pushed, cycle };
}

describe('worker protocol', () => {
  it('groups messages by market from batches, single messages and texts', () => {
    const groups = groupByMarket([
      [{ marketId: 'a', n: 1 }, { id: 'b' }],
      { marketId: 'a', n: 2 },
      JSON.stringify({ op: 'mcm', mc: [{ marketId: 'b', n: 3 }] }),
      JSON.stringify({ _pb: [{ marketId: 'c' }] }),
      'not json',
      { marketId: 'undefined' },
      null,
    ]);
    expect([...groups.keys()]).toEqual(['a', 'b', 'c']);
    expect(groups.get('a')).toEqual([
      { marketId: 'a', n: 1 },
      { marketId: 'a', n: 2 },
    ]);
  });

  it('replies only for held markets and answers a removal notice', () => {
    const reply = reduceRequest(stack.reducer, {
      currentActiveMarkets: { other: {} },
      incomingBatchData: [[suspend]],
      settings: {},
      takerFees: {},
    });
    expect(reply).toEqual({ updated: {}, actions: [] });
    expect(handleRequest(stack.reducer, stack.fees, { type: 'REMOVE_MARKET', marketId: 'x' })).toEqual({
      type: 'MARKET_REMOVED',
      marketId: 'x',
    });
  });
});

describe('worker hand-off', () => {
  it('sends three flushes in one request, in flush order, with the taker fees', async () => {
    const { handoff, worker, map, pushed, cycle } = setup();
    handoff.enqueueGroup([batch({ marketId: binary.marketId, status: 'SUSPENDED' })]);
    handoff.enqueueGroup([batch({ marketId: binary.marketId, status: 'OPEN' })]);
    handoff.enqueueGroup([batch({ marketId: binary.marketId, status: 'CLOSED' })]);
    await cycle();
    expect(worker().posted).toHaveLength(1);
    const request = worker().posted[0] as { incomingBatchData: unknown[]; takerFees: Record<string, number> };
    expect(request.incomingBatchData).toHaveLength(3);
    expect(request.takerFees).toEqual({ [binary.conditionId.toLowerCase()]: 0.03 });
    expect((map[binary.marketId] as { status: string }).status).toBe('CLOSED');
    expect(pushed.map((action) => (action as { type: string }).type)).toEqual([
      'market_became_suspended',
      'market_became_open',
      'market_became_closed',
    ]);
    vi.useRealTimers();
  });

  it('restarts five times, then reduces on the page thread', async () => {
    // Every worker fails its first request.
    const { handoff, map, cycle } = setup({ failEvery: true });
    for (let i = 0; i < 2 * MAX_RESTARTS && !handoff.isLocal(); i += 1) {
      handoff.enqueueGroup([batch(suspend)]);
      await cycle();
    }
    expect(FakeWorker.made).toHaveLength(MAX_RESTARTS + 1);
    expect(handoff.isLocal()).toBe(true);
    handoff.enqueueGroup([batch({ marketId: binary.marketId, status: 'CLOSED' })]);
    await cycle();
    expect((map[binary.marketId] as { status: string }).status).toBe('CLOSED');
    vi.useRealTimers();
  });

  it('sends a failed request again once, then gives its batches up', async () => {
    const retried = setup({ failEvery: false });
    retried.worker().failNext = true;
    retried.handoff.enqueueGroup([batch(suspend)]);
    await retried.cycle();
    expect((retried.map[binary.marketId] as { status: string }).status).toBe('SUSPENDED');
    vi.useRealTimers();

    const dropped = setup({ failEvery: true });
    dropped.handoff.enqueueGroup([batch(suspend)]);
    await dropped.cycle();
    expect(dropped.handoff.failures()).toBe(2);
    expect(dropped.handoff.pendingGroups()).toBe(0);
    expect((dropped.map[binary.marketId] as { status: string }).status).toBe('OPEN');
    vi.useRealTimers();
  });

  it('keeps a market removed while its request was in flight out of the map', async () => {
    const { handoff, worker, map } = setup();
    worker().hold = true;
    handoff.enqueueGroup([batch(suspend)]);
    handoff.send();
    delete map[binary.marketId];
    handoff.removeMarket(binary.marketId);
    map[binary.marketId] = record();
    const fresh = map[binary.marketId];
    worker().release();
    expect(map[binary.marketId]).toBe(fresh);
    vi.useRealTimers();
  });

  it('reduces again on a record the page changed while the request was in flight', async () => {
    const { handoff, worker, map, cycle } = setup();
    worker().hold = true;
    handoff.enqueueGroup([batch(suspend)]);
    handoff.send();
    const patched = { ...(map[binary.marketId] as object), _patchedByPage: true };
    map[binary.marketId] = patched;
    worker().release();
    expect(map[binary.marketId]).toBe(patched);
    worker().hold = false;
    await cycle();
    expect(map[binary.marketId]).toMatchObject({ _patchedByPage: true, status: 'SUSPENDED' });
    vi.useRealTimers();
  });

  it('re-renders at most once per 100 ms for replies', async () => {
    const { handoff, renders, cycle } = setup();
    handoff.enqueueGroup([batch(suspend)]);
    await cycle();
    handoff.enqueueGroup([batch({ marketId: binary.marketId, status: 'OPEN' })]);
    await cycle();
    expect(renders).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(renders).toHaveLength(2);
    vi.useRealTimers();
  });
});

describe('ActionsProvider', () => {
  it('keeps the newest 1,000 actions and warns once with the length', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let fns: ReturnType<typeof useActionsFn> | undefined;
    let seen: readonly unknown[] = [];
    function Probe() {
      fns = useActionsFn();
      seen = useActions();
      return null;
    }
    render(
      <ActionsProvider>
        <Probe />
      </ActionsProvider>,
    );
    act(() => fns?.pushActions(Array.from({ length: 600 }, (_, i) => i)));
    act(() => fns?.pushActions(Array.from({ length: 600 }, (_, i) => 600 + i)));
    expect(seen).toHaveLength(1000);
    expect(seen[0]).toBe(200);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[Actions] Safety limit reached, trimming actions array from', 1200, 'to 1000');
    warn.mockRestore();
    expect(() => render(<Probe />)).toThrow('useActions must be used within a ActionsProvider');
  });
});
