import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AMBIGUOUS_TEXT } from './bet-requests';
import { NOT_CONFIRMED_TEXT, type LatencyDetail } from './post-loop';
import { friendlyOrderError } from './status-codes';
import { HANG } from './test-support/fake-clob';
import { CONTRACTS, layer, order, restingClob, settle } from './test-support/order-layer';

const T0 = 5_000_000;
const rateLimited = (retryAfterMs?: number) =>
  Object.assign(new Error('Too many requests'), { status: 429 }, retryAfterMs === undefined ? {} : { retryAfterMs });
const allowanceRefusal = (spender: string) =>
  new Error(
    `not enough allowance: the allowance is not enough -> spender: ${spender}, allowance: 0, order amount: 5000000`,
  );
const ADAPTER = '0x' + 'ad'.repeat(20);
const OTHER = '0x' + '0c'.repeat(20);
const BIG = '999999999999';

describe('posting with retries', () => {
  beforeEach(() => vi.useFakeTimers({ now: T0 }));
  afterEach(() => vi.useRealTimers());

  it.each([
    { name: 'three 429s without retry-after', retryAfter: undefined, postsAt: [0, 150, 550], coolMs: 3_500 },
    { name: 'a 429 with retry-after 5,000 ms', retryAfter: 5_000, postsAt: [0], coolMs: 5_000 },
    { name: 'a 429 with retry-after 300 ms', retryAfter: 300, postsAt: [0, 300, 600], coolMs: 1_000 },
  ])('$name: posts at $postsAt, then a cool-down of $coolMs ms', async ({ retryAfter, postsAt, coolMs }) => {
    const times: number[] = [];
    const fake = restingClob({
      createAndPostOrder: () => {
        times.push(Date.now() - T0);
        return rateLimited(retryAfter);
      },
    });
    const { requests, cooldown } = layer(fake);
    const failed = await settle(requests.placeBet(order()));
    expect(failed).toMatchObject({ error: { status: 429 } });
    expect(times).toEqual(postsAt);
    const endedAt = T0 + postsAt[postsAt.length - 1]!;
    expect(cooldown.status(Date.now()).untilMs - endedAt).toBe(coolMs);
  });

  it('during the cool-down a BUY is refused unsent while a SELL still goes out', async () => {
    let limit = true;
    const fake = restingClob({
      createAndPostOrder: () => (limit ? rateLimited() : { orderID: '0xsell', status: 'live' }),
    });
    const { requests } = layer(fake);
    const failing = requests.placeBet(order()).catch((error: Error) => error);
    await vi.advanceTimersByTimeAsync(600);
    expect(await failing).toMatchObject({ status: 429 });
    limit = false;
    await expect(requests.placeBet(order({ size: 11 }))).rejects.toThrow();
    expect(fake.sent('createAndPostOrder')).toHaveLength(3);
    await expect(requests.placeBet(order({ side: 'SELL', size: 11 }))).resolves.toMatchObject({ orderId: '0xsell' });
  });

  it.each([
    { name: 'the same tick', ticks: ['0.01', '0.01'], posts: 1, tickSent: ['0.01'] },
    { name: 'a finer tick', ticks: ['0.01', '0.001'], posts: 2, tickSent: ['0.01', '0.001'] },
    { name: 'a failing re-read', ticks: ['0.01', new Error('tick read failed')], posts: 1, tickSent: ['0.01'] },
  ])('"invalid price", re-read gives $name: $posts post(s)', async ({ ticks, posts, tickSent }) => {
    let reads = 0;
    let postsMade = 0;
    const fake = restingClob({
      getTickSize: () => ticks[Math.min(reads++, ticks.length - 1)],
      createAndPostOrder: () =>
        ++postsMade === 1 || posts === 1
          ? new Error('invalid price (0.55), min: 0.01 - max: 0.99')
          : { orderID: '0xretick', status: 'live' },
    });
    const { requests } = layer(fake);
    const result = await settle(requests.placeBet(order({ price: 0.55 })));
    expect(fake.sent('createAndPostOrder').map((call) => (call.args[1] as { tickSize: string }).tickSize)).toEqual(
      tickSent,
    );
    if (posts === 1) {
      expect('error' in result && friendlyOrderError(result.error)).toBe('Price not allowed — move it one tick');
    } else {
      expect(result).toMatchObject({ value: { orderId: '0xretick' } });
    }
    expect(reads).toBe(2);
  });

  it.each([
    { name: 'the settling exchange, lifted', spender: CONTRACTS.EXCHANGE_ADDRESS, lifts: true, updates: 1, posts: 2 },
    {
      name: 'the settling exchange, still short',
      spender: CONTRACTS.EXCHANGE_ADDRESS,
      lifts: false,
      updates: 1,
      posts: 1,
    },
    { name: 'the neg-risk adapter', spender: ADAPTER, lifts: true, updates: 0, posts: 1 },
    { name: 'another contract', spender: OTHER, lifts: true, updates: 0, posts: 1 },
  ])('an allowance refusal naming $name', async ({ spender, lifts, updates, posts }) => {
    let reads = 0;
    let postsMade = 0;
    const fake = restingClob({
      // The pre-check sees a stale allowance that covers; the re-index read after the update decides.
      getBalanceAllowance: () => ({
        balance: '100000000',
        allowances: { [CONTRACTS.EXCHANGE_ADDRESS]: ++reads === 1 || lifts ? BIG : '0' },
      }),
      updateBalanceAllowance: {},
      createAndPostOrder: () =>
        ++postsMade === 1 ? allowanceRefusal(spender) : { orderID: '0xlifted', status: 'live' },
    });
    const { requests, state } = layer(fake, {}, { contracts: { ...CONTRACTS, NEG_RISK_ADAPTER_ADDRESS: ADAPTER } });
    const result = await settle(requests.placeBet(order()));
    expect(fake.sent('updateBalanceAllowance')).toHaveLength(updates);
    expect(fake.sent('createAndPostOrder')).toHaveLength(posts);
    if (posts === 2) expect(result).toMatchObject({ value: { orderId: '0xlifted' } });
    else expect(result).toMatchObject({ error: { message: expect.stringContaining('allowance is not enough') } });
    const cooling = [...state.allowanceCooldowns.values()];
    expect(cooling).toEqual(updates === 1 && !lifts ? [expect.any(Number)] : []);
    // Ten minutes from the end of the refresh, which takes at most 2 s.
    if (cooling[0] !== undefined) expect(cooling[0] - T0).toBeGreaterThanOrEqual(600_000);
    if (cooling[0] !== undefined) expect(cooling[0] - T0).toBeLessThanOrEqual(602_000);

    // Within the cool-down the same refusal is not refreshed again.
    if (updates === 1 && !lifts) {
      await settle(requests.placeBet(order({ size: 12 })));
      expect(fake.sent('updateBalanceAllowance')).toHaveLength(1);
    }
  });

  it('a time-out is never retried: a timed-out latency event, the lost-answer text, the same click refused', async () => {
    const events: LatencyDetail[] = [];
    const fake = restingClob({ createAndPostOrder: HANG });
    const { requests } = layer(fake, {}, { dispatchLatency: (detail) => events.push(detail) });
    const result = await settle(requests.placeBet(order()));
    expect(result).toMatchObject({
      error: { message: 'Order not confirmed — check your open orders', isTimeout: true },
    });
    expect(events).toEqual([{ ms: 15_000, timedOut: true, side: 'BUY' }]);
    expect(fake.sent('createAndPostOrder')).toHaveLength(1);
    await expect(requests.placeBet(order())).rejects.toThrow(AMBIGUOUS_TEXT);
  });

  it('a success without an order id is not confirmed, and the same click waits as after a lost answer', async () => {
    const fake = restingClob({ createAndPostOrder: { success: true, status: 'live' } });
    const { requests, state } = layer(fake);
    await expect(requests.placeBet(order())).rejects.toThrow(NOT_CONFIRMED_TEXT);
    expect(state.ambiguousPlacements.size).toBe(1);
    await expect(requests.placeBet(order())).rejects.toThrow(AMBIGUOUS_TEXT);
    expect(fake.sent('createAndPostOrder')).toHaveLength(1);
  });

  it.each([
    { orderType: 'GTC', signed: 10.12 },
    { orderType: 'FOK', signed: 10.126 },
  ])('a $orderType buy of 10.126 signs $signed and reports its latency', async ({ orderType, signed }) => {
    const events: LatencyDetail[] = [];
    const fake = restingClob();
    const { requests } = layer(fake, {}, { dispatchLatency: (detail) => events.push(detail) });
    const placed = await settle(requests.placeBet(order({ size: 10.126, price: 0.55, orderType })));
    expect(placed).toMatchObject({ value: { _signedSize: signed } });
    expect(events).toEqual([{ ms: 0, side: 'BUY' }]);
  });

  it.each([
    { name: 'a session failure', error: new Error('Unauthorized'), clears: 1 },
    { name: 'a pending allowance', error: new Error('allowance not yet synced'), clears: 1 },
    { name: 'a balance refusal', error: new Error('not enough balance: the balance is not enough'), clears: 0 },
  ])('$name clears the built clients $clears time(s), and the balance entry is dropped', async ({ error, clears }) => {
    const fake = restingClob({ createAndPostOrder: error });
    const { requests, auth } = layer(fake);
    const clearAuthClientCache = vi.fn();
    Object.assign(auth, { clearAuthClientCache });
    await settle(requests.placeBet(order()));
    expect(clearAuthClientCache).toHaveBeenCalledTimes(clears);
    // The failed placement forgot the collateral reading: the next order reads again.
    const readsBefore = fake.sent('getBalanceAllowance').length;
    await settle(requests.placeBet(order({ size: 11 })));
    expect(fake.sent('getBalanceAllowance').length).toBeGreaterThan(readsBefore);
  });

  it('a lost answer of a clamped sell blocks both the asked and the posted size', async () => {
    let posts = 0;
    const fake = restingClob({
      createAndPostOrder: () =>
        ++posts === 1
          ? new Error('not enough balance: the balance is not enough -> balance: 12000000, order amount: 20000000')
          : Object.assign(new Error('Request failed with status code 524'), { status: 524 }),
    });
    const { requests, state } = layer(fake);
    const result = await requests.placeBet(order({ side: 'SELL', size: 20 })).catch((error: Error) => error);
    expect(result).toMatchObject({ code: 'PLACE_ANSWER_LOST' });
    expect(fake.sent('createAndPostOrder').map((call) => (call.args[0] as { size: number }).size)).toEqual([20, 12]);
    expect(state.ambiguousPlacements.size).toBe(2);
    await expect(requests.placeBet(order({ side: 'SELL', size: 12 }))).rejects.toThrow(AMBIGUOUS_TEXT);
  });
});
