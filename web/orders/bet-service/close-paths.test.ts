import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fixtureInventory } from '../../bets/close-fixtures';
import type { CloseRunner } from '../../bets/close-legs';
import { createCommittedSells } from '../../bets/committed-sells';
import { createPendingSellRegistry } from '../../bets/pending-sells';
import { createSmartClose } from '../../bets/smart-close';
import type { Shares } from '../../money/units';
import { createCancelLatches } from '../../session/frontdoor/cancel-latches';
import { cancelMarksOver } from '../cancel-marks';
import { createBetServiceWindow, makeBetService } from './bet-service';
import {
  ALREADY_CLOSING_TEXT,
  CANCEL_NOT_THROUGH_TEXT,
  CASH_OUT_IN_PROGRESS_TEXT,
  CASH_OUT_PLACED_TEXT,
  CLOSE_REJECTED_TEXT,
  CLOSE_SETTLING_TEXT,
  HEDGE_FAILED_TEXT,
  NOTHING_TO_CLOSE_TEXT,
  PARTLY_CLOSED_TEXT,
  UNPROTECTED_TEXT,
  hedgedPlaceAgainText,
  notPutBackText,
} from './close-paths';

const YES = '1001';
const NO = '1002';
type Bag = Record<string, unknown>;

/** A resting close as the runner lists it: shares in the raw fields. */
const close = (orderId: string, shares: number, price: number, placedDate: number): Bag => ({
  orderId,
  tokenId: YES,
  side: 'SELL',
  rawSide: 'SELL',
  rawPrice: price,
  rawSize: shares,
  sizeRemaining: shares,
  placedDate,
});

type Placement = (request: Bag, n: number) => Bag | Promise<Bag>;

/** The exchange fills the whole order at once. */
const fills: Placement = (r, n) => ({
  orderId: `o-${n}`,
  status: 'matched',
  _signedSize: r.size,
  _postedSize: r.size,
  makingAmount: String(r.size),
});
/** The exchange rests the order, nothing matched. */
const rests: Placement = (r, n) => ({ orderId: `o-${n}`, status: 'live', _signedSize: r.size, makingAmount: '0' });
const refused = () => {
  throw new Error('not enough balance / allowance');
};
/** What the plain placement shows for that refusal, beside any close-path notice. */
const REFUSED_NOTICE = 'Approval syncing — retry in a few seconds';

interface Setup {
  yes?: number;
  resting?: Bag[];
  /** Shares the exchange confirms for the yes token, when it says. */
  exchange?: number;
  setting?: boolean;
  place?: Placement;
  /** The exchange's answer to a cancel; it may change what the exchange confirms as held. */
  cancel?: (
    ids: string[],
    exchange: { shares?: number },
  ) => { canceled: string[]; not_canceled: Record<string, string> } | Promise<never>;
  getOrder?: (id: string) => unknown;
}

/**
 * The bet service over a fake request layer and the real close planner,
 * committed sells, pending sells and cancel marks of one window, on a runner
 * that holds `yes` shares with `resting` closes. Every request is recorded.
 */
