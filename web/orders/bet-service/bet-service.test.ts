import { describe, expect, it, vi } from 'vitest';

import { createCashOut } from '../../bets/cash-out';
import { fixtureCloseDeps, fixtureInventory } from '../../bets/close-fixtures';
import { createCloseLegs } from '../../bets/close-legs';
import { answerLostError } from '../status-codes';
import { CLOB_SETTINGS } from '../../session/frontdoor/endpoints';
import { V2_ORDERS_OFF_TEXT } from '../../session/frontdoor/protocol-v2';
import type { PlacedAnswer } from '../post-loop';
import { createBetServiceWindow, ERROR_NOTICE_OPTIONS, makeBetService, type BetServiceDeps } from './bet-service';
import type { MarketDefinitions } from './order-from-bet';
import { minimumSizeSentence, shareText } from './texts';
import { createHedgeState } from './hedge';
import { createHedgePlanner } from '../hedge-planner';
import { onPageStreamText } from '../../streams/stream-data-emitter';

const YES = '1001';
const NO = '1002';
const MARKET = {
  marketId: 'm-1',
  conditionId: '0xc1',
  runners: [
    {
      selectionId: 'r-1',
      backRoute: { tokenId: YES, routeType: 'yes_token' },
      layRoute: { tokenId: NO, routeType: 'no_token' },
      runnerInventory: { yesShares: 30, noShares: 0 },
    },
  ],
} as unknown as MarketDefinitions;

type Placed = Record<string, unknown>;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A bet service over a scripted request layer; every port recorded. */
function service(
  place: (request: Record<string, unknown>) => Promise<Placed> | Placed = (r) => ({
    orderId: 'o-1',
    status: 'live',
    _signedSize: Number(r.size),
  }),
  deps: Partial<BetServiceDeps> = {},
  shared = { window: createBetServiceWindow(() => 1_000), store: new Map<string, unknown>() },
) {
  const sent: Record<string, unknown>[] = [];
  const toast = { error: vi.fn(), info: vi.fn(), success: vi.fn() };
  const lines: Record<string, unknown>[] = [];
  const ports = {
    registry: { registerOrder: vi.fn() },
    watch: { watchPlacement: vi.fn(), clear: vi.fn() },
    pendingSells: { registerPendingSell: vi.fn() },
    market: { reportOrderReject: vi.fn(), emitSyntheticStream: vi.fn() },
    region: { noteGateway451: vi.fn(), noteRoundTrip: vi.fn() },
    countRejectCode: vi.fn(),
    requestResync: vi.fn(),
    recordHeldRead: vi.fn(),
    notifyV2Approval: vi.fn(() => false),
  };
  const bets = makeBetService(
    {
      apiCreds: { apiKey: 'k', secret: 's', passphrase: 'p' },
      walletAddress: '0xwallet',
      tradingAuth: { signerAddress: '0xsigner' },
      makeBetRequests: () =>
        ({
          placeBet: async (request: Record<string, unknown>) => {
            sent.push(request);
            return (await place(request)) as PlacedAnswer;
          },
          warmOrderPlacementCaches: async () => undefined,
        }) as never,
      toast,
      settings: {},
    },
    {
      now: () => 1_000,
      window: shared.window,
      intents: {
        setDisplayIntent: ({ orderId, displayIntent }) => shared.store.set(String(orderId), displayIntent),
        clearDisplayIntent: (id) => shared.store.delete(String(id)),
      },
      emitPageLine: (line) => lines.push(line),
      markOrderPrepStart: () => {},
      log: () => {},
      isV2Target: () => false,
      ...ports,
      ...deps,
    },
  );
  return { bets, sent, toast, lines, ports, shared };
}

const back = (side: string, stake: number, price: number, extra: Record<string, unknown> = {}) => ({
  marketId: 'm-1',
  selectionId: 'r-1',
  side,
  price,
  displayPrice: price,
  size: stake,
  displayStakeValue: stake,
  ...extra,
});

