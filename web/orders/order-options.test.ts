import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TokenPrice } from '../money/units';
import {
  dropTick,
  holdAssumedTick,
  isCentPrice,
  isOffTick,
  marketOrderAmount,
  marketOrderArguments,
  orderDedupeKey,
  resolveOrderOptions,
  type OrderOptionsClient,
  type ResolveOrderOptionsInput,
} from './order-options';

const TOKEN = '7123';
const HANG = Symbol('hang');
type Answer = unknown | typeof HANG | Error;

/** A client that caches what it answers, as the real one does; an Error answer rejects. */
function fakeClient(tick: Answer, negRisk: Answer, log: string[] = []) {
  const answer = (cache: Record<string, unknown>, value: Answer, name: string) => (token: string) => {
    log.push(name);
    if (value === HANG) return new Promise<never>(() => {});
    if (value instanceof Error) return Promise.reject(value);
    cache[token] = value;
    return Promise.resolve(value);
  };
  const tickSizes: Record<string, unknown> = {};
  const negRiskCache: Record<string, unknown> = {};
  const client = {
    tickSizes,
    negRisk: negRiskCache,
    getTickSize: vi.fn(answer(tickSizes, tick, 'tick')),
    getNegRisk: vi.fn(answer(negRiskCache, negRisk, 'negRisk')),
  } satisfies OrderOptionsClient;
  return client;
}

type Outcome = { options: unknown } | { error: Error & Record<string, unknown> };

/** The cases write token prices as plain literals. */
type Input = Omit<ResolveOrderOptionsInput, 'price'> & { price: number };

async function settle(input: Input): Promise<Outcome> {
  const pending = resolveOrderOptions({ ...input, price: input.price as TokenPrice }).then(
    (options) => ({ options }),
    (error: Error & Record<string, unknown>) => ({ error }),
  );
  await vi.advanceTimersByTimeAsync(4000);
  return pending;
}

const TRY_AGAIN = 'Not placed — try again in a moment';
const NO_INCREMENT =
  "Couldn't confirm this market's price increment, so nothing was placed. Please try again in a moment.";

