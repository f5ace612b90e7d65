// Closing positions through the bet service against the exchange simulator,
// on a run whose first wallet starts with no shares: a position bought with
// a FOK back is closed by a lay (a SELL of the held yes, never a buy of no),
// resting closes that reserve the shares are cancelled, sold through and the
// rest put back, and a cash-out cancels the resting close and sells the
// whole position. After every case the wallet's collateral and yes balance
// on the exchange equal the figures worked out here from the book, to the
// unit. The runner is shown to the service as the page would show it right
// after each click: its inventory and the sells just posted, before the
// stream has reported the fills.

import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { fixtureInventory } from '../../bets/close-fixtures';
import type { CloseRunner } from '../../bets/close-legs';
import { createCommittedSells } from '../../bets/committed-sells';
import { createPendingSellRegistry } from '../../bets/pending-sells';
import { createSmartClose } from '../../bets/smart-close';
import type { Shares } from '../../money/units';
import { createCancelLatches } from '../../session/frontdoor/cancel-latches';
import { answer, resetBackend, wireVectors } from '../../session/signer/fake-backend';
import { cancelMarksOver } from '../cancel-marks';
import { createBetServiceWindow } from '../bet-service/bet-service';
import { CASH_OUT_PLACED_TEXT, CASH_OUT_SETTLE_MS } from '../bet-service/close-paths';
import { times, units } from '../test-support/reference-units';
import { book, MARKET, simAuth, simBetService, YES, type Bag, type SignedIn } from './demo-board';

const sims = inject('sims');
const run = () => sims.closes!;

beforeEach(() => {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  answer('emit_ridivedaza_stream_data', () => undefined);
});

/** What a walk of the book's levels pays (a buy, asks) or gets (a sell, bids) for `shares`, each fill floored to a unit. */
function walk(levels: Bag[], shares: string, side: 'BUY' | 'SELL'): bigint {
  const best = [...levels].sort((a, b) =>
    side === 'BUY' ? Number(a.price) - Number(b.price) : Number(b.price) - Number(a.price),
  );
  let left = units(shares);
  let money = 0n;
  for (const level of best) {
    if (left === 0n) break;
    const size = units(String(level.size));
    const take = size < left ? size : left;
    money += times(units(String(level.price)), take);
    left -= take;
  }
  if (left !== 0n) throw new Error('the book is too thin for the case');
  return money;
}

const bestOf = (levels: Bag[], side: 'bid' | 'ask') =>
  levels.map((l) => Number(l.price)).reduce((a, b) => (side === 'bid' ? Math.max(a, b) : Math.min(a, b)));

