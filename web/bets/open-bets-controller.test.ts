import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createOpenBetsController, type OpenBetsReads } from './open-bets-controller';
import { createPlacementWatch } from './placement-watch';
import { createRestSnapshot, type SnapshotMarket } from './rest-snapshot';
import { binaryMarket } from './test-support/binary-market';

const market = (n: number): SnapshotMarket =>
  binaryMarket({ marketId: `m${n}`, conditionId: `c${n}`, yes: `y${n}`, no: `n${n}` });

const order = (id: string, n = 1) => ({
  id,
  market: `c${n}`,
  asset_id: `y${n}`,
  side: 'BUY',
  original_size: '10',
  size_matched: '0',
  price: '0.4',
});
const position = (size: number, n = 1) => ({
  asset: `y${n}`,
  size,
  avgPrice: 0.4,
  realizedPnl: 0,
  conditionId: `c${n}`,
});
const trade = (id: string, n = 1) => ({
  id,
  taker_order_id: `o-${id}`,
  market: `c${n}`,
  asset_id: `y${n}`,
  side: 'BUY',
  size: '5',
  price: '0.4',
  match_time: '1772366000',
});

/** Reads answered from queues; an empty queue repeats the last answer. `hang()` makes the next one never settle. */
function fakeReads() {
  const answers: Record<string, unknown[]> = { orders: [[]], trades: [[]], positions: [[]], catalogue: [[]] };
  const calls: { kind: string; at: number; query?: unknown }[] = [];
  const next = (kind: string, query?: unknown): Promise<unknown> => {
    calls.push({ kind, at: Date.now(), query });
    const queue = answers[kind]!;
    const answer = queue.length > 1 ? queue.shift() : queue[0];
    if (answer instanceof Error) return Promise.reject(answer);
    if (typeof answer === 'function') return (answer as () => Promise<unknown>)();
    return Promise.resolve(answer);
  };
  const reads: OpenBetsReads = {
    getOpenBets: () => next('orders'),
    fetchUserMatchedTrades: (q) => next('trades', q),
    fetchUserPositions: (q) => next('positions', q),
    fetchMarketCatalogueByIds: (q) => next('catalogue', q),
  };
  const answer = (kind: string, ...values: unknown[]) => {
    answers[kind] = values;
  };
  const count = (kind: string) => calls.filter((c) => c.kind === kind).length;
  return { reads, answer, calls, count };
}