describe('from a click to an order', () => {
  it.each([
    ['back $10 at 0.40', back('back', 10, 0.4), { tokenId: YES, side: 'BUY', price: 0.4, size: 25 }],
    ['lay $10 at 0.40', back('lay', 10, 0.4), { tokenId: NO, side: 'BUY', price: 0.6, size: 16.6667 }],
    [
      'a direct SELL above 1',
      { tokenId: YES, side: 'SELL', price: 1.3, size: 6 },
      { tokenId: YES, side: 'SELL', price: 0.999, size: 6 },
    ],
    ['a direct "B" at 0', { tokenId: YES, side: 'B', price: 0, size: 6 }, { tokenId: YES, side: 'BUY', price: 0.001 }],
  ])('%s', async (_name, instructions, expected) => {
    // The runner holds 30 yes, so a lay would be a close: the close paths are left out here.
    const { bets, sent, toast } = service(undefined, { paths: {} });
    await bets.placeBet(instructions, MARKET);
    expect(toast.error).not.toHaveBeenCalled();
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ ...expected, orderType: 'GTC' });
  });

  it('tells the exchange the shares held when it sells a routed token', async () => {
    const { bets, sent } = service();
    await bets.placeBet({ tokenId: YES, side: 'SELL', price: 0.5, size: 6, selectionId: 'r-1' }, MARKET);
    expect(sent[0]).toMatchObject({ knownPositionShares: 30 });
  });

  it.each([
    ['no token', { side: 'BUY', price: 0.5, size: 6 }],
    ['no side', { tokenId: YES, price: 0.5, size: 6 }],
    ['no price', { tokenId: YES, side: 'BUY', size: 6 }],
    ['no size', { tokenId: YES, side: 'SELL', price: 0.5 }],
    ['a NaN size', { tokenId: YES, side: 'SELL', price: 0.5, size: NaN }],
  ])('%s: "Invalid order instructions", nothing sent', async (_name, instructions) => {
    const { bets, sent, toast } = service();
    await expect(bets.placeBet(instructions, MARKET)).resolves.toBeNull();
    expect(sent).toEqual([]);
    expect(toast.error).toHaveBeenCalledWith('Invalid order instructions', ERROR_NOTICE_OPTIONS);
  });

  it('refuses an order below the minimum with the money it takes, sending nothing', async () => {
    const { bets, sent, toast } = service();
    await bets.placeBet({ tokenId: YES, side: 'BUY', price: 0.5, size: 4 }, MARKET);
    await bets.placeBet({ tokenId: YES, side: 'BUY', price: 0.11, size: 4 }, MARKET);
    expect(sent).toEqual([]);
    expect(toast.error.mock.calls.map((c) => c[0])).toEqual([
      'Minimum order is $2.50 at this price',
      'Minimum order is $0.55 at this price',
    ]);
  });
});

describe('the minimum-size sentence and share counts', () => {
  it.each([
    [5, 0.5, undefined, 'Minimum order is $2.50 at this price'],
    // floating point holds 5 × 0.11 a hair above 0.55: still not a cent more
    [5, 0.11, undefined, 'Minimum order is $0.55 at this price'],
    [5, 0.57, undefined, 'Minimum order is $2.85 at this price'],
    [5, 0.555, undefined, 'Minimum order is $2.78 at this price'],
    [5, 0.5, 0.29, 'Minimum order is $1.45 at this price'],
    [5, 0, undefined, 'Minimum order size is 5 contracts'],
    [1, 0, undefined, 'Minimum order size is 1 contract'],
  ])('minimum %s at %s (typed %s)', (m, p, t, sentence) => {
    expect(minimumSizeSentence(m, p, t)).toBe(sentence);
  });

  it('never shows a cent more than the micro-unit amount for any cent price at 5 shares', () => {
    for (let cents = 1; cents <= 99; cents += 1) {
      const micro = 5n * BigInt(cents) * 10_000n;
      const expected = `$${(Number(micro) / 1e6).toFixed(2)}`;
      expect(minimumSizeSentence(5, cents / 100)).toBe(`Minimum order is ${expected} at this price`);
    }
  });

  it.each([
    [undefined, '0'],
    [0, '0'],
    [0.004567, '0.0046'],
    [12.3456, '12.35'],
    [12.5, '12.5'],
    [20, '20'],
  ])('%s shares read %s', (shares, expected) => {
    expect(shareText(shares)).toBe(expected);
  });
});

