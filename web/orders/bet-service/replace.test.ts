import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCancelLatches } from '../../session/frontdoor/cancel-latches';
import { cancelMarksOver } from '../cancel-marks';
import { layer, restingClob } from '../test-support/order-layer';
import type { FakeClob } from '../test-support/fake-clob';
import { createBetServiceWindow, makeBetService } from './bet-service';
import type { MarketDefinitions } from './order-from-bet';
import { replacementInstructions } from './replace';

const YES = '7001';
const NO = '7002';
type Bag = Record<string, unknown>;

const RUNNER = {
  selectionId: 'r-1',
  backRoute: { tokenId: YES, routeType: 'yes_token' },
  layRoute: { tokenId: NO, routeType: 'no_token' },
};
const MARKET = { marketId: 'm-1', conditionId: '0xc1', negRisk: false, runners: [RUNNER] } as MarketDefinitions;
const intent = (side: 'back' | 'lay', price: number, stake?: number) => ({
  displayMarketId: 'm-1',
  displayRunnerId: 'r-1',
  displaySide: side,
  displayPrice: price,
  ...(stake !== undefined ? { displayStakeValue: stake } : {}),
});

/** A resting BUY of $10 at 0.50 on the back route: 20 shares. */
const buy = (extra: Bag = {}): Bag => ({
  orderId: 'old',
  marketId: 'm-1',
  tokenId: YES,
  side: 'BUY',
  price: 0.5,
  size: 20,
  sizeMatched: 0,
  _displayIntent: intent('back', 0.5, 10),
  ...extra,
});

describe('the instructions of a move', () => {
  it.each([
    { name: 'a $10 BUY from 0.50 to 0.40 buys 25 shares', bet: buy(), to: 0.4, want: { side: 'BUY', size: 25 } },
    {
      name: 'a partly matched BUY moves the stake of its unmatched part (8 of 20 matched: 15 shares)',
      bet: buy({ sizeMatched: 8, sizeRemaining: 12 }),
      to: 0.4,
      want: { size: 15 },
    },
    {
      name: 'a REST order reads shares from its raw fields, not its dollar sizes',
      bet: buy({ size: 10, sizeMatched: 4, rawSize: 20, rawSizeMatched: 8 }),
      to: 0.4,
      want: { size: 15 },
    },
    {
      name: 'a SELL of 12 keeps its 12 shares',
      bet: { ...buy(), side: 'SELL', size: 12, _displayIntent: intent('back', 0.55) },
      to: 0.6,
      want: { side: 'SELL', size: 12, newPrice: 0.6, tokenId: YES },
    },
    {
      name: 'a lay on the no-token route is priced as the complement',
      bet: buy({ tokenId: NO, _displayIntent: intent('lay', 0.6, 4), size: 10 }),
      to: 0.7,
      want: { tokenId: NO, newPrice: 0.3 },
    },
    {
      name: 'the new display price is snapped to the display grid',
      bet: buy(),
      to: 0.4049,
      want: { displayIntent: expect.objectContaining({ displayPrice: 0.4 }), newPrice: 0.4 },
    },
    {
      name: 'without a route the token and remaining shares are kept, the price clamped',
      bet: { orderId: 'old', tokenId: YES, side: 'BUY', size: 20, sizeMatched: 5, price: 0.5 },
      to: 1.2,
      want: { tokenId: YES, newPrice: 0.999, size: 15, displayIntent: null },
    },
  ])('$name', ({ bet, to, want }) => {
    expect(replacementInstructions({ bets: [bet], newPrice: to }, MARKET)).toMatchObject(want);
  });

  it.each([
    ['no order id', { bets: [buy({ orderId: undefined })], newPrice: 0.4 }],
    ['no new price', { bets: [buy()] }],
    ['nothing left to move', { bets: [{ ...buy(), side: 'SELL', size: 0 }], newPrice: 0.4 }],
  ])('%s: no instructions', (_name, params) => {
    expect(replacementInstructions(params, MARKET)).toBeNull();
  });
});