function setup(markets: SnapshotMarket[] = [market(1)]) {
  const fake = fakeReads();
  const payloads: string[] = [];
  const published: unknown[][] = [];
  const emit = vi.fn(async (payload: string) => {
    payloads.push(payload);
    return { emitted: true };
  });
  let active = markets;
  const controller = createOpenBetsController({
    reads: () => fake.reads,
    snapshot: createRestSnapshot({ now: () => Date.now() }),
    emit,
    activeMarkets: () => active,
    publishPositions: (list) => void published.push([...list]),
    watch: createPlacementWatch(),
    log: () => {},
  });
  const lines = (payload: string | undefined) =>
    (payload ?? '')
      .split('\r\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line) as Record<string, any>);
  return {
    ...fake,
    controller,
    emit,
    payloads,
    published,
    lines,
    setActive: (next: SnapshotMarket[]) => {
      active = next;
      controller.activeMarketsChanged();
    },
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('the open bets controller', () => {
  beforeEach(() => vi.useFakeTimers({ now: Date.parse('2026-03-01T12:00:00Z') }));
  afterEach(() => vi.useRealTimers());

  it('reads at sign-in and sends one batch per round with a full snapshot per market', async () => {
    const t = setup([market(1), market(2)]);
    t.answer('orders', [order('a'), order('b', 2)]);
    t.controller.setWallet('0xABC');
    await settle();
    expect(t.count('orders')).toBe(1);
    const full = t.payloads.map(t.lines).find((batch) => batch.every((l) => l.snapshot.fullImage));
    expect(full?.map((l) => l.market)).toEqual(['c1', 'c2']);
    expect(t.controller.state().openBets.map((o) => o.betId)).toEqual(['a', 'a', 'b', 'b']);
    // an unchanged round sends nothing
    const sent = t.emit.mock.calls.length;
    t.controller.readAll();
    await settle();
    expect(t.emit.mock.calls.length).toBe(sent);
  });

  it('holds one empty positions answer and accepts the second, publishing the empty list', async () => {
    const t = setup();
    t.answer('positions', [position(10)], [], []);
    t.controller.setWallet('0xabc');
    await settle();
    expect(t.published).toEqual([[position(10)]]);
    t.controller.readAll();
    await settle();
    expect(t.published).toHaveLength(1);
    t.controller.readAll();
    await settle();
    expect(t.published).toEqual([[position(10)], []]);
    const last = t.lines(t.payloads.at(-1));
    expect(last[0]?.snapshot.orc[0]._userPosition).toMatchObject({ yesShares: 0 });
  });

  it('keeps the open orders when a read fails or is flagged errored', async () => {
    const t = setup();
    const errored = Object.assign([], { errored: true });
    t.answer('orders', [order('a')], new Error('502'), errored);
    t.controller.setWallet('0xabc');
    await settle();
    for (let i = 0; i < 2; i += 1) {
      t.controller.readAll();
      await settle();
    }
    expect(t.count('orders')).toBe(3);
    expect(t.controller.state().openBets.map((o) => o.betId)).toEqual(['a', 'a']);
  });

  it('reads 1.5 s after the last of three fills, then bursts every 1.5 s for 10 s', async () => {
    const t = setup();
    t.controller.setWallet('0xabc');
    await settle();
    const start = Date.now();
    for (let i = 0; i < 3; i += 1) {
      t.controller.userEvents([{ eventType: 'trade' }]);
      await vi.advanceTimersByTimeAsync(400);
    }
    await vi.advanceTimersByTimeAsync(20_000);
    const times = t.calls
      .filter((c) => c.kind === 'orders')
      .map((c) => c.at - start)
      .slice(1);
    // the burst (armed at 0, 400, 800 ms) polls every 1.5 s until 10.8 s; the delayed read at 2.3 s
    expect(times).toEqual([1_500, 2_300, 3_000, 4_500, 6_000, 7_500, 9_000, 10_500]);
  });

  it('does not read again on a reconnection within 5 s of the last one', async () => {
    const t = setup();
    t.controller.setWallet('0xabc');
    await settle();
    t.controller.reconnected();
    await settle();
    await vi.advanceTimersByTimeAsync(4_000);
    t.controller.reconnected();
    await settle();
    expect(t.count('orders')).toBe(2);
    await vi.advanceTimersByTimeAsync(1_000);
    t.controller.reconnected();
    await settle();
    expect(t.count('orders')).toBe(3);
  });

  it("reads a newly opened market's trades at once and holds one read back for a closed one", async () => {
    const t = setup();
    t.answer('trades', [trade('t1')]);
    t.controller.setWallet('0xabc');
    await settle();
    t.setActive([market(1), market(2)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.calls.filter((c) => c.kind === 'trades').at(-1)?.query).toEqual({ conditionIds: ['c1', 'c2'] });

    const before = t.count('trades');
    t.setActive([market(2)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.count('trades')).toBe(before);
    await vi.advanceTimersByTimeAsync(500);
    expect(t.count('trades')).toBe(before + 1);
  });

  it('drops a stuck read that answers after a newer one of its kind was accepted', async () => {
    const t = setup();
    let late: (value: unknown) => void = () => {};
    t.answer('orders', () => new Promise((resolve) => (late = resolve)), [order('new')]);
    t.controller.setWallet('0xabc');
    await settle();
    await vi.advanceTimersByTimeAsync(30_000);
    t.controller.readAll();
    await settle();
    expect(t.controller.state().openBets[0]?.betId).toBe('new');
    late([order('old')]);
    await settle();
    expect(t.controller.state().openBets[0]?.betId).toBe('new');
  });

  it('sends authoritative empty snapshots on logout and on a wallet change, not on a change of case', async () => {
    const t = setup();
    t.answer('orders', [order('a')]);
    t.controller.setWallet('0xABC');
    await settle();
    const sent = t.emit.mock.calls.length;
    t.controller.setWallet('0xabc');
    await settle();
    expect(t.emit.mock.calls.length).toBe(sent);
    t.controller.setWallet(null);
    await settle();
    const reset = t.lines(t.payloads.at(-1));
    expect(reset).toEqual([
      expect.objectContaining({ market: 'c1', snapshot: expect.objectContaining({ fullImage: true }) }),
    ]);
    expect(reset[0]?.snapshot.orc.every((c: { uo: unknown[] }) => c.uo.length === 0)).toBe(true);
    expect(t.controller.state().openBets).toEqual([]);
  });

  it('sends again after a failed emit, and never sends an empty payload', async () => {
    const t = setup([]);
    t.controller.setWallet('0xabc');
    await settle();
    expect(t.emit).not.toHaveBeenCalled();

    const u = setup();
    let up = false;
    u.emit.mockImplementation(async (payload: string) => {
      u.payloads.push(payload);
      return up ? { emitted: true } : { emitted: false, error: 'no back end' };
    });
    u.answer('orders', [order('a')]);
    u.controller.setWallet('0xabc');
    await settle();
    const lost = new Set(u.payloads);
    up = true;
    // the next round sends the lost snapshots of the current lists again, each once
    const failed = u.emit.mock.calls.length;
    u.controller.readAll();
    await settle();
    const resent = u.payloads.slice(failed);
    expect(resent.length).toBeGreaterThan(0);
    expect(resent.every((payload) => lost.has(payload))).toBe(true);
    expect(new Set(resent).size).toBe(resent.length);
    u.controller.readAll();
    await settle();
    expect(u.emit.mock.calls.length).toBe(failed + resent.length);
    // a market window that opens gets its market's snapshot at once
    const before = u.emit.mock.calls.length;
    await u.controller.marketWindowReady('m9');
    expect(u.emit.mock.calls.length).toBe(before);
    await u.controller.marketWindowReady('m1');
    expect(u.emit.mock.calls.length).toBe(before + 1);
  });
});
