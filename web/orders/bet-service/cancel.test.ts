import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCancelLatches } from '../../session/frontdoor/cancel-latches';
import { cancelMarksOver } from '../cancel-marks';
import { HANG, type FakeClob } from '../test-support/fake-clob';
import { layer, restingClob, settle } from '../test-support/order-layer';
import { createBetServiceWindow, makeBetService } from './bet-service';
import { sortOfReason } from './cancel';
import { soundUrlOf } from '../../settings/sounds/catalogue';

const YES = '1001';
type Bag = Record<string, unknown>;

/** A resting order as the open-orders list gives it: shares in size. */
const resting = (id: string, extra: Bag = {}): Bag => ({
  orderId: id,
  marketId: 'm-1',
  tokenId: YES,
  side: 'BUY',
  price: 0.5,
  size: 10,
  sizeMatched: 0,
  ...extra,
});

/** The bet service over the real request layer and a scripted client; lines, notices and marks recorded. */
function desk(fake: FakeClob) {
  const { requests, cooldown } = layer(fake);
  const latches = createCancelLatches({ now: () => Date.now() });
  const toast = { error: vi.fn(), info: vi.fn(), success: vi.fn() };
  const lines: Bag[] = [];
  const watch = { watchPlacement: vi.fn(), clear: vi.fn() };
  const played = vi.fn();
  const region = { noteGateway451: vi.fn(), noteRoundTrip: vi.fn() };
  const bets = makeBetService(
    {
      tradingAuth: { signerAddress: '0xsigner' },
      makeBetRequests: () => requests,
      toast,
      soundService: { betIsCancelled: played },
      settings: { sound: { active: true, onBetCancelled: { on: true, sound: 'cancel-2', volume: 1 } } },
    },
    {
      window: createBetServiceWindow(),
      marks: cancelMarksOver(latches),
      watch,
      region,
      emitPageLine: (line) => lines.push(line),
      market: { reportOrderReject: vi.fn(), emitSyntheticStream: vi.fn() },
      countRejectCode: () => {},
      log: () => {},
      isV2Target: () => false,
    },
  );
  const linesOf = (id: string) =>
    lines
      .filter((l) => l.id === id)
      .map((l) => ({ type: l.type, state: l._lifecycleState, remaining: l.size_remaining, matched: l.size_matched }));
  return { bets, toast, lines, linesOf, watch, played, latches, region, cooldown };
}

const PENDING = { type: 'UPDATE', state: 'pending-cancel', remaining: '0', matched: '0' };
const CANCELLED = { type: 'CANCELLATION', state: 'pending-cancel', remaining: '0', matched: '0' };

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the reason of a refused cancel', () => {
  it.each([
    ['order not found', 'ghost'],
    ['Order already cancelled', 'ghost'],
    ['ORDER_NOT_LIVE', 'ghost'],
    ['order is filled', 'ghost'],
    ['matched orders can not be cancelled', 'ghost'],
    // Holds "match" and "cancel" too: the being-matched words are read first.
    ['order is being matched, cannot cancel', 'being-matched'],
    ['already_matched', 'being-matched'],
    ['insufficient permissions', 'refused'],
    [undefined, 'refused'],
  ])('%s → %s', (reason, sort) => {
    expect(sortOfReason(reason)).toBe(sort);
  });
});

