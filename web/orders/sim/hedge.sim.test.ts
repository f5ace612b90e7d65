// Hedge clicks through the bet service against the exchange simulator, on
// the demo board's "Both Teams to Score" (the wallet holds none of it, and no
// other suite trades it). The simulator run is the one kept for suites that
// switch faults on, since a lost-answer knob acts on every order of its run.
// The position the planner reads is the simulator's own: balances and open
// orders read back after every step.

import { beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { answer, resetBackend, wireVectors } from '../../session/signer/fake-backend';
import type { ClobClient } from '../../session/clob/client';
import type { HedgeRunner } from '../hedge-planner';
import type { SimRun } from '../../shell/test-support/exchange-sim-setup';
import { baseUnits, outcomePayouts, times, UNIT, units } from '../test-support/reference-units';
import { createHedgeState } from '../bet-service/hedge';
import { simAuth, simBetService, type Bag, type SignedIn } from './demo-board';

const sims = inject('sims');
const run = sims.modes as SimRun;
const CONDITION = '0x68bf61bd190bf6a2563d4b09bf86dd0b360584dd0f34f7a3ee9dce0d8ef85276';
const YES = '71000000000009';
const NO = '71000000000010';
const MARKET = { marketId: CONDITION, conditionId: CONDITION, negRisk: false, minOrderSize: 5, status: 'OPEN' };
const JUST_FILLED = 'Your hedge just filled — check your position before clicking again';
const STILL_SENDING = 'Hedge not placed — the last one is still being sent. Click again.';

beforeEach(() => {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  answer('emit_ridivedaza_stream_data', () => undefined);
});

async function control(path: string, init: RequestInit = {}): Promise<Bag> {
  const response = await fetch(`${run.control}${path}`, init);
  return (await response.json().catch(() => ({}))) as Bag;
}
const orderPosts = async () =>
  Number(((await control('/requests')).requests as { clob?: Record<string, number> }).clob?.['/order'] ?? 0);

describe.skipIf(sims.missing !== null)('hedge clicks on the simulator', () => {
  let signedIn: SignedIn;
  let service: ReturnType<typeof simAuth>;

  beforeAll(async () => {
    resetBackend();
    answer('signer_load', () => wireVectors.address);
    answer('signer_address', () => wireVectors.address);
    service = simAuth(run);
    signedIn = await service.login({ privateKey: wireVectors.privateKey });
  });

  /** A window of its own: its hedge memory starts empty. */
  function desk() {
    const made = simBetService(service, signedIn, { hedge: { state: createHedgeState() } });
    const clob = async () => (await made.client()) as ClobClient;
    const balance = async (assetType: string, tokenId?: string) =>
      String(
        (
          (await (
            await clob()
          ).getBalanceAllowance({ asset_type: assetType, token_id: tokenId, signature_type: 0 })) as Bag
        ).balance,
      );
    const balances = async () => ({
      yes: await balance('CONDITIONAL', YES),
      no: await balance('CONDITIONAL', NO),
      collateral: await balance('COLLATERAL'),
    });
    /** The runner as the page would show it: the held shares and the open orders of the market. */
    const runnerNow = async (): Promise<HedgeRunner> => {
      const held = await balances();
      const open = ((await (await clob()).getOpenOrders({ market: CONDITION })) as Bag[]).map((o) => ({
        orderId: String(o.id),
        side: String(o.side),
        tokenId: String(o.asset_id),
        price: Number(o.price),
        sizeRemaining: Number(o.original_size) - Number(o.size_matched),
        placedDate: Number(o.created_at),
      }));
      const yesShares = Number(held.yes) / 1e6;
      const noShares = Number(held.no) / 1e6;
      return {
        selectionId: YES,
        tickSize: 0.01,
        backRoute: { tokenId: YES, routeType: 'yes_token' },
        layRoute: { tokenId: NO, routeType: 'no_token' },
        runnerInventory: { yesShares, noShares, canCashout: yesShares > 0 || noShares > 0 } as never,
        activeOrders: { unmatched: open as never },
      };
    };
    const trade = async (tokenId: string, side: 'BUY' | 'SELL', price: number, size: number) => {
      const placed = (await made.bet.placeBet({ tokenId, side, price, size, orderType: 'GTC' }, MARKET)) as Bag;
      expect(placed?.orderId, `${side} ${size} of ${tokenId}`).toBeTruthy();
      return String(placed.orderId);
    };
    /** One hedge click at a display price, reading the runner as it is now. */
    const hedge = async (displayPrice: number) => {
      const runner = await runnerNow();
      return made.bet.placeHedge({
        displayPrice,
        readState: () => ({ runnerData: runner, marketData: { ...MARKET, runners: [runner] } }),
      });
    };
    return { ...made, clob, balances, runnerNow, trade, hedge };
  }

  /** Moves one token's holding to a target with crossing orders, each at least the market's minimum of 5. */
  async function moveTo(d: ReturnType<typeof desk>, token: string, target: number, held: string) {
    const change = target - Number(baseUnits(held)) / 1e6;
    const buy = (size: number) => d.trade(token, 'BUY', token === YES ? 0.75 : 0.6, size);
    const sell = (size: number) => d.trade(token, 'SELL', 0.2, size);
    if (change >= 5) await buy(change);
    else if (change > 0) await buy(change + 5).then(() => sell(5));
    else if (change <= -5) await sell(-change);
    else if (change < 0) await buy(5).then(() => sell(5 - change));
  }

  /** Brings the position to exactly 12 yes and 2 no. */
  async function buildTwelveAndTwo(d: ReturnType<typeof desk>) {
    const now = await d.balances();
    await moveTo(d, YES, 12, now.yes);
    await moveTo(d, NO, 2, now.no);
    const built = await d.balances();
    expect([built.yes, built.no]).toEqual([String(units('12')), String(units('2'))]);
  }

  it('holding 12 yes and 2 no, a hedge at 0.40 sells the 10 free yes; rebuilt with 8 resting in sells, it buys 10 no at 0.60 and both outcomes pay the same', async () => {
    const d = desk();
    await buildTwelveAndTwo(d);

    const sold = (await d.hedge(0.4)) as Bag;
    expect(d.toast.error).not.toHaveBeenCalled();
    const sell = (await (await d.clob()).getOrder(String(sold.orderId))) as Bag;
    expect(sell).toMatchObject({ side: 'SELL', asset_id: YES, price: '0.4', original_size: '10' });
    expect(await d.balances()).toMatchObject({ yes: String(units('2')), no: String(units('2')) });

    await buildTwelveAndTwo(d);
    const resting = await d.trade(YES, 'SELL', 0.95, 8);
    // Seconds after the first hedge filled, the rebuilt position looks like a
    // fill the position does not show yet: the click waits until the fill is 5 s old.
    await expect(d.hedge(0.4)).resolves.toBeUndefined();
    expect(d.toast.error.mock.calls).toEqual([[JUST_FILLED, expect.anything()]]);
    await new Promise((resolve) => setTimeout(resolve, 5_000));
    d.toast.error.mockClear();
    const before = await d.balances();
    const bought = (await d.hedge(0.4)) as Bag;
    expect(d.toast.error).not.toHaveBeenCalled();
    const buy = (await (await d.clob()).getOrder(String(bought.orderId))) as Bag;
    expect(buy).toMatchObject({ side: 'BUY', asset_id: NO, price: '0.6', original_size: '10', size_matched: '10' });

    const after = await d.balances();
    expect([after.yes, after.no]).toEqual([String(units('12')), String(units('12'))]);
    const payout = outcomePayouts(after);
    expect(payout.yesWins).toBe(payout.noWins);
    // The collateral that left is what the fills of the hedge cost, each floored to a unit.
    const trades = ((await (await d.clob()).getTrades({ asset_id: NO })) as Bag[]).filter(
      (t) => t.taker_order_id === bought.orderId,
    );
    // A maker on the other outcome is priced in its own token: the taker's price is the complement.
    const cost = trades
      .flatMap((t) => (t.maker_orders as Bag[]).map((m): Bag => ({ ...m, takerOutcome: t.outcome })))
      .reduce((sum, m) => {
        const price = units(String(m.price));
        const paid = m.outcome === m.takerOutcome ? price : UNIT - price;
        return sum + times(units(String(m.matched_amount)), paid);
      }, 0n);
    expect(trades.length).toBeGreaterThan(0);
    expect(baseUnits(before.collateral) - baseUnits(after.collateral)).toBe(cost);

    await (await d.clob()).cancelOrder({ orderID: resting });
  });

  it('with the answer to the order post lost for 5 s, a second hedge click sends nothing and says the last one is still being sent', async () => {
    const d = desk();
    await buildTwelveAndTwo(d);
    const knob = await control('/knobs', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ action: 'lose_answer', path: '/order', service: 'clob', lag_ms: 5_000 }),
    });
    try {
      const posts = await orderPosts();
      const first = d.hedge(0.4);
      await new Promise((resolve) => setTimeout(resolve, 100));
      await d.hedge(0.4);
      expect(d.toast.error.mock.calls).toEqual([[STILL_SENDING, expect.anything()]]);
      await first;
      expect((await orderPosts()) - posts).toBe(1);
      const sells = ((await (await d.clob()).getTrades({ asset_id: YES })) as Bag[]).filter(
        (t) => t.side === 'SELL' && Number(t.size) === 10,
      );
      expect(sells.length).toBeGreaterThanOrEqual(1);
    } finally {
      await control(`/knobs/${String(knob.id)}`, { method: 'DELETE' });
    }
  });
});