describe('after a placement', () => {
  it("hands its optimistic line to this window's intake through the page emitter", async () => {
    const heard: string[] = [];
    const off = onPageStreamText((text: string) => heard.push(text));
    try {
      const { bets, ports } = service(undefined, { emitPageLine: undefined });
      await bets.placeBet({ ...back('back', 10, 0.4), orderType: 'FOK' }, MARKET);
      expect(heard).toHaveLength(1);
      const line = JSON.parse(heard[0] as string) as Record<string, unknown>;
      expect(heard[0]?.endsWith('\r\n')).toBe(true);
      expect(line).toMatchObject({ _channel: 'user', event_type: 'order', id: 'o-1' });
      expect(ports.market.emitSyntheticStream).toHaveBeenCalledWith(line);
    } finally {
      off();
    }
  });

  it('shows an instant full fill as matched at once: an update line with nothing remaining', async () => {
    const { bets, lines, ports } = service(() => ({
      orderId: 'o-9',
      status: 'matched',
      takingAmount: '25',
      _signedSize: 25,
    }));
    await bets.placeBet({ ...back('back', 10, 0.4), orderType: 'FOK' }, MARKET);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatchObject({
      type: 'UPDATE',
      id: 'o-9',
      asset_id: YES,
      size_matched: '25',
      size_remaining: '0',
      status: 'matched',
    });
    expect(ports.market.emitSyntheticStream).toHaveBeenCalledWith(lines[0]);
    expect(ports.region.noteRoundTrip).toHaveBeenCalledWith('order');
    expect(ports.watch.watchPlacement).toHaveBeenCalledWith(
      expect.objectContaining({ orderId: 'o-9', expectedInstantFill: true }),
    );
  });

  it('shows a resting order as live with its partial fill, and a delayed one as delayed', async () => {
    const answers: Placed[] = [
      { orderId: 'o-1', status: 'live', takingAmount: '5', _signedSize: 25 },
      { orderId: 'o-2', status: 'delayed', _signedSize: 25 },
    ];
    const { bets, lines, ports } = service(() => answers.shift()!);
    await bets.placeBet(back('back', 10, 0.4), MARKET);
    await bets.placeBet(back('back', 10, 0.4), MARKET);
    expect(lines.map((l) => [l.type, l.status, l.size_matched, l.size_remaining])).toEqual([
      ['PLACEMENT', 'live', '5', '20'],
      ['PLACEMENT', 'delayed', '0', '25'],
    ]);
    expect(ports.watch.watchPlacement.mock.calls.map((c) => c[0].expectedInstantFill)).toEqual([true, false]);
    expect(ports.registry.registerOrder).toHaveBeenCalledWith(
      expect.objectContaining({ orderId: 'o-1', tokenId: YES, side: 'BUY', size: 25, price: 0.4 }),
    );
  });

  it('scales the intent of a sell signed smaller, keeps it pending as a sell, and says what was sold', async () => {
    const { bets, ports, toast } = service(() => ({
      orderId: 'o-3',
      status: 'live',
      _signedSize: 12.34,
      _settledOnly: { shares: 12.34, requested: 20 },
    }));
    const intent = { displayMarketId: 'm-1', displayRunnerId: 'r-1', displaySide: 'lay', displayStakeValue: 20 };
    await bets.placeBet({ tokenId: YES, side: 'SELL', price: 0.5, size: 20, displayIntent: intent }, MARKET);
    const registered = ports.registry.registerOrder.mock.calls[0]![0];
    expect(registered.displayIntent.displayStakeValue).toBeCloseTo(12.34, 6);
    expect(ports.pendingSells.registerPendingSell).toHaveBeenCalledWith(
      expect.objectContaining({ orderId: 'o-3', tokenId: YES, remaining: 12.34 }),
    );
    expect(toast.info).toHaveBeenCalledWith('Selling 12.34 — retry shortly for the rest');
  });

  it('floors the size to cents when the answer gives no signed size', async () => {
    const { bets, ports } = service(() => ({ orderId: 'o-4', status: 'live' }));
    await bets.placeBet({ tokenId: YES, side: 'BUY', price: 0.55, size: 10.126 }, MARKET);
    expect(ports.registry.registerOrder.mock.calls[0]![0].size).toBe(10.12);
  });

  /** Two quick backs of $10 and $12 on one token, both still waiting for their answers. */
  async function twoPending() {
    const first = deferred<Placed>();
    const second = deferred<Placed>();
    const queue = [first, second];
    const { bets, shared } = service(() => queue.shift()!.promise);
    const one = bets.placeBet(back('back', 10, 0.4), MARKET);
    const two = bets.placeBet(back('back', 12, 0.4), MARKET);
    await vi.waitFor(() => expect(queue).toHaveLength(0));
    return { first, second, one, two, store: shared.store, key: `pending:${YES}:BUY` };
  }

  it('keeps the newer pending intent when the older of two quick orders on one token finishes first', async () => {
    const { first, second, one, two, store, key } = await twoPending();
    expect(store.get(key)).toMatchObject({ displayStakeValue: 12 });

    first.resolve({ orderId: 'o-1', status: 'live', _signedSize: 25 });
    await one;
    expect(store.get(key)).toMatchObject({ displayStakeValue: 12 });
    second.reject(new Error('Not placed — try again in a moment'));
    await two;
    expect(store.has(key)).toBe(false);
    expect(store.get('o-1')).toMatchObject({ displayStakeValue: 10 });
  });

  it('rewrites the older intent when the newest of two pending orders fails first', async () => {
    const { first, second, one, two, store, key } = await twoPending();
    second.reject(new Error('boom'));
    await two;
    expect(store.get(key)).toMatchObject({ displayStakeValue: 10 });
    first.resolve({ orderId: 'o-1', status: 'live', _signedSize: 25 });
    await one;
    expect(store.has(key)).toBe(false);
  });

  it('clears the pending intent of a late answer after the service was rebuilt', async () => {
    const late = deferred<Placed>();
    const old = service(() => late.promise);
    const pending = old.bets.placeBet(back('back', 10, 0.4), MARKET);
    await vi.waitFor(() => expect(old.shared.store.size).toBe(1));
    service(undefined, {}, old.shared);
    late.resolve({ orderId: 'o-7', status: 'live', _signedSize: 25 });
    await pending;
    expect([...old.shared.store.keys()]).toEqual(['o-7']);
  });

  it('goes on when a notice, a port or the sound fails, and still answers', async () => {
    const { bets, toast, ports } = service(
      () => ({ orderId: 'o-5', status: 'live', _signedSize: 6, _settledOnly: { shares: 6, requested: 6 } }),
      {
        registry: {
          registerOrder: () => {
            throw new Error('storage full');
          },
        },
      },
    );
    toast.info.mockImplementation(() => {
      throw new Error('no toasts');
    });
    await expect(bets.placeBet({ tokenId: YES, side: 'SELL', price: 0.5, size: 6 }, MARKET)).resolves.toMatchObject({
      orderId: 'o-5',
    });
    expect(ports.watch.watchPlacement).toHaveBeenCalled();
  });
});