describe('cancelling orders from the bet service', () => {
  it('two orders, one cancelled and one not found: one batch, both removed, the sound plays, no notice', async () => {
    const fake = restingClob({ cancelOrders: { canceled: ['a'], not_canceled: { b: 'order not found' } } });
    const d = desk(fake);
    const results = await d.bets.cancelBet({ bets: [resting('a'), resting('b')], marketId: 'm-1' });

    expect(fake.sent('cancelOrders').map((c) => c.args[0])).toEqual([['a', 'b']]);
    expect(fake.sent('cancelOrder')).toEqual([]);
    expect(results).toEqual([
      { success: true, orderId: 'a' },
      { success: false, orderId: 'b', reason: 'order not found' },
    ]);
    expect(d.linesOf('a')).toEqual([PENDING, CANCELLED]);
    expect(d.linesOf('b')).toEqual([PENDING, CANCELLED]);
    expect(d.watch.clear).toHaveBeenCalledWith(['a', 'b']);
    // Only the real cancel is confirmed; the ghost is only pending.
    expect(d.latches.isCancelConfirmed('a')).toBe(true);
    expect(d.latches.isCancelConfirmed('b')).toBe(false);
    expect(d.latches.wasCancelledRecently(YES)).toBe(true);
    expect(d.played).toHaveBeenCalledWith(soundUrlOf('cancel-2'), 1);
    expect(d.region.noteRoundTrip).toHaveBeenCalledWith('order');
    for (const notice of [d.toast.error, d.toast.info, d.toast.success]) expect(notice).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: 'being matched with 3 left: live with 3 and the info notice',
      answer: { canceled: [], not_canceled: { a: 'order is being matched, cannot cancel' } },
      requery: { id: 'a', status: 'LIVE', original_size: '10', size_matched: '7' },
      line: { type: 'UPDATE', state: 'live', remaining: '3', matched: '7' },
      notice: ['info', 'Partly matched — the rest stays open'],
      ownCancelled: false,
    },
    {
      name: 'being matched and the re-query shows it filled: a ghost',
      answer: { canceled: [], not_canceled: { a: 'order is being matched' } },
      requery: { id: 'a', status: 'MATCHED', original_size: '10', size_matched: '10' },
      line: { ...CANCELLED, matched: '4' },
      notice: ['success', 'Order already resolved — removed from list'],
      ownCancelled: true,
    },
    {
      name: 'being matched and the re-query fails: refused, restored from its own sizes',
      answer: { canceled: [], not_canceled: { a: 'order is being matched' } },
      requery: new Error('socket hang up'),
      line: { type: 'UPDATE', state: 'live', remaining: '6', matched: '4' },
      notice: ['error', "Couldn't cancel — order still open"],
      ownCancelled: false,
    },
    {
      name: 'refused for another reason: restored, error notice',
      answer: { canceled: [], not_canceled: { a: 'insufficient permissions' } },
      requery: undefined,
      line: { type: 'UPDATE', state: 'live', remaining: '6', matched: '4' },
      notice: ['error', "Couldn't cancel — order still open"],
      ownCancelled: false,
    },
    {
      name: 'an answer that lists the order nowhere: refused',
      answer: { canceled: [], not_canceled: {} },
      requery: undefined,
      line: { type: 'UPDATE', state: 'live', remaining: '6', matched: '4' },
      notice: ['error', "Couldn't cancel — order still open"],
      ownCancelled: false,
    },
  ])('$name', async ({ answer, requery, line, notice, ownCancelled }) => {
    const fake = restingClob({ cancelOrder: answer, getOrder: requery });
    const d = desk(fake);
    await d.bets.cancelBet({ bets: [resting('a', { sizeMatched: 4 })], marketId: 'm-1' });

    expect(fake.sent('cancelOrder').map((c) => c.args[0])).toEqual([{ orderID: 'a' }]);
    expect(d.linesOf('a')).toEqual([{ ...PENDING, matched: '4' }, line]);
    const [kind, text] = notice as ['info' | 'success' | 'error', string];
    expect(d.toast[kind]).toHaveBeenCalledWith(text, ...(kind === 'error' ? [expect.anything()] : []));
    expect(d.latches.isOwnCancelled('a')).toBe(ownCancelled);
  });

  it('a time-out settled by re-query: the order is gone, its line removed, the user told to check', async () => {
    const fake = restingClob({ cancelOrder: HANG, getOrder: { error: 'order not found', status: 404 } });
    const d = desk(fake);
    const settled = await settle(d.bets.cancelBet({ bets: [resting('a')], marketId: 'm-1' }));

    expect(settled).toHaveProperty('value');
    expect((settled as { value: unknown }).value).toEqual([
      { success: false, orderId: 'a', reason: 'order not found' },
    ]);
    expect(d.linesOf('a')).toEqual([PENDING, CANCELLED]);
    expect(d.watch.clear).toHaveBeenCalledWith(['a']);
    expect(d.toast.error).toHaveBeenCalledWith('Cancel not confirmed — check your orders', expect.anything());
  });

  it('a lost answer whose re-query shows the order resting: restored with the exchange sizes', async () => {
    const lost = Object.assign(new Error('Request failed with status code 502'), { status: 502 });
    const fake = restingClob({
      cancelOrders: lost,
      getOrder: (id: unknown) => ({ id, status: 'LIVE', original_size: '10', size_matched: id === 'a' ? '2' : '0' }),
    });
    const d = desk(fake);
    const results = await d.bets.cancelBet({ bets: [resting('a'), resting('b')], marketId: 'm-1' });

    expect(results).toEqual([
      { success: false, orderId: 'a', reason: 'order is still resting' },
      { success: false, orderId: 'b', reason: 'order is still resting' },
    ]);
    expect(d.linesOf('a').at(-1)).toEqual({ type: 'UPDATE', state: 'live', remaining: '8', matched: '2' });
    expect(d.latches.isOwnCancelled('a')).toBe(false);
  });

  it('a plain refusal of the request: nothing re-queried, every order restored, its own text shown', async () => {
    const fake = restingClob({ cancelOrder: { error: 'Unauthorized/Invalid api key', status: 401 } });
    const d = desk(fake);
    const results = await d.bets.cancelBet({ bets: [resting('a')], marketId: 'm-1' });

    expect(results).toBeUndefined();
    expect(fake.sent('getOrder')).toEqual([]);
    expect(d.linesOf('a').at(-1)).toEqual({ type: 'UPDATE', state: 'live', remaining: '10', matched: '0' });
    expect(d.toast.error).toHaveBeenCalledTimes(1);
    expect(d.toast.error.mock.calls[0]![0]).not.toBe('Cancel not confirmed — check your orders');
  });

  it('orders from the REST lists: the lines carry their shares, not their dollars', async () => {
    const fake = restingClob({ cancelOrder: { canceled: [], not_canceled: { a: 'try later' } } });
    const d = desk(fake);
    const fromRest = resting('a', { size: 5, sizeMatched: 2, rawSize: 10, rawSizeMatched: 4, rawPrice: 0.5 });
    await d.bets.cancelBet({ bets: [fromRest], marketId: 'm-1' });
    expect(d.linesOf('a').at(-1)).toEqual({ type: 'UPDATE', state: 'live', remaining: '6', matched: '4' });
  });

  it('nothing to cancel sends nothing and resolves with nothing', async () => {
    const fake = restingClob();
    const d = desk(fake);
    await expect(d.bets.cancelBet({ bets: [{ price: 0.5 }], marketId: 'm-1' })).resolves.toBeUndefined();
    await expect(d.bets.cancelBet()).resolves.toBeUndefined();
    expect(fake.calls).toEqual([]);
    expect(d.lines).toEqual([]);
  });
});