describe('resolveOrderOptions', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, number, Answer, Answer, unknown, Record<string, unknown>]>([
    [
      'a cent price survives a hanging tick read',
      0.55,
      HANG,
      false,
      undefined,
      { options: { tickSize: '0.01', negRisk: false, tickSizeAssumed: true } },
    ],
    [
      'a cent price survives a failed tick read',
      0.55,
      new Error('boom'),
      true,
      undefined,
      { options: { tickSize: '0.01', negRisk: true, tickSizeAssumed: true } },
    ],
    [
      'a sub-cent price with a hanging tick read',
      0.555,
      HANG,
      false,
      undefined,
      { error: { name: 'TimeoutError', message: TRY_AGAIN } },
    ],
    [
      'a sub-cent price with a failed tick read',
      0.555,
      new Error('boom'),
      false,
      undefined,
      { error: { message: NO_INCREMENT, isTickSizeUnavailable: true } },
    ],
    [
      'the tick number in its shortest text',
      0.555,
      0.001,
      false,
      undefined,
      { options: { tickSize: '0.001', negRisk: false, tickSizeAssumed: false } },
    ],
    [
      'an unsupported tick at a cent price',
      0.56,
      0.02,
      false,
      undefined,
      { options: { tickSize: '0.01', negRisk: false, tickSizeAssumed: false } },
    ],
    [
      'an unsupported tick at a sub-cent price',
      0.555,
      '0.02',
      false,
      undefined,
      { error: { message: 'Unsupported market tick size (0.02) for this order. Update the Ridivedaza order client.' } },
    ],
    [
      'a tick answer of the wrong shape',
      0.555,
      { tick: 1 },
      false,
      undefined,
      {
        error: {
          message: 'Unsupported market tick size (unknown) for this order. Update the Ridivedaza order client.',
        },
      },
    ],
    [
      'a hanging neg-risk read with the market flag',
      0.55,
      0.01,
      HANG,
      true,
      { options: { tickSize: '0.01', negRisk: true, tickSizeAssumed: false } },
    ],
    [
      'a hanging neg-risk read without it',
      0.55,
      0.01,
      HANG,
      undefined,
      { error: { name: 'TimeoutError', message: TRY_AGAIN } },
    ],
    [
      'a wrong-shaped neg-risk answer with the market flag',
      0.55,
      0.01,
      'yes',
      false,
      { options: { tickSize: '0.01', negRisk: false, tickSizeAssumed: false } },
    ],
    [
      'a wrong-shaped neg-risk answer without it',
      0.55,
      0.01,
      'yes',
      undefined,
      { error: { message: TRY_AGAIN, isInvalidNegRiskShape: true } },
    ],
    [
      'a neg-risk refusal passes on despite the market flag',
      0.55,
      0.01,
      new Error('market not found'),
      true,
      { error: { message: 'market not found' } },
    ],
  ])('%s', async (_, price, tick, negRisk, knownNegRisk, expected) => {
    const client = fakeClient(tick, negRisk);
    const outcome = await settle({ client, tokenId: TOKEN, price, knownNegRisk });
    expect(outcome).toMatchObject(expected);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('refuses at once while the neg-risk read hangs, leaving no timer', async () => {
    const client = fakeClient('0.02', HANG);
    const refused = resolveOrderOptions({
      client,
      tokenId: TOKEN,
      price: 0.555 as TokenPrice,
      knownNegRisk: true,
    }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(0);
    expect(await refused).toContain('(0.02)');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('starts the neg-risk read before the tick read', async () => {
    const log: string[] = [];
    await settle({ client: fakeClient(0.01, false, log), tokenId: TOKEN, price: 0.5 });
    expect(log).toEqual(['negRisk', 'tick']);
  });

  it('reads nothing the caller already knows', async () => {
    const client = fakeClient(0.01, false);
    const outcome = await settle({ client, tokenId: TOKEN, price: 0.555, tickSize: ' 0.005 ', negRisk: true });
    expect(outcome).toEqual({ options: { tickSize: '0.005', negRisk: true, tickSizeAssumed: false } });
    expect(client.getTickSize).not.toHaveBeenCalled();
    expect(client.getNegRisk).not.toHaveBeenCalled();
  });

  it('keeps wrong-shaped answers out of the client caches, even after the wait ended', async () => {
    const client = fakeClient({ bad: true }, 'yes');
    await settle({ client, tokenId: TOKEN, price: 0.55, knownNegRisk: false });
    expect(client.tickSizes).toEqual({});
    expect(client.negRisk).toEqual({});

    let answerLate: (value: unknown) => void = () => {};
    const late = fakeClient(0.01, false);
    late.getNegRisk.mockImplementation(
      (token: string) =>
        new Promise((resolve) => {
          answerLate = (value) => {
            late.negRisk[token] = value;
            resolve(value);
          };
        }),
    );
    await settle({ client: late, tokenId: TOKEN, price: 0.55, knownNegRisk: true });
    answerLate('late and wrong');
    await vi.advanceTimersByTimeAsync(0);
    expect(late.negRisk).toEqual({});
  });

  it('uses an assumed tick while it is held, and only for cent prices', async () => {
    const client = fakeClient(HANG, false);
    const first = await settle({ client, tokenId: TOKEN, price: 0.55 });
    expect(first).toMatchObject({ options: { tickSize: '0.01', tickSizeAssumed: true } });
    const release = holdAssumedTick(client, TOKEN, '0.01');
    expect(client.tickSizes[TOKEN]).toBe('0.01');

    client.getTickSize.mockClear();
    expect(await settle({ client, tokenId: TOKEN, price: 0.6 })).toMatchObject({
      options: { tickSize: '0.01', tickSizeAssumed: true },
    });
    expect(await settle({ client, tokenId: TOKEN, price: 0.555 })).toMatchObject({
      error: { message: NO_INCREMENT, isTickSizeUnavailable: true },
    });
    expect(client.getTickSize).not.toHaveBeenCalled();

    release();
    expect(client.tickSizes).toEqual({});
  });
});

describe('assumed-tick holds', () => {
  const client = () => fakeClient(0.01, false);

  it('keeps the tick until the last holder of the current record releases', () => {
    const c = client();
    const a = holdAssumedTick(c, TOKEN, '0.01');
    const b = holdAssumedTick(c, TOKEN, '0.01');
    a();
    a();
    expect(c.tickSizes[TOKEN]).toBe('0.01');
    b();
    expect(c.tickSizes[TOKEN]).toBeUndefined();
  });

  it('leaves a superseding record alone when an old hold releases', () => {
    const c = client();
    const old = holdAssumedTick(c, TOKEN, '0.01');
    const current = holdAssumedTick(c, TOKEN, '0.001');
    old();
    expect(c.tickSizes[TOKEN]).toBe('0.001');
    current();
    expect(c.tickSizes[TOKEN]).toBeUndefined();
  });

  it('does not delete a tick that replaced the assumed one in the cache', () => {
    const c = client();
    const release = holdAssumedTick(c, TOKEN, '0.01');
    c.tickSizes[TOKEN] = '0.001';
    release();
    expect(c.tickSizes[TOKEN]).toBe('0.001');
  });

  it('keeps holds per client and per token, and drops a tick with its record', () => {
    const c = client();
    const other = client();
    const release = holdAssumedTick(c, TOKEN, '0.01');
    holdAssumedTick(c, 'other-token', '0.01');
    holdAssumedTick(other, TOKEN, '0.01');
    dropTick(c, TOKEN);
    expect(c.tickSizes).toEqual({ 'other-token': '0.01' });
    expect(other.tickSizes).toEqual({ [TOKEN]: '0.01' });
    c.tickSizes[TOKEN] = '0.01';
    release();
    expect(c.tickSizes[TOKEN]).toBe('0.01');
  });
});

describe('price grids', () => {
  it.each<[unknown, boolean]>([
    [0.55, true],
    [0.56 + 1e-9, true],
    [0.555, false],
    [0, false],
    [1, false],
    ['0.55', false],
  ])('isCentPrice(%s)', (price, expected) => {
    expect(isCentPrice(price)).toBe(expected);
  });

  it.each<[number, unknown, boolean]>([
    [0.553, '0.01', true],
    [0.5525, '0.01', true],
    [0.5537, '0.01', false],
    [0.56, '0.01', false],
    [0.553, '0.001', false],
    [0.553, 0, false],
    [1.003, '0.01', false],
  ])('isOffTick(%s, %s)', (price, tick, expected) => {
    expect(isOffTick(price, tick)).toBe(expected);
  });
});

describe('market orders', () => {
  it.each<[unknown, unknown, number | undefined]>([
    [10, 0.5, 5],
    [0.01, 0.5, 0.01],
    [10.0002, 0.5, 5],
    [10.000202, 0.5, 5.01],
    ['4', '0.25', 1],
    [0, 0.5, undefined],
    [Number.NaN, 0.5, undefined],
  ])('marketOrderAmount(%s @ %s)', (size, price, expected) => {
    expect(marketOrderAmount({ size, price })).toBe(expected);
  });

  it('builds a market buy with the price on the tick text decimals', () => {
    const order = { tokenID: TOKEN, side: 'buy', price: 0.5549, size: 10 };
    expect(marketOrderArguments({ order, tickSize: '0.01', orderType: 'fok' })).toEqual({
      tokenID: TOKEN,
      side: 'BUY',
      price: 0.55,
      amount: 5.5,
      orderType: 'FOK',
    });
    expect(marketOrderArguments({ order, tickSize: '0.001', orderType: 'FAK' })?.price).toBe(0.555);
  });

  it.each([
    ['a sell', { side: 'SELL', price: 0.5, size: 10 }, 'FOK'],
    ['a resting buy', { side: 'BUY', price: 0.5, size: 10 }, 'GTC'],
  ])('leaves %s as a limit order', (_, order, orderType) => {
    expect(marketOrderArguments({ order, tickSize: '0.01', orderType })).toBeUndefined();
  });
});

describe('orderDedupeKey', () => {
  const base = { tokenId: TOKEN, side: 'buy', price: 0.55, size: 10, tickSize: '0.01', negRisk: false, expiration: 0 };

  it('writes the fields in a fixed order with numeric texts as numbers', () => {
    expect(orderDedupeKey({ ...base, price: '0.55', tickSize: ' 0.01 ' })).toBe(
      '{"tokenId":"7123","side":"BUY","price":0.55,"size":10,"orderType":"GTC","tickSize":"0.01","negRisk":false,"expiration":0}',
    );
    expect(orderDedupeKey({})).toBe(
      '{"tokenId":"","side":"","price":null,"size":null,"orderType":"GTC","tickSize":null,"negRisk":null,"expiration":null}',
    );
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ['size 10.0', { size: '10.0' }, true],
    ['order type gtc', { orderType: 'gtc' }, true],
    ['another expiration', { expiration: 1765800000 }, false],
    ['another side', { side: 'SELL' }, false],
    ['unknown neg-risk', { negRisk: undefined }, false],
  ])('%s', (_, change, same) => {
    expect(orderDedupeKey({ ...base, ...change }) === orderDedupeKey(base)).toBe(same);
  });
});
