import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCommittedSells } from '../../bets/committed-sells';
import type { HeldReading } from '../../bets/exchange-balance-cache';
import { createPendingSellRegistry } from '../../bets/pending-sells';
import { createHedgePlanner, type HedgeRunner } from '../hedge-planner';
import type { BetInstructions } from './order-from-bet';
import { createHedgeFlow, createHedgeState, HEDGE_TEXTS, type HedgeReadState } from './hedge';

const YES = '1001';
const NO = '1002';
type Bag = Record<string, unknown>;

function runner(yes: number, no: number, unmatched: unknown[] = []): HedgeRunner {
  return {
    selectionId: YES,
    tickSize: 0.01,
    backRoute: { tokenId: YES, routeType: 'yes_token' },
    layRoute: { tokenId: NO, routeType: 'no_token' },
    runnerInventory: { yesShares: yes, noShares: no, canCashout: yes > 0 || no > 0 } as never,
    activeOrders: { unmatched: unmatched as never },
  };
}

/** A window with one runner, a fake bet service and the exchange's answers to re-queries. */
function desk({ settings = {} as Bag } = {}) {
  let state: HedgeReadState = {
    runnerData: runner(12, 2),
    marketData: { marketId: 'm-1', status: 'OPEN', minOrderSize: 5 },
    marketDefinitions: {},
  };
  const cancelled = new Set<string>();
  const held: Record<string, HeldReading> = {};
  const answers = new Map<string, unknown>();
  const pending: Array<{ resolve: (answer: unknown) => void }> = [];
  let autoAnswer: ((instructions: BetInstructions) => unknown) | null = (instructions) => ({
    orderId: `o-${placeBet.mock.calls.length}`,
    status: 'live',
    side: instructions.side,
  });
  const placeBet = vi.fn(
    (instructions: BetInstructions, _market: unknown) =>
      new Promise<never>((resolve) => {
        if (autoAnswer) resolve(autoAnswer(instructions) as never);
        else pending.push({ resolve: resolve as (answer: unknown) => void });
      }),
  );
  const getOrder = vi.fn(async (id: string) => {
    const answer = answers.get(id);
    if (answer instanceof Error) throw answer;
    return answer;
  });
  const isCancelled = (id: string) => cancelled.has(id);
  const committed = createCommittedSells({ pendingSells: createPendingSellRegistry(), isOwnCancelled: isCancelled });
  const planner = createHedgePlanner({
    readHeldBalance: (token) => held[token] ?? { state: 'none', shares: null, freshFlat: false },
    requestHeldRefresh: () => {},
    overlayShares: () => 0,
    committedSells: (input) => committed.committedSells(input),
    isCancelled,
  });
  const calls = {
    error: vi.fn(),
    mutable: vi.fn(),
    info: vi.fn(),
    resync: vi.fn(),
    refresh: vi.fn(),
    forgetSell: vi.fn(),
    smartClose: vi.fn((_args: unknown): unknown => null),
  };
  const flow = createHedgeFlow({
    state: createHedgeState({ isCancelled }),
    planner,
    placeBet,
    passesV2: () => true,
    getOrder,
    markCancelPending: (id) => cancelled.add(id),
    forgetPendingSell: calls.forgetSell,
    requestResync: calls.resync,
    requestHeldRefresh: calls.refresh,
    readHeldBalance: (token) => held[token] ?? null,
    smartClose: calls.smartClose as never,
    settings: () => settings,
    showError: calls.error,
    showMutableInfo: calls.mutable,
    showInfo: calls.info,
    log: () => {},
  });
  const hedge = (displayPrice: unknown = 0.4) => flow.placeHedge({ displayPrice, readState: () => state });
  return {
    flow,
    hedge,
    placeBet,
    getOrder,
    answers,
    held,
    cancelled,
    calls,
    pending,
    setState: (next: Partial<HedgeReadState>) => (state = { ...state, ...next }),
    hold: () => (autoAnswer = null),
    placed: () => placeBet.mock.calls.map(([i]) => [i.side, i.tokenId, i.price, i.size]),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('a hedge click', () => {
  it('places the plan and resolves with the answer', async () => {
    const d = desk();
    await expect(d.hedge()).resolves.toMatchObject({ orderId: 'o-1' });
    expect(d.placed()).toEqual([['SELL', YES, 0.4, 10]]);
  });

  it('lets a second click 100 ms later plan only after the first one is placed', async () => {
    const d = desk();
    d.hold();
    const first = d.hedge();
    await vi.advanceTimersByTimeAsync(100);
    const second = d.hedge();
    await vi.advanceTimersByTimeAsync(400);
    expect(d.placeBet).toHaveBeenCalledTimes(1);
    // The first hedge fills and the position shows it.
    d.setState({ runnerData: runner(2, 2) });
    d.pending.shift()!.resolve({ orderId: 'o-1', status: 'matched' });
    await first;
    await second;
    expect(d.placeBet).toHaveBeenCalledTimes(1);
    expect(d.calls.mutable).toHaveBeenCalledWith('Fully hedged — nothing to cash out');
  });

  it('refuses a second click while the first hangs past 3 s, and frees the pair 30 s after a hung entry', async () => {
    const d = desk();
    d.hold();
    void d.hedge();
    await vi.advanceTimersByTimeAsync(10);
    const second = d.hedge();
    await vi.advanceTimersByTimeAsync(3_000);
    await second;
    expect(d.calls.error).toHaveBeenCalledWith(HEDGE_TEXTS.stillSending);
    expect(d.calls.error.mock.calls[0]).toEqual(['Hedge not placed — the last one is still being sent. Click again.']);
    expect(d.placeBet).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(27_000);
    void d.hedge();
    await vi.advanceTimersByTimeAsync(10);
    expect(d.placeBet).toHaveBeenCalledTimes(2);
  });

  it('refuses while a BUY hedge placed 2 s ago has filled and the position does not show it, then asks for fresh reads', async () => {
    const d = desk();
    d.setState({ runnerData: runner(12, 2, [{ orderId: 's-1', side: 'SELL', tokenId: YES, sizeRemaining: 8 }]) });
    d.answers.set('s-1', { status: 'LIVE', original_size: '8', size_matched: '0' });
    await d.hedge();
    expect(d.placed()).toEqual([['BUY', NO, 0.6, 10]]);

    await vi.advanceTimersByTimeAsync(2_000);
    d.getOrder.mockClear();
    d.answers.set('o-1', { status: 'MATCHED', original_size: '10', size_matched: '10' });
    await d.hedge();
    expect(d.placeBet).toHaveBeenCalledTimes(1);
    expect(d.calls.error).toHaveBeenCalledWith('Your hedge just filled — check your position before clicking again');
    expect(d.calls.resync).toHaveBeenCalledWith({ marketId: 'm-1', tokenId: YES, reason: 'hedge-read' });
    expect(d.calls.refresh.mock.calls).toEqual([
      [YES, 'contradiction'],
      [NO, 'contradiction'],
    ]);
    expect(d.getOrder.mock.calls.map(([id]) => id).sort()).toEqual(['o-1', 's-1']);
  });

  it("won't buy while an earlier hedge's fate is unknown", async () => {
    const d = desk();
    d.setState({ runnerData: runner(12, 2, [{ orderId: 's-1', side: 'SELL', tokenId: YES, sizeRemaining: 8 }]) });
    d.answers.set('s-1', new Error('timed out'));
    await d.hedge();
    expect(d.calls.error).toHaveBeenCalledWith("Couldn't confirm your hedge — click again");
    expect(d.placeBet).not.toHaveBeenCalled();
  });

  it('plans again without a resting sell the exchange reports cancelled', async () => {
    const d = desk();
    d.setState({ runnerData: runner(12, 2, [{ orderId: 's-1', side: 'SELL', tokenId: YES, sizeRemaining: 8 }]) });
    d.answers.set('s-1', { status: 'CANCELED', original_size: '8', size_matched: '0' });
    await d.hedge();
    expect(d.cancelled.has('s-1')).toBe(true);
    expect(d.calls.forgetSell).toHaveBeenCalledWith('s-1');
    expect(d.placed()).toEqual([['SELL', YES, 0.4, 10]]);
  });

  it.each([
    ['pair-only', runner(3, 3), 0.4, 'mutable', 'Fully hedged — nothing to cash out'],
    ['dust', runner(3, 0), 0.4, 'mutable', 'Under 5 shares — settles at resolution'],
    ['bad-price', runner(12, 2), 0.405, 'info', 'No price at that row — pick a live price'],
    ['not-tradable', { ...runner(12, 2), layRoute: null }, 0.4, 'info', "This runner can't be cashed out"],
  ] as const)('shows the %s refusal', async (_code, r, price, channel, textShown) => {
    const d = desk();
    d.setState({ runnerData: r as HedgeRunner });
    await d.hedge(price);
    expect(d.calls[channel].mock.calls).toEqual([[textShown]]);
    expect(d.placeBet).not.toHaveBeenCalled();
  });

  it.each([
    ['both tokens confirmed flat', 'flat', 'flat', []],
    ['neither token read yet', 'none', 'none', []],
    ['one token still unknown', 'flat', 'unknown', [['Shares not confirmed yet — try again']]],
    ['one token remembered flat, not read again', 'flat', 'remembered', [['Shares not confirmed yet — try again']]],
  ] as const)('on a flat runner with %s', async (_name, yes, no, shown) => {
    const readings: Record<string, HeldReading | null> = {
      flat: { state: 'confirmed', shares: 0 as never, freshFlat: true },
      none: null,
      unknown: { state: 'unknown', shares: null, freshFlat: false },
      remembered: { state: 'unknown', shares: null, freshFlat: false, rememberedFlat: true },
    };
    const d = desk();
    d.setState({ runnerData: runner(0, 0) });
    if (readings[yes]) d.held[YES] = readings[yes]!;
    if (readings[no]) d.held[NO] = readings[no]!;
    await d.hedge();
    expect(d.calls.info.mock.calls).toEqual(shown);
  });

  it.each([
    ['a suspended market with the setting off', { status: 'SUSPENDED' }, {}, {}, 0],
    ['a suspended market with the setting on', { status: 'SUSPENDED' }, {}, { placeBetOnMarketSuspended: true }, 1],
    ['a closed market', { status: 'CLOSED' }, {}, {}, 0],
    ['a removed runner', {}, { status: 'REMOVED' }, {}, 0],
  ])('on %s, says nothing', async (_name, marketFields, runnerFields, marketGlobal, orders) => {
    const d = desk({ settings: { marketGlobal } });
    d.setState({
      marketData: { marketId: 'm-1', ...marketFields },
      runnerData: { ...runner(12, 2), ...runnerFields },
    });
    await d.hedge();
    expect(d.placeBet).toHaveBeenCalledTimes(orders);
    expect([...d.calls.error.mock.calls, ...d.calls.info.mock.calls, ...d.calls.mutable.mock.calls]).toEqual([]);
  });

  it('tells the user of a failure, and the pair is free again for the next click', async () => {
    const d = desk();
    d.placeBet.mockImplementationOnce(async () => {
      throw new Error('boom');
    });
    await d.hedge();
    expect(d.calls.error).toHaveBeenCalledWith("Couldn't place your hedge — try again");
    await d.hedge();
    expect(d.placeBet).toHaveBeenCalledTimes(2);
  });
});

describe('a typed-stake click', () => {
  const lay = (over: Bag = {}): BetInstructions => ({
    marketId: 'm-1',
    selectionId: YES,
    runnerData: runner(12, 2),
    side: 'lay',
    price: 0.4,
    displayPrice: 0.4,
    size: 7,
    displayStakeValue: 7,
    rawStakeValue: 4,
    asTyped: true,
    ...over,
  });
  const sellLeg = { tokenId: YES, side: 'SELL', price: 0.4, size: 10, orderValue: 4, displayIntent: null };

  it('without a close to make, places the plain typed order at the hedge stake and remembers it as a BUY', async () => {
    const d = desk();
    await d.flow.placeTyped(lay(), {});
    const placed = d.placeBet.mock.calls[0]?.[0];
    expect(placed).toMatchObject({ side: 'lay', size: 6, displayStakeValue: 6, disableSmartRoute: true });
    expect(placed).not.toHaveProperty('asTyped');
    // The remembered hedge is listed for the next hedge click of the pair.
    d.answers.set('o-1', { status: 'LIVE', original_size: '10', size_matched: '0' });
    await d.hedge();
    expect(d.getOrder).toHaveBeenCalledWith('o-1');
  });

  it('places the click unchanged as a close when the close legs are usable, else the plain order', async () => {
    const d = desk();
    d.calls.smartClose.mockReturnValue({ sellLeg, buyLeg: null, capped: null });
    await d.flow.placeTyped(lay(), {});
    expect(d.placeBet.mock.calls[0]?.[0]).toMatchObject({ side: 'lay', size: 7, displayStakeValue: 7 });
    expect(d.placeBet.mock.calls[0]?.[0]).not.toHaveProperty('disableSmartRoute');

    d.calls.smartClose.mockReturnValue({ sellLeg, buyLeg: null, capped: { reason: 'reserved' } });
    await d.flow.placeTyped(lay(), {});
    expect(d.placeBet.mock.calls[1]?.[0]).toMatchObject({ size: 6, disableSmartRoute: true });
  });

  it('says so when the typed placement fails', async () => {
    const d = desk();
    d.calls.smartClose.mockImplementation(() => {
      throw new Error('boom');
    });
    await expect(d.flow.placeTyped(lay(), {})).resolves.toBeNull();
    expect(d.calls.error).toHaveBeenCalledWith("Couldn't place your hedge — try again");
  });
});