function desk(fake: FakeClob) {
  const { requests, cooldown } = layer(fake);
  const latches = createCancelLatches();
  const toast = { error: vi.fn(), info: vi.fn(), success: vi.fn() };
  const lines: Bag[] = [];
  const registered: Bag[] = [];
  const intents = new Map<string, unknown>();
  const bets = makeBetService(
    { tradingAuth: { signerAddress: '0xsigner' }, makeBetRequests: () => requests, toast, settings: {} },
    {
      window: createBetServiceWindow(),
      marks: cancelMarksOver(latches),
      intents: {
        setDisplayIntent: ({ orderId, displayIntent }) => void intents.set(String(orderId), displayIntent),
        clearDisplayIntent: () => {},
      },
      registry: {
        registerOrder: (entry) => void registered.push(entry),
        lookupOrder: (id) => (id === 'old' ? { orderId: 'old', side: 'BUY', tokenId: YES, conditionId: '0xc1' } : null),
      },
      watch: { watchPlacement: vi.fn(), clear: vi.fn() },
      emitPageLine: (line) => lines.push(line),
      market: { reportOrderReject: vi.fn(), emitSyntheticStream: vi.fn() },
      region: { noteGateway451: vi.fn(), noteRoundTrip: vi.fn() },
      countRejectCode: () => {},
      log: () => {},
      isV2Target: () => false,
    },
  );
  return { bets, toast, lines, registered, intents, latches, cooldown };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('moving an order', () => {
  it('cancels, places 25 at 0.40, and moves the intent, registry entry and lines to the new id', async () => {
    const fake = restingClob({ cancelOrder: { canceled: ['old'], not_canceled: {} } });
    const d = desk(fake);
    const answer = await d.bets.replaceBet({ bets: [buy()], newPrice: 0.4 }, MARKET);

    expect(fake.sent('cancelOrder').map((c) => c.args[0])).toEqual([{ orderID: 'old' }]);
    expect(fake.sent('createAndPostOrder').map((c) => c.args[0])).toEqual([
      expect.objectContaining({ tokenID: YES, side: 'BUY', price: 0.4, size: 25 }),
    ]);
    const newId = String((answer as Bag).orderId);
    expect(d.toast.success).toHaveBeenCalledWith('Order moved to new price');
    expect(d.latches.isCancelConfirmed('old')).toBe(true);
    expect(d.intents.get(newId)).toMatchObject({ displaySide: 'back', displayPrice: 0.4, displayStakeValue: 10 });
    expect(d.registered).toEqual([
      expect.objectContaining({ orderId: newId, conditionId: '0xc1', price: 0.4, size: 25, tokenId: YES }),
    ]);
    expect(d.lines.map((l) => [l.type, l.id, l.price, (l._displayIntent as Bag)?.displayPrice])).toEqual([
      ['CANCELLATION', 'old', '0.5', 0.5],
      ['PLACEMENT', newId, '0.4', 0.4],
    ]);
  });

  it('a refused new placement: the old order shows cancelled and the user is told to place it again', async () => {
    const fake = restingClob({
      cancelOrder: { canceled: ['old'] },
      createAndPostOrder: { error: 'not enough balance / allowance', status: 400 },
    });
    const d = desk(fake);
    await expect(d.bets.replaceBet({ bets: [buy()], newPrice: 0.4 }, MARKET)).resolves.toBeNull();
    expect(d.toast.error).toHaveBeenCalledWith('Order cancelled, not moved — place it again', expect.anything());
    expect(d.toast.error).toHaveBeenCalledTimes(1);
    expect(d.lines.map((l) => [l.type, l.id])).toEqual([['CANCELLATION', 'old']]);
    expect(d.latches.isCancelConfirmed('old')).toBe(true);
  });

  it('a refused cancel places nothing and says the order was not moved', async () => {
    const fake = restingClob({ cancelOrder: { canceled: [], not_canceled: { old: 'order is being matched' } } });
    const d = desk(fake);
    await expect(d.bets.replaceBet({ bets: [buy()], newPrice: 0.4 }, MARKET)).resolves.toBeNull();
    expect(fake.sent('createAndPostOrder')).toEqual([]);
    expect(d.toast.error).toHaveBeenCalledWith("Couldn't cancel — order not moved", expect.anything());
    expect(d.lines).toEqual([]);
  });

  it('in the rate-limit cool-down a BUY is not moved at all, a SELL is', async () => {
    const fake = restingClob({ cancelOrder: (q: unknown) => ({ canceled: [(q as Bag).orderID] }) });
    const d = desk(fake);
    d.cooldown.arm(Object.assign(new Error('Too Many Requests'), { status: 429 }));
    await d.bets.replaceBet({ bets: [buy()], newPrice: 0.4 }, MARKET);
    expect(fake.sent('cancelOrder')).toEqual([]);
    expect(d.toast.error).toHaveBeenCalledTimes(1);

    const sell = { ...buy(), side: 'SELL', size: 12, _displayIntent: intent('back', 0.55) };
    await d.bets.replaceBet({ bets: [sell], newPrice: 0.6 }, MARKET);
    expect(fake.sent('createAndPostOrder').map((c) => (c.args[0] as Bag).side)).toEqual(['SELL']);
  });

  it('a move it cannot build says so and sends nothing', async () => {
    const fake = restingClob();
    const d = desk(fake);
    await d.bets.replaceBet({ bets: [buy({ orderId: undefined })], newPrice: 0.4 }, MARKET);
    expect(d.toast.error).toHaveBeenCalledWith('Invalid replacement instructions', expect.anything());
    expect(fake.calls).toEqual([]);
  });
});