const v2Refusal = `not enough balance / allowance is not enough: spender: ${CLOB_SETTINGS.V2_EXCHANGE_ADDRESS || '0x00'}`;

describe('the error report', () => {
  it('notes a region refusal from the gateway and shows its table text', async () => {
    const failure = Object.assign(new Error('This service is not available in your region.'), {
      status: 451,
      code: 'geo_restricted',
    });
    const { bets, toast, ports } = service(() => Promise.reject(failure));
    await expect(bets.placeBet(back('back', 10, 0.4), MARKET)).resolves.toBeNull();
    expect(ports.countRejectCode).toHaveBeenCalledWith('GATEWAY_REGION_BLOCKED');
    expect(ports.region.noteGateway451).toHaveBeenCalledWith(
      expect.objectContaining({ code: 'geo_restricted', source: 'order' }),
    );
    expect(ports.market.reportOrderReject).toHaveBeenCalledWith(failure, 'GATEWAY_REGION_BLOCKED');
    expect(toast.error).toHaveBeenCalledTimes(1);
    expect(toast.error).toHaveBeenCalledWith('Blocked in your region — sign out and back in', ERROR_NOTICE_OPTIONS);
  });

  it('reconciles a sell the pre-check refused on the exchange balance', async () => {
    const reconcileVeto = vi.fn();
    const shared = { window: createBetServiceWindow(() => 1_000), store: new Map<string, unknown>() };
    shared.window.incidents.reconcileVeto = reconcileVeto;
    const veto = { tokenId: YES, requestedSize: 8, balanceShares: 0, balanceUnambiguous: true };
    const failure = Object.assign(new Error('Not enough shares to sell'), { pmClobAuthorityVeto: veto });
    const { bets, toast } = service(() => Promise.reject(failure), {}, shared);
    await bets.placeBet({ tokenId: YES, side: 'SELL', price: 0.5, size: 8 }, MARKET);
    expect(reconcileVeto).toHaveBeenCalledWith(veto);
    expect(toast.error).toHaveBeenCalledWith('Not enough shares to sell', ERROR_NOTICE_OPTIONS);
  });

  it('tells the free balance of a committed-balance refusal and asks for a re-read', async () => {
    const message =
      'not enough balance: the balance is not enough -> balance: 10000000, order amount: 5000000, sum of active orders: 6000000, sum of matched orders: 0';
    const { bets, toast, ports } = service(() => Promise.reject(new Error(message)));
    await bets.placeBet(back('back', 5, 0.5), MARKET);
    expect(ports.requestResync).toHaveBeenCalledWith(
      expect.objectContaining({ marketId: 'm-1', tokenId: YES, reason: 'committed' }),
    );
    expect(toast.error).toHaveBeenCalledWith('Only $4.00 free — cancel an order or size down', ERROR_NOTICE_OPTIONS);
  });

  it('records the exchange balance of a refused sell', async () => {
    const message = 'not enough balance: the balance is not enough -> balance: 12000000, order amount: 20000000';
    const { bets, ports } = service(() => Promise.reject(new Error(message)));
    await bets.placeBet({ tokenId: YES, side: 'SELL', price: 0.5, size: 20, selectionId: 'r-1' }, MARKET);
    expect(ports.recordHeldRead).toHaveBeenCalledWith(YES, 12, 'reject');
    expect(ports.requestResync).toHaveBeenCalledWith(expect.objectContaining({ reason: 'q9z1' }));
  });

  it.each([
    ['with a keeper listening, only the approval notice', true, 0],
    ['without a keeper, the plain notice', false, 1],
  ])('a missing V2 approval: %s', async (_name, heard, notices) => {
    const { bets, toast, ports } = service(() => Promise.reject(new Error(v2Refusal)), {
      notifyV2Approval: vi.fn(() => heard),
    });
    await bets.placeBet(back('back', 10, 0.4), MARKET);
    expect(ports.countRejectCode).toHaveBeenCalledWith('PROTOCOL_V2_APPROVAL_MISSING');
    expect(toast.error).toHaveBeenCalledTimes(notices);
  });

  it('answers a lost answer as unconfirmed and says so once', async () => {
    const { bets, toast } = service(() => Promise.reject(answerLostError(new Error('status code 524'))));
    await expect(bets.placeBet(back('back', 10, 0.4), MARKET)).resolves.toEqual({
      error: 'Order not confirmed — check your open orders',
      unconfirmed: true,
    });
    expect(toast.error.mock.calls).toEqual([['Order not confirmed — check your open orders', ERROR_NOTICE_OPTIONS]]);
  });

  it('falls back to "check My Bets" for a failure with no text', async () => {
    const { bets, toast } = service(() => Promise.reject({}));
    await expect(bets.placeBet(back('back', 10, 0.4), MARKET)).resolves.toBeNull();
    expect(toast.error).toHaveBeenCalledWith('Not confirmed — check My Bets before retrying', ERROR_NOTICE_OPTIONS);
  });

  it('never rejects, even when the request layer throws before it answers', async () => {
    const { bets, toast } = service(() => {
      throw new TypeError('broken');
    });
    await expect(bets.placeBet(back('back', 10, 0.4), MARKET)).resolves.toBeNull();
    expect(toast.error).toHaveBeenCalledTimes(1);
  });
});

