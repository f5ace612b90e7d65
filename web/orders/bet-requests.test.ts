import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AMBIGUOUS_TEXT,
  INVALID_ORDER_TEXT,
  makeBetRequests,
  NOT_READY_TEXT,
  PLACE_AMBIGUOUS_PENDING,
  STILL_CONNECTING_TEXT,
} from './bet-requests';
import { OFF_TICK_TEXT } from './order-options';
import { createRateLimitCooldown } from './rate-limit-cooldown';
import { HANG } from './test-support/fake-clob';
import { BUILDER, FUNDER, layer, order, restingClob, settle, SIGNER, TOKEN } from './test-support/order-layer';
import { V2_ORDERS_OFF_TEXT } from '../session/frontdoor/protocol-v2';

describe('makeBetRequests', () => {
  beforeEach(() => vi.useFakeTimers({ now: 5_000_000 }));
  afterEach(() => vi.useRealTimers());

  it('builds nothing without a signer, and ties the cool-down and held reader to the account', () => {
    expect(makeBetRequests({ tradingAuth: { signatureType: 0 } })).toBeUndefined();
    const setIdentity = vi.fn();
    const { heldReaders } = layer(restingClob(), {}, { cooldown: { ...createRateLimitCooldown(), setIdentity } });
    expect(setIdentity).toHaveBeenCalledWith(FUNDER);
    expect(heldReaders[0]?.[1]).toBe(FUNDER);
    expect(typeof heldReaders[0]?.[0]).toBe('function');
    const unconfirmed = layer(restingClob(), { identityConfirmed: false });
    expect(unconfirmed.heldReaders).toEqual([[null, FUNDER]]);
  });

  it('collapses identical clicks 10 ms apart into one post with one answer, not 40 ms apart', async () => {
    const fake = restingClob();
    const { requests } = layer(fake);
    const first = requests.placeBet(order());
    vi.advanceTimersByTime(10);
    const second = requests.placeBet(order({ size: 10.0 }));
    const [a, b] = [await settle(first), await settle(second)];
    expect(a).toEqual(b);
    expect(fake.sent('createAndPostOrder')).toHaveLength(1);

    const third = requests.placeBet(order());
    vi.advanceTimersByTime(40);
    const fourth = requests.placeBet(order());
    await settle(third);
    await settle(fourth);
    expect(fake.sent('createAndPostOrder')).toHaveLength(3);
  });

  it('keeps the newer placement collapsible when an older one of the same key ends', async () => {
    const posts: ((value: unknown) => void)[] = [];
    const fake = restingClob({ createAndPostOrder: () => new Promise((resolve) => posts.push(resolve)) });
    const { requests } = layer(fake);
    const first = requests.placeBet(order());
    await vi.advanceTimersByTimeAsync(40);
    const second = requests.placeBet(order());
    await vi.advanceTimersByTimeAsync(5);
    expect(posts).toHaveLength(2);
    posts[0]!({ orderID: '0xfirst', status: 'live' });
    await expect(first).resolves.toMatchObject({ orderId: '0xfirst' });
    // a click 10 ms after the second still joins the second
    await vi.advanceTimersByTimeAsync(5);
    const third = requests.placeBet(order());
    posts[1]!({ orderID: '0xsecond', status: 'live' });
    await expect(second).resolves.toMatchObject({ orderId: '0xsecond' });
    await expect(third).resolves.toMatchObject({ orderId: '0xsecond' });
    expect(posts).toHaveLength(2);
  });

  it('blocks the same order for 20 s after a lost answer, but not a different size', async () => {
    const fake = restingClob({ createAndPostOrder: HANG });
    const { requests } = layer(fake);
    const lost = requests.placeBet(order()).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await lost).toMatchObject({ code: 'PLACE_ANSWER_LOST' });

    fake.script.createAndPostOrder = { success: true, orderID: '0xnext', status: 'live' };
    const blocked = { error: { message: AMBIGUOUS_TEXT, code: PLACE_AMBIGUOUS_PENDING } };
    await expect(requests.placeBet(order())).rejects.toMatchObject(blocked.error);
    vi.advanceTimersByTime(19_999);
    await expect(requests.placeBet(order())).rejects.toMatchObject(blocked.error);
    await expect(requests.placeBet(order({ size: 11 }))).resolves.toMatchObject({ orderId: '0xnext' });
    vi.advanceTimersByTime(1);
    await expect(requests.placeBet(order())).resolves.toMatchObject({ orderId: '0xnext' });
  });

  it('refuses buying but not selling during a rate-limit cool-down', async () => {
    const fake = restingClob({ getBalanceAllowance: { balance: '100000000', allowances: {} } });
    const { requests, cooldown } = layer(fake);
    cooldown.arm({ status: 429 });
    expect(await settle(requests.placeBet(order()))).toMatchObject({
      error: { message: expect.stringContaining('rate limiting') },
    });
    expect(await settle(requests.placeBet(order({ side: 'sell' })))).toMatchObject({ value: { orderId: '0xorder1' } });
    expect(fake.sent('createAndPostOrder')[0]?.args[0]).toMatchObject({ side: 'SELL', tokenID: TOKEN });
  });

  it.each([
    {
      name: 'a proxy wallet without its funder',
      input: { walletAddress: '', tradingAuth: { signerAddress: SIGNER, signatureType: 1 } },
      text: STILL_CONNECTING_TEXT,
    },
    { name: 'an unconfirmed identity', input: { identityConfirmed: false }, text: STILL_CONNECTING_TEXT },
  ])('says "still connecting" for $name before anything is read', async ({ input, text }) => {
    const fake = restingClob();
    const { requests, auth } = layer(fake, input);
    expect(await settle(requests.placeBet(order()))).toMatchObject({ error: { message: text } });
    expect(auth.createAuthenticatedClobClient).not.toHaveBeenCalled();
    expect(fake.calls).toHaveLength(0);
  });

  it('says trading is not ready when no client comes back', async () => {
    const fake = restingClob();
    const { requests, auth } = layer(fake);
    auth.createAuthenticatedClobClient.mockResolvedValueOnce({ client: undefined as never, signerAddress: SIGNER });
    expect(await settle(requests.placeBet(order()))).toMatchObject({ error: { message: NOT_READY_TEXT } });
  });

  it.each([
    { name: 'a price that is no number', request: { price: '0.5' as unknown as number } },
    { name: 'an endless size', request: { size: Infinity } },
    { name: 'no token', request: { tokenId: '' } },
    { name: 'no side', request: { side: '' } },
  ])('refuses $name without sending', async ({ request }) => {
    const fake = restingClob();
    const { requests, auth } = layer(fake);
    expect(await settle(requests.placeBet(order(request)))).toMatchObject({ error: { message: INVALID_ORDER_TEXT } });
    expect(auth.createAuthenticatedClobClient).not.toHaveBeenCalled();
  });

  it('refuses a V2 token while V2 orders are off, and signs V2 tokens as version 3', async () => {
    const off = layer(restingClob(), {}, { isV2Token: () => true, v2OrdersOff: () => true });
    expect(await settle(off.requests.placeBet(order()))).toMatchObject({ error: { message: V2_ORDERS_OFF_TEXT } });
    const fake = restingClob();
    const on = layer(fake, {}, { isV2Token: () => true });
    await settle(on.requests.placeBet(order()));
    expect(fake.sent('createAndPostOrder')[0]?.args[1]).toEqual({ tickSize: '0.01', negRisk: false, version: 3 });
  });

  it.each([
    { reread: '0.001', outcome: { value: { orderId: '0xorder1' } }, posts: 1 },
    { reread: '0.01', outcome: { error: { message: OFF_TICK_TEXT, isOffTick: true } }, posts: 0 },
  ])('re-reads the tick once for 0.553 on "0.01" (answer $reread)', async ({ reread, outcome, posts }) => {
    const fake = restingClob({ getTickSize: reread });
    const { requests } = layer(fake);
    expect(await settle(requests.placeBet(order({ price: 0.553, tickSize: '0.01' })))).toMatchObject(outcome);
    expect(fake.sent('getTickSize')).toHaveLength(1);
    expect(fake.sent('createAndPostOrder')).toHaveLength(posts);
    if (posts) expect(fake.sent('createAndPostOrder')[0]?.args[1]).toMatchObject({ tickSize: '0.001' });
  });

  it('posts while the builder fee rate is broken, and mends it behind the order', async () => {
    const fake = restingClob({ ensureBuilderFeeRateCached: HANG });
    fake.client.builderFeeRates[BUILDER] = { maker: 'x', taker: 0 };
    const { requests } = layer(fake);
    expect(await settle(requests.placeBet(order()))).toMatchObject({ value: { orderId: '0xorder1' } });
    expect(fake.sent('ensureBuilderFeeRateCached')).toHaveLength(1);
    expect(fake.client.builderFeeRates[BUILDER]).toBeUndefined();
  });

  it('signs on an assumed tick only while the order is in flight', async () => {
    let post: (value: unknown) => void = () => {};
    const fake = restingClob({
      getTickSize: HANG,
      createAndPostOrder: () => new Promise((resolve) => (post = resolve)),
    });
    const { requests } = layer(fake);
    const placing = requests.placeBet(order({ price: 0.55 }));
    await vi.advanceTimersByTimeAsync(4_000);
    expect(fake.client.tickSizes[TOKEN]).toBe('0.01');
    post({ orderID: '0xslow', status: 'live' });
    expect(await settle(placing)).toMatchObject({ value: { orderId: '0xslow' } });
    expect(fake.client.tickSizes[TOKEN]).toBeUndefined();
  });

  it('sells only the settled shares and says so in the answer', async () => {
    const fake = restingClob({ getBalanceAllowance: { balance: '12347000', allowances: {} } });
    const { requests } = layer(fake);
    const sold = await settle(requests.placeBet(order({ side: 'SELL', size: 20, knownPositionShares: 20 })));
    expect(fake.sent('createAndPostOrder')[0]?.args[0]).toMatchObject({ size: 12.34 });
    expect(sold).toMatchObject({ value: { _settledOnly: { shares: 12.34, requested: 20 }, _signedSize: 12.34 } });
  });

  it('goes out as a market buy by dollar amount and books its instant fill', async () => {
    const fake = restingClob();
    const { requests, state } = layer(fake);
    await settle(requests.placeBet(order({ orderType: 'FOK' })));
    expect(fake.sent('createAndPostMarketOrder')[0]?.args).toEqual([
      { tokenID: TOKEN, side: 'BUY', price: 0.5, amount: 5, orderType: 'FOK' },
      { tickSize: '0.01', negRisk: false, version: 2 },
      'FOK',
    ]);
    expect(state.instantFills.get(TOKEN)?.netDelta).toBe(10);
  });

  it.each([
    {
      name: 'an answer without an order id',
      answer: { success: true, status: 'live' },
      text: 'Not confirmed — check your open orders',
    },
    {
      name: 'a refusal',
      answer: { success: false, errorMsg: 'not enough balance / allowance' },
      text: 'not enough balance / allowance',
    },
  ])('fails on $name and forgets the cached balance', async ({ answer, text }) => {
    const fake = restingClob({ createAndPostOrder: answer });
    const { requests } = layer(fake);
    expect(await settle(requests.placeBet(order()))).toMatchObject({ error: { message: text } });
    await settle(requests.placeBet(order({ size: 11 })));
    expect(fake.sent('getBalanceAllowance')).toHaveLength(2);
  });

  it('arms the cool-down when the post is rate-limited', async () => {
    const fake = restingClob({ createAndPostOrder: { error: 'Too Many Requests', status: 429 } });
    const { requests, cooldown } = layer(fake);
    const arm = vi.spyOn(cooldown, 'arm');
    await settle(requests.placeBet(order()));
    expect(arm).toHaveBeenCalledOnce();
  });
});