describe('the cancel requests', () => {
  it('a batch of no ids asks nothing; cancel-all picks the market route when given either id', async () => {
    const fake = restingClob({ cancelMarketOrders: { canceled: ['x'] }, cancelAll: { canceled: [] } });
    const { requests } = layer(fake);
    await expect(requests.cancelBetsBatch({ orderIds: ['', '  '] })).resolves.toEqual({
      success: true,
      canceled: [],
      not_canceled: {},
    });
    await requests.cancelAllBets({ assetId: YES });
    await requests.cancelAllBets({ conditionId: '0xc1' });
    await requests.cancelAllBets({});
    expect(fake.calls.map((c) => [c.method, ...c.args])).toEqual([
      ['cancelMarketOrders', { asset_id: YES }],
      ['cancelMarketOrders', { market: '0xc1' }],
      ['cancelAll'],
    ]);
  });

  it('a rate-limited cancel arms the cool-down and is rethrown', async () => {
    const fake = restingClob({ cancelOrder: Object.assign(new Error('Too Many Requests'), { status: 429 }) });
    const { requests, cooldown } = layer(fake);
    await expect(requests.cancelBet({ orderId: 'a' })).rejects.toThrow('Too Many Requests');
    expect(cooldown.status(Date.now()).active).toBe(true);
  });
});