describe('the V2 refusal', () => {
  it('stops the order with the V2 text when the build trades no V2, sending nothing', async () => {
    const { bets, sent, toast } = service(undefined, { isV2Target: () => true, v2OrdersOff: () => true });
    await expect(bets.placeBet(back('back', 10, 0.4), MARKET)).resolves.toBeNull();
    expect(sent).toEqual([]);
    expect(toast.error).toHaveBeenCalledWith(V2_ORDERS_OFF_TEXT, ERROR_NOTICE_OPTIONS);
  });

  it('registers the target V2 tokens before the order goes, on every path', async () => {
    const registered: unknown[] = [];
    const smartClose = vi.fn(() => undefined);
    const { bets, sent } = service(undefined, {
      isV2Target: () => true,
      v2OrdersOff: () => false,
      registerV2Tokens: (target) => registered.push(target),
      paths: { smartClose },
    });
    await bets.placeBet(back('back', 10, 0.4), MARKET);
    expect(registered).toEqual([expect.objectContaining({ conditionIds: ['0xc1'] })]);
    expect(smartClose).toHaveBeenCalled();
    expect(sent).toHaveLength(1);
  });
});

describe('a cash-out through the bet service', () => {
  it('sells the held shares of the runner, telling the exchange what is held', async () => {
    const { bets, sent } = service();
    const { executeCashOut } = createCashOut({ closeLegs: createCloseLegs(fixtureCloseDeps({}, vi.fn())) });
    const runner = {
      selectionId: 'r-1',
      backRoute: { tokenId: YES, routeType: 'yes_token' },
      layRoute: { tokenId: NO, routeType: 'no_token' },
      runnerInventory: fixtureInventory(10),
      activeOrders: { unmatched: [] },
      best: { back: 0.5, lay: 0.52 },
    };
    const results = await executeCashOut({
      currentMarket: { marketId: 'm-1', runners: [runner] },
      trades: { 'r-1': { trade: { side: 'LAY', size: 10, price: 0.5 } } },
      betService: bets,
    });
    expect(results).toEqual([{ status: 'fulfilled', value: expect.objectContaining({ orderId: 'o-1' }) }]);
    expect(sent).toEqual([
      expect.objectContaining({ tokenId: YES, side: 'SELL', size: 10, knownPositionShares: 10, orderType: 'GTC' }),
    ]);
  });
});