describe.skipIf(sims.missing !== null)('closing positions on the simulator', () => {
  let service: ReturnType<typeof simAuth>;
  let signedIn: SignedIn;
  // The wallet's figures as worked out here: the scenario's collateral, no shares.
  const expected = { collateral: units('5000'), yes: 0n };
  // What the page knows of the runner: the shares its inventory shows.
  let shown = 0;

  const latches = createCancelLatches();
  const marks = cancelMarksOver(latches);
  const sells = createPendingSellRegistry();
  const committed = createCommittedSells({ pendingSells: sells, isOwnCancelled: marks.isOwnCancelled });
  const smart = createSmartClose({
    committed,
    balance: { clampToHeld: (_token, amount) => (amount ?? 0) as Shares, requestHeldRefresh: () => true },
  });
  const window = createBetServiceWindow();
  // The service's clock: each case starts past the settling window of the close before it.
  let skew = 0;
  const now = () => Date.now() + skew;

  const runner = (): CloseRunner => ({
    selectionId: YES,
    backRoute: { tokenId: YES, routeType: 'yes_token' },
    layRoute: { tokenId: MARKET.runners[0]!.layRoute.tokenId, routeType: 'no_token' },
    runnerInventory: fixtureInventory(shown),
    activeOrders: { unmatched: [] },
    tickSize: 0.01,
  });
  const market = () => ({ ...MARKET, runners: [runner()] });

  beforeAll(async () => {
    resetBackend();
    answer('signer_load', () => wireVectors.address);
    answer('signer_address', () => wireVectors.address);
    service = simAuth(run());
    signedIn = await service.login({ privateKey: wireVectors.privateKey });
  });

  // A bet service is rebuilt when the settings change; the close guards live in the window.
  const bets = (cancelUnmatchedOnTrade = false) => {
    skew += CASH_OUT_SETTLE_MS;
    return simBetService(
      service,
      signedIn,
      {
        window,
        now,
        marks,
        pendingSells: sells,
        closePlanner: { ...smart, reservingSellOrders: committed.reservingSellOrders },
        requestHeldRefresh: () => {},
      },
      { global: { cancelUnmatchedOnTrade } },
    );
  };

  const click = (bet: ReturnType<typeof bets>['bet'], side: 'back' | 'lay', price: number, stake: number, extra = {}) =>
    bet.placeBet(
      {
        marketId: MARKET.marketId,
        selectionId: YES,
        side,
        price,
        displayPrice: price,
        size: stake,
        displayStakeValue: stake,
        ...extra,
      },
      market(),
    ) as Promise<Bag | null>;

  async function balances(made: ReturnType<typeof bets>) {
    const clob = await made.client();
    const read = async (params: Record<string, unknown>) =>
      BigInt(String(((await clob.getBalanceAllowance(params as never)) as Bag).balance));
    return {
      collateral: await read({ asset_type: 'COLLATERAL', signature_type: 0 }),
      yes: await read({ asset_type: 'CONDITIONAL', token_id: YES, signature_type: 0 }),
    };
  }
  /** Requests on the exchange's `/order` path: a post, or the cancel of a single order. */
  const orderRequests = async () => {
    const counts = (await (await fetch(`${run().control}/requests`)).json()) as { requests: { clob: Bag } };
    return Number(counts.requests.clob['/order'] ?? 0);
  };

  /** Buys `shares` yes with a FOK back at the best ask that covers them; the reference pays the walk. */
  async function buy(made: ReturnType<typeof bets>, shares: number) {
    const before = await book(run(), YES);
    const asks = [...before.asks].sort((a, b) => Number(a.price) - Number(b.price));
    let depth = 0;
    const limit = Number(asks.find((l) => (depth += Number(l.size)) >= shares)!.price);
    const placed = await click(made.bet, 'back', limit, Math.round(shares * limit * 100) / 100, { orderType: 'FOK' });
    expect(placed).toMatchObject({ status: 'matched' });
    expected.collateral -= walk(before.asks, String(shares), 'BUY');
    expected.yes += units(String(shares));
    shown += shares;
  }

  it('lays 20 of 30 yes bought with a FOK back: one SELL of 20 yes, 10 left', async () => {
    const made = bets();
    await buy(made, 30);
    expect(await balances(made)).toEqual(expected);

    const before = await book(run(), YES);
    const bid = bestOf(before.bids, 'bid');
    const posts = await orderRequests();
    const closed = await click(made.bet, 'lay', bid, Math.round(20 * bid * 100) / 100);
    expect(made.toast.error).not.toHaveBeenCalled();
    expect(closed).toMatchObject({ status: 'matched', _closeFullyFilled: true });
    expect(await orderRequests()).toBe(posts + 1);
    const sold = (await (await made.client()).getOrder(String(closed!.orderId))) as Bag;
    expect(sold).toMatchObject({ side: 'SELL', asset_id: YES });
    expect(units(String(sold.original_size))).toBe(units('20'));
    expected.collateral += walk(before.bids, '20', 'SELL');
    expected.yes -= units('20');
    shown -= 20;
    expect(await balances(made)).toEqual(expected);
    expect(expected.yes).toBe(units('10'));
  });

  it('with the setting on, cancels closes of 10 (newest) and 15, sells 20 and rests 10 again at the older price', async () => {
    const made = bets(true);
    await buy(made, 20);
    const older = (await made.bet.placeBet({ tokenId: YES, side: 'SELL', price: 0.6, size: 15 }, market())) as Bag;
    const newer = (await made.bet.placeBet({ tokenId: YES, side: 'SELL', price: 0.62, size: 10 }, market())) as Bag;
    expect([older.status, newer.status]).toEqual(['live', 'live']);

    const before = await book(run(), YES);
    const bid = bestOf(before.bids, 'bid');
    const posts = await orderRequests();
    const closed = await click(made.bet, 'lay', bid, Math.round(20 * bid * 100) / 100);
    expect(made.toast.error).not.toHaveBeenCalled();
    expect(closed).toMatchObject({ status: 'matched' });
    // The sale and one put-back.
    expect(await orderRequests()).toBe(posts + 2);

    const clob = await made.client();
    for (const id of [older.orderId, newer.orderId])
      expect(((await clob.getOrder(String(id))) as Bag).status).toMatch(/cancel/i);
    const sold = (await clob.getOrder(String(closed!.orderId))) as Bag;
    expect(sold).toMatchObject({ side: 'SELL', asset_id: YES });
    expect(units(String(sold.original_size))).toBe(units('20'));
    const open = ((await clob.getOpenOrders({ asset_id: YES })) as Bag[]).filter((o) => o.side === 'SELL');
    expect(open.map((o) => [o.price, units(String(o.original_size)) - units(String(o.size_matched))])).toEqual([
      ['0.6', units('10')],
    ]);
    expected.collateral += walk(before.bids, '20', 'SELL');
    expected.yes -= units('20');
    shown -= 20;
    expect(await balances(made)).toEqual(expected);
  });

  it('cashes out through the resting close: cancelled, the whole position sold; a second cash-out sends nothing', async () => {
    const made = bets();
    const clob = await made.client();
    const resting = ((await clob.getOpenOrders({ asset_id: YES })) as Bag[]).filter((o) => o.side === 'SELL');
    expect(resting).toHaveLength(1);

    const before = await book(run(), YES);
    const bid = bestOf(before.bids, 'bid');
    const posts = await orderRequests();
    const stake = Math.round(shown * bid * 100) / 100;
    const sold = await click(made.bet, 'lay', bid, stake, { _cashout: true });
    expect(made.toast.error).not.toHaveBeenCalled();
    expect(sold).toMatchObject({ status: 'matched', _closeFullyFilled: true });
    expect(((await clob.getOrder(String(resting[0]!.id))) as Bag).status).toMatch(/cancel/i);
    const order = (await clob.getOrder(String(sold!.orderId))) as Bag;
    expect(units(String(order.original_size))).toBe(units('10'));
    // The cancel of the resting close and the sale.
    expect(await orderRequests()).toBe(posts + 2);
    expected.collateral += walk(before.bids, '10', 'SELL');
    expected.yes -= units('10');
    expect(await balances(made)).toEqual(expected);
    expect(expected.yes).toBe(0n);

    // The page still shows the 10 shares: the stream has not reported the fill yet.
    await expect(click(made.bet, 'lay', bid, stake, { _cashout: true })).resolves.toBeNull();
    expect(made.toast.info).toHaveBeenCalledWith(CASH_OUT_PLACED_TEXT);
    expect(await orderRequests()).toBe(posts + 2);
    expect(await balances(made)).toEqual(expected);
  });
});