function desk(setup: Setup = {}) {
  const { yes = 30, resting = [], setting = false } = setup;
  const place = setup.place ?? fills;
  const held: { shares?: number } = { shares: setup.exchange };
  const answerCancel = (ids: string[]) =>
    (setup.cancel ?? ((all: string[]) => ({ canceled: all, not_canceled: {} as Record<string, string> })))(ids, held);
  const latches = createCancelLatches({ now: () => Date.now() });
  const marks = cancelMarksOver(latches);
  const sells = createPendingSellRegistry({ now: () => Date.now() });
  const committed = createCommittedSells({ pendingSells: sells, isOwnCancelled: marks.isOwnCancelled });
  const refresh = vi.fn();
  const smart = createSmartClose({
    committed,
    balance: {
      clampToHeld: (token, amount) =>
        (token === YES && held.shares !== undefined ? Math.min(amount ?? 0, held.shares) : (amount ?? 0)) as Shares,
      requestHeldRefresh: refresh,
    },
    now: () => Date.now(),
  });
  const runner: CloseRunner = {
    selectionId: 'r-1',
    backRoute: { tokenId: YES, routeType: 'yes_token' },
    layRoute: { tokenId: NO, routeType: 'no_token' },
    runnerInventory: fixtureInventory(yes),
    activeOrders: { unmatched: resting as never },
    best: { back: 0.5, lay: 0.51 },
  };
  const market = { marketId: 'm-1', conditionId: '0xc1', runners: [runner] };
  const sent: Bag[] = [];
  const cancels: string[][] = [];
  const requests = {
    placeBet: async (request: Bag) => {
      sent.push(request);
      return place(request, sent.length);
    },
    cancelBet: async ({ orderId }: { orderId: string }) => {
      cancels.push([orderId]);
      const answer = await answerCancel([orderId]);
      return answer.canceled.includes(orderId)
        ? { success: true, orderId }
        : { success: false, orderId, reason: answer.not_canceled[orderId] };
    },
    cancelBetsBatch: async ({ orderIds }: { orderIds: string[] }) => {
      cancels.push(orderIds);
      return answerCancel(orderIds);
    },
    getOrder: async ({ orderId }: { orderId: string }) => setup.getOrder?.(orderId),
    warmOrderPlacementCaches: async () => undefined,
  };
  const toast = { error: vi.fn(), info: vi.fn(), success: vi.fn() };
  const bets = makeBetService(
    {
      makeBetRequests: () => requests as never,
      toast,
      settings: { global: { cancelUnmatchedOnTrade: setting } },
    },
    {
      now: () => Date.now(),
      window: createBetServiceWindow(() => Date.now()),
      marks,
      pendingSells: sells,
      closePlanner: { ...smart, reservingSellOrders: committed.reservingSellOrders },
      requestHeldRefresh: refresh,
      intents: { setDisplayIntent: () => {}, clearDisplayIntent: () => {} },
      registry: { registerOrder: () => {} },
      watch: { watchPlacement: () => {}, clear: () => {} },
      market: { reportOrderReject: () => null, emitSyntheticStream: () => undefined },
      emitPageLine: () => {},
      region: { noteGateway451: () => {}, noteRoundTrip: () => {} },
      countRejectCode: () => {},
      requestResync: () => {},
      recordHeldRead: () => {},
      markOrderPrepStart: () => {},
      isV2Target: () => false,
      log: () => {},
    },
  );
  /** A click on the runner at display price 0.50: a stake of s dollars is worth 2s shares. */
  const click = (side: 'back' | 'lay', shares: number, extra: Bag = {}) =>
    bets.placeBet(
      {
        marketId: 'm-1',
        selectionId: 'r-1',
        side,
        price: 0.5,
        displayPrice: 0.5,
        size: shares / 2,
        displayStakeValue: shares / 2,
        ...extra,
      },
      market,
    );
  const orders = () => sent.map((r) => [r.side, r.tokenId, r.size, r.price]);
  const notices = () => [
    ...toast.info.mock.calls.map(([t]) => ['info', t]),
    ...toast.error.mock.calls.map(([t]) => ['error', t]),
  ];
  return { bets, click, sent, orders, cancels, toast, notices, refresh, latches, market };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('a click opposite a holding', () => {
  it('sells 20 of 30 held yes for a lay worth 20, buying no no; a second click in the next 1.2 s sends nothing', async () => {
    const d = desk();
    const answer = await d.click('lay', 20);
    expect(answer).toMatchObject({ _closeFullyFilled: true });
    expect(d.orders()).toEqual([['SELL', YES, 20, 0.5]]);

    vi.advanceTimersByTime(1_100);
    await expect(d.click('lay', 20)).resolves.toBeNull();
    expect(d.notices()).toEqual([['info', CLOSE_SETTLING_TEXT]]);
    expect(d.sent).toHaveLength(1);

    vi.advanceTimersByTime(100);
    await d.click('lay', 20);
    expect(d.orders()).toEqual([
      ['SELL', YES, 20, 0.5],
      ['SELL', YES, 20, 0.5],
    ]);
  });

  it('does not block the next click when the close rests: its shares are reserved and the next one sells the rest', async () => {
    const d = desk({ place: rests });
    expect(await d.click('lay', 20)).not.toHaveProperty('_closeFullyFilled');
    await d.click('lay', 20);
    expect(d.notices()).toEqual([]);
    expect(d.orders()).toEqual([
      ['SELL', YES, 20, 0.5],
      ['SELL', YES, 10, 0.5],
    ]);
  });

  it('refuses a double click while the first close is still on its way', async () => {
    let release!: () => void;
    const d = desk({
      place: (r, n) => new Promise((resolve) => (release = () => resolve(fills(r, n) as Bag))),
    });
    const first = d.click('lay', 20);
    await vi.waitFor(() => expect(d.sent).toHaveLength(1));
    await expect(d.click('lay', 20)).resolves.toBeNull();
    expect(d.notices()).toEqual([['info', CASH_OUT_IN_PROGRESS_TEXT]]);
    release();
    await first;
    expect(d.sent).toHaveLength(1);
  });

  it.each([
    ['a cash-out partly filled', rests, [PARTLY_CLOSED_TEXT]],
    ['a cash-out refused', refused, []],
  ])('%s: the notices, and the next cash-out may go at once', async (_name, place, infos) => {
    const d = desk({ place });
    await d.click('lay', 60, { _cashout: true });
    expect(d.orders()).toEqual([['SELL', YES, 30, 0.5]]);
    expect(d.toast.info.mock.calls.map(([t]) => t)).toEqual(infos);
    await d.click('lay', 60, { _cashout: true });
    expect(d.sent).toHaveLength(2);
  });
});

describe('cash-out', () => {
  it('cancels a resting close of the whole position and sells it; a second cash-out within 8 s sends nothing', async () => {
    const d = desk({ resting: [close('c-1', 30, 0.7, 1)] });
    const answer = await d.click('lay', 60, { _cashout: true });
    expect(d.cancels).toEqual([['c-1']]);
    expect(d.orders()).toEqual([['SELL', YES, 30, 0.5]]);
    expect(answer).toMatchObject({ _closeFullyFilled: true });

    vi.advanceTimersByTime(7_900);
    await expect(d.click('lay', 60, { _cashout: true })).resolves.toBeNull();
    expect(d.notices()).toEqual([['info', CASH_OUT_PLACED_TEXT]]);
    expect(d.sent).toHaveLength(1);
    expect(d.cancels).toHaveLength(1);
  });

  it.each([
    {
      name: 'nothing held',
      yes: 0,
      cancel: undefined,
      place: fills,
      cancels: [],
      orders: [],
      notice: ['info', NOTHING_TO_CLOSE_TEXT],
    },
    {
      name: 'a cancel with no outcome',
      cancel: () => Promise.reject(new Error('socket hang up')),
      place: fills,
      cancels: [['c-1']],
      orders: [],
      notice: ['info', CANCEL_NOT_THROUGH_TEXT],
    },
    {
      name: 'a cancel refused: the close still holds the shares',
      cancel: (ids: string[]) => ({ canceled: [], not_canceled: { [ids[0]!]: 'insufficient permissions' } }),
      place: fills,
      cancels: [['c-1']],
      orders: [],
      notice: ['info', ALREADY_CLOSING_TEXT],
    },
    {
      name: 'the sale refused',
      cancel: undefined,
      place: refused,
      cancels: [['c-1']],
      orders: [['SELL', YES, 30, 0.5]],
      notice: ['error', CLOSE_REJECTED_TEXT],
    },
  ])('$name', async ({ yes, cancel, place, cancels, orders, notice }) => {
    const d = desk({ yes, cancel, place, resting: yes === 0 ? [] : [close('c-1', 30, 0.7, 1)] });
    await expect(d.click('lay', 60, { _cashout: true })).resolves.toBeNull();
    expect(d.cancels).toEqual(cancels);
    expect(d.orders()).toEqual(orders);
    expect(d.notices()).toContainEqual(notice);
  });

  it('after a refused sale the next cash-out is not held back', async () => {
    let n = 0;
    const d = desk({
      resting: [close('c-1', 30, 0.7, 1)],
      place: (r, i) => (++n === 1 ? refused() : fills(r, i)),
    });
    await d.click('lay', 60, { _cashout: true });
    await d.click('lay', 60, { _cashout: true });
    expect(d.orders()).toEqual([
      ['SELL', YES, 30, 0.5],
      ['SELL', YES, 30, 0.5],
    ]);
  });
});

describe('the hedge through reserved closes', () => {
  // 30 held, 25 reserved by a newer close of 10 at 0.70 and an older one of 15 at 0.65: 5 free.
  const reserved = () => [close('new', 10, 0.7, 2_000), close('old', 15, 0.65, 1_000)];

  it('cancels both, sells 20 holding full size, uses up the newest and puts 10 of the older back at its price', async () => {
    const d = desk({ resting: reserved(), setting: true });
    await d.click('lay', 20);
    expect(d.cancels).toEqual([['new', 'old']]);
    expect(d.orders()).toEqual([
      ['SELL', YES, 20, 0.5],
      ['SELL', YES, 10, 0.65],
    ]);
    expect(d.sent[0]).toMatchObject({ holdFullSellSize: true });
    expect(d.sent[1]).toMatchObject({ holdFullSellSize: true, orderType: 'GTC' });
    expect(d.notices()).toEqual([]);
  });

  it('with the setting off sells only the 5 free shares and cancels nothing', async () => {
    const d = desk({ resting: reserved(), setting: false });
    await d.click('lay', 20);
    expect(d.cancels).toEqual([]);
    expect(d.orders()).toEqual([['SELL', YES, 5, 0.5]]);
  });

  it('folds an excess of 3, too small to rest, into the sale', async () => {
    // 14 free; a lay worth 21 leaves 7, the newest close of 10 covers it with 3 over.
    const d = desk({ resting: [close('new', 10, 0.7, 2_000), close('old', 6, 0.65, 1_000)], setting: true });
    await d.click('lay', 21);
    expect(d.cancels).toEqual([['new']]);
    expect(d.orders()).toEqual([['SELL', YES, 24, 0.5]]);
  });

  it('puts back only what the exchange did not take when the sale is posted smaller', async () => {
    const d = desk({
      resting: reserved(),
      setting: true,
      place: (r, n) => ({ ...(fills(r, n) as Bag), _postedSize: r.holdFullSellSize && n === 1 ? 12 : r.size }),
    });
    await d.click('lay', 20);
    // 12 posted, 5 of them free: 7 of the newest used, 3 of it too few to rest, the older whole.
    expect(d.orders()).toEqual([
      ['SELL', YES, 20, 0.5],
      ['SELL', YES, 15, 0.65],
    ]);
  });

  it.each([
    {
      name: 'the sale fails: both closes go back',
      fail: [1],
      cancel: undefined,
      orders: [
        ['SELL', YES, 20, 0.5],
        ['SELL', YES, 10, 0.7],
        ['SELL', YES, 15, 0.65],
      ],
      error: null,
    },
    {
      name: 'the sale fails and a close does not go back',
      fail: [1, 3],
      cancel: undefined,
      orders: [
        ['SELL', YES, 20, 0.5],
        ['SELL', YES, 10, 0.7],
        ['SELL', YES, 15, 0.65],
      ],
      error: HEDGE_FAILED_TEXT,
    },
    {
      name: 'the sale goes and the rest of the older close does not go back',
      fail: [2],
      cancel: undefined,
      orders: [
        ['SELL', YES, 20, 0.5],
        ['SELL', YES, 10, 0.65],
      ],
      error: hedgedPlaceAgainText(10),
    },
    {
      name: 'the older close was already gone: nothing sold, the newest goes back and fails',
      fail: [1],
      cancel: () => ({ canceled: ['new'], not_canceled: { old: 'order not found' } }),
      orders: [['SELL', YES, 10, 0.7]],
      error: notPutBackText(10),
    },
  ])('$name', async ({ fail, cancel, orders, error }) => {
    const d = desk({
      resting: reserved(),
      setting: true,
      cancel,
      place: (r, n) => (fail.includes(n) ? refused() : fills(r, n)),
    });
    await d.click('lay', 20);
    expect(d.orders()).toEqual(orders);
    const closeErrors = d.toast.error.mock.calls.map(([t]) => t).filter((t) => t !== REFUSED_NOTICE);
    expect(closeErrors).toEqual(error ? [error] : []);
    expect(d.refresh).toHaveBeenCalledTimes(cancel ? 1 : 0);
  });
});

describe('resting closes in the way', () => {
  it('places nothing when the whole position rests in a close that turns out filled, and re-reads the held balance', async () => {
    const d = desk({
      resting: [close('c-1', 30, 0.7, 1)],
      exchange: 0,
      getOrder: () => ({ id: 'c-1', status: 'MATCHED', original_size: '30', size_matched: '30' }),
    });
    await expect(d.click('lay', 20)).resolves.toBeNull();
    expect(d.sent).toEqual([]);
    expect(d.refresh).toHaveBeenCalledTimes(1);
    expect(d.refresh).toHaveBeenCalledWith(YES, 'contradiction');
    expect(d.latches.isOwnCancelled('c-1')).toBe(true);
    expect(d.notices()).toEqual([]);
  });

  it.each([
    ['still resting: the order is planted on top', { status: 'LIVE', original_size: '30', size_matched: '0' }, 0],
    ['undecided: as if nothing rested', undefined, 0],
  ])('%s', async (_name, record, refreshes) => {
    const d = desk({ resting: [close('c-1', 30, 0.7, 1)], getOrder: () => record });
    await d.click('lay', 20);
    expect(d.orders()).toEqual([['BUY', NO, 20, 0.5]]);
    expect(d.refresh).toHaveBeenCalledTimes(refreshes);
  });

  it('sells the freed shares when the resting close was cancelled elsewhere', async () => {
    const d = desk({
      resting: [close('c-1', 30, 0.7, 1)],
      getOrder: () => ({ id: 'c-1', status: 'CANCELED', original_size: '30', size_matched: '0' }),
    });
    await d.click('lay', 20);
    expect(d.cancels).toEqual([]);
    expect(d.orders()).toEqual([['SELL', YES, 20, 0.5]]);
  });

  // 30 held, a close of 28 resting: 2 free, too few alone but a full close with the resting one.
  it.each([
    {
      name: 'moves the close to the click, selling everything free',
      cancel: undefined,
      exchange: undefined,
      place: fills,
      orders: [['SELL', YES, 30, 0.5]],
      refreshes: 0,
      error: [],
    },
    {
      name: 'the new close refused: the position is unprotected',
      cancel: undefined,
      exchange: undefined,
      place: refused,
      orders: [['SELL', YES, 30, 0.5]],
      refreshes: 0,
      error: [UNPROTECTED_TEXT],
    },
    {
      name: 'cancelled, but the exchange holds nothing to sell',
      cancel: (ids: string[], exchange: { shares?: number }) => {
        exchange.shares = 0;
        return { canceled: ids, not_canceled: {} };
      },
      exchange: undefined,
      place: fills,
      orders: [],
      refreshes: 1,
      error: [UNPROTECTED_TEXT],
    },
    {
      name: 'the close was already gone: a silent re-read',
      cancel: (ids: string[], exchange: { shares?: number }) => {
        exchange.shares = 0;
        return { canceled: [], not_canceled: { [ids[0]!]: 'order not found' } };
      },
      exchange: undefined,
      place: fills,
      orders: [],
      refreshes: 1,
      error: [],
    },
    {
      name: 'the close is being matched: silent',
      cancel: (ids: string[]) => ({ canceled: [], not_canceled: { [ids[0]!]: 'order is being matched' } }),
      exchange: undefined,
      place: fills,
      orders: [],
      refreshes: 0,
      error: [],
    },
  ])('$name', async ({ cancel, exchange, place, orders, refreshes, error }) => {
    const d = desk({
      resting: [close('c-1', 28, 0.7, 1)],
      cancel,
      exchange,
      place,
      getOrder: () => ({ id: 'c-1', status: 'LIVE', original_size: '28', size_matched: '3' }),
    });
    await d.click('lay', 20);
    expect(d.cancels).toEqual([['c-1']]);
    expect(d.orders()).toEqual(orders);
    expect(d.refresh).toHaveBeenCalledTimes(refreshes);
    const errors = d.toast.error.mock.calls.map(([t]) => t).filter((t) => t !== REFUSED_NOTICE);
    expect(errors).toEqual(error);
  });

  it('re-reads the held balance when the exchange confirms fewer shares than held, then opens as asked', async () => {
    const d = desk({ exchange: 3 });
    await d.click('lay', 20);
    expect(d.refresh).toHaveBeenCalledWith(YES, 'contradiction');
    expect(d.orders()).toEqual([['BUY', NO, 20, 0.5]]);
  });
});