describe('hedges through the bet service', () => {
  const held = {
    selectionId: 'r-1',
    tickSize: 0.01,
    backRoute: { tokenId: YES, routeType: 'yes_token' },
    layRoute: { tokenId: NO, routeType: 'no_token' },
    runnerInventory: { yesShares: 12, noShares: 2, canCashout: true },
  };
  const hedgePorts = (): Partial<BetServiceDeps> => ({
    hedge: {
      state: createHedgeState({ now: () => 1_000 }),
      planner: createHedgePlanner({
        readHeldBalance: () => ({ state: 'none', shares: null, freshFlat: false }),
        requestHeldRefresh: () => {},
        overlayShares: () => 0,
        committedSells: () => ({ committed: 0, orders: [] }),
        isCancelled: () => false,
      }),
      smartClose: () => null,
    },
  });

  it('places the flatten plan of a hedge click as one SELL of the free shares', async () => {
    const { bets, sent } = service(undefined, hedgePorts());
    const answer = await bets.placeHedge({
      displayPrice: 0.4,
      readState: () => ({ runnerData: held as never, marketData: { marketId: 'm-1' } }),
    });
    expect(answer).toMatchObject({ orderId: 'o-1' });
    expect(sent).toEqual([expect.objectContaining({ tokenId: YES, side: 'SELL', price: 0.4, size: 10 })]);
  });

  it('takes a click marked as typed through the typed-stake path: a lay of $4 of yes buys no worth 6.00', async () => {
    const { bets, sent } = service(undefined, hedgePorts());
    await bets.placeBet(
      back('lay', 7, 0.4, { runnerData: held, rawStakeValue: 4, asTyped: true }),
      MARKET as MarketDefinitions,
    );
    expect(sent).toEqual([expect.objectContaining({ tokenId: NO, side: 'BUY', price: 0.6, size: 10 })]);
  });
});
