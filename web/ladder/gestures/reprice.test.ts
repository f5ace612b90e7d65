import { describe, expect, it, vi } from 'vitest';

import type { BetRecord } from '../../bets/bet-record';
import type { StoreRunner } from '../ladder-store';
import {
  createRepriceDrag,
  createRepricer,
  dropDecision,
  planReprice,
  type DropTarget,
  type RepricePick,
} from './reprice';

const runner = {
  selectionId: 's1',
  backRoute: { tokenId: 'yes', routeType: 'yes_token' },
  layRoute: { tokenId: 'no', routeType: 'no_token' },
} as StoreRunner;

const order = (patch: Partial<BetRecord> = {}): BetRecord =>
  ({ betId: 'o1', side: 'BACK', price: 0.4, size: 10, sizeRemaining: 10, sizeMatched: 0, ...patch }) as BetRecord;

const pick = (side: 'back' | 'lay' = 'back', orders = [order()]): RepricePick => ({ price: 0.4, side, orders });

describe('where a pill is dropped', () => {
  it.each([
    ['its own row', 0.4, 'price', 'invalid'],
    ['the price column', 0.42, 'price', 'move'],
    ['its own side', 0.42, 'back', 'move'],
    ['the other side', 0.42, 'lay', 'switch'],
    ['the P&L column', 0.42, undefined, 'invalid'],
    ['outside the rows', undefined, 'price', 'invalid'],
  ] as const)('a back pill on %s: %s', (_name, price, zone, action) => {
    expect(dropDecision(pick(), { price, zone }).action).toBe(action);
  });
});

describe('the reprice plan', () => {
  it.each([
    ['4 shares left', order({ sizeRemaining: 4 }), runner, 0.45, 'below-min-size'],
    ['nothing left', order({ sizeRemaining: 0 }), runner, 0.45, 'nothing-remaining'],
    [
      'no remaining field: size less matched',
      order({ sizeRemaining: undefined, sizeMatched: 7 }),
      runner,
      0.45,
      'below-min-size',
    ],
    ['a runner without a lay route', order(), { backRoute: runner.backRoute } as StoreRunner, 0.45, 'no-route'],
    ['a route without a type', order(), { ...runner, backRoute: { tokenId: 'yes' } } as StoreRunner, 0.45, 'no-route'],
    ['a target at 1', order(), runner, 1, 'bad-price'],
  ] as const)('refuses %s', (_name, o, r, toPrice, reason) => {
    expect(planReprice({ runnerData: r, order: o, displaySide: 'back', toPrice })).toEqual({ ok: false, reason });
  });

  it('prices a lay on the other token, and a sell as a close of its own token', () => {
    const lay = planReprice({ runnerData: runner, order: order(), displaySide: 'lay', toPrice: 0.3 });
    expect(lay).toMatchObject({ ok: true, shares: 10, isClose: false });
    expect(lay.ok && lay.notional).toBeCloseTo(7, 9);
    expect(lay.ok && lay.fromNotional).toBeCloseTo(6, 9);
    const close = planReprice({
      runnerData: runner,
      order: order({ rawSide: 'SELL', tokenId: 'no' }),
      displaySide: 'back',
      toPrice: 0.5,
    });
    expect(close).toMatchObject({ ok: true, isClose: true, sellTokenId: 'no', routeType: 'no_token' });
  });
});

function repricer({
  cancel = async (): Promise<unknown> => [{ success: true }],
  place = async (..._args: unknown[]): Promise<unknown> => ({ orderId: 'n1' }),
  status = 'open',
  settings = {} as Record<string, unknown>,
} = {}) {
  const notices = { error: vi.fn(), info: vi.fn() };
  const service = { cancelBet: vi.fn(cancel), placeBet: vi.fn(place) };
  const bursts = { n: 0 };
  const r = createRepricer({
    marketId: 'm1',
    selectionId: 's1',
    readRunner: () => runner,
    marketState: () => status,
    market: () => ({ marketId: 'm1', confirmBetModal: false }),
    settings: () => settings,
    betService: () => service,
    repaintBurst: () => void (bursts.n += 1),
    notices,
  });
  return { r, notices, service, bursts };
}

const move = (orders = [order()]) => ({ action: 'move', side: 'back', fromPrice: 0.4, toPrice: 0.42, orders }) as const;

describe('a drop', () => {
  it('moves: cancel, then place the notional at the target without smart routing and the typed value scaled', async () => {
    const f = repricer();
    const o = order({ size: 20, sizeRemaining: 10, displayTypedValue: 8 } as Partial<BetRecord>);
    expect(await f.r.drop(move([o]))).toBe('moved');
    expect(f.service.cancelBet).toHaveBeenCalledWith({ bets: [o], marketId: 'm1' });
    const [instructions, market] = f.service.placeBet.mock.calls[0] as unknown[];
    expect(instructions).toMatchObject({ side: 'back', price: 0.42, disableSmartRoute: true, displayTypedValue: 4 });
    expect((instructions as { displayStakeValue: number }).displayStakeValue).toBeCloseTo(4.2, 9);
    expect(market).toMatchObject({ confirmBetModal: false });
    expect(f.notices.error).not.toHaveBeenCalled();
    expect(f.bursts.n).toBe(1);
  });

  // Shown in the window of the drag, market windows included.
  it.each([
    [
      'a failed cancel',
      { cancel: async () => [{ success: false }] },
      'cancel-failed',
      "Couldn't cancel — order not moved",
    ],
    ['an empty cancel answer', { cancel: async () => [] }, 'cancel-failed', "Couldn't cancel — order not moved"],
    [
      'a cancel that throws',
      { cancel: () => Promise.reject(new Error('x')) },
      'cancel-failed',
      "Couldn't cancel — order not moved",
    ],
    [
      'a lost placement answer',
      { place: async () => ({ error: 'timeout', unconfirmed: true }) },
      'place-unconfirmed',
      'Move not confirmed — check your open orders',
    ],
    [
      'a refused placement put back',
      { place: vi.fn().mockResolvedValueOnce({ error: 'refused' }).mockResolvedValueOnce({ orderId: 'back' }) },
      'restored',
      'Not moved — re-placed at its old price',
    ],
    [
      'a refused placement and a lost restore',
      { place: vi.fn().mockResolvedValueOnce(null).mockResolvedValueOnce({ error: 'x', unconfirmed: true }) },
      'restore-unconfirmed',
      'Move not confirmed — check your open orders',
    ],
    [
      'a refused placement and restore',
      { place: async () => ({ error: 'refused' }) },
      'not-restored',
      'Order cancelled, not re-placed — check orders',
    ],
  ])('%s: %s', async (_name, options, outcome, text) => {
    const f = repricer(options as never);
    expect(await f.r.drop(move())).toBe(outcome);
    expect(f.notices.error).toHaveBeenCalledWith(text);
    expect(f.r.busy).toBe(false);
  });

  it.each([
    [
      'a back pill on the lay column',
      { action: 'switch', fromSide: 'back', toSide: 'lay', fromPrice: 0.4, toPrice: 0.42, orders: [] },
      'info',
      'Drop on the same side to move an order',
    ],
    ['its own row', { action: 'invalid' }, 'error', 'Drop on a price in the same column'],
    ['4 shares', move([order({ sizeRemaining: 4 })]), 'error', 'Too small to move — minimum is 5 shares'],
    ['a filled order', move([order({ sizeRemaining: 0 })]), 'error', 'Already filled — nothing to move'],
  ] as const)('refuses %s, moving nothing', async (_name, decision, kind, text) => {
    const f = repricer();
    await f.r.drop(decision as never);
    expect(f.notices[kind]).toHaveBeenCalledWith(text);
    expect(f.service.cancelBet).not.toHaveBeenCalled();
    const muted = repricer({ settings: { global: { blockMarketErrors: true } } });
    await muted.r.drop(decision as never);
    expect(muted.notices[kind]).not.toHaveBeenCalled();
  });

  it('a suspended market refuses; one reprice at a time', async () => {
    const f = repricer({ status: 'suspended' });
    await f.r.drop(move());
    expect(f.notices.error).toHaveBeenCalledWith('The market is not accepting orders right now.');
    let release: (v: unknown) => void = () => {};
    const slow = repricer({ cancel: () => new Promise((r) => (release = r)) });
    const first = slow.r.drop(move());
    expect(await slow.r.drop(move())).toBeUndefined();
    release([{ success: true }]);
    expect(await first).toBe('moved');
    expect(slow.service.cancelBet).toHaveBeenCalledTimes(1);
  });
});

describe('the drag', () => {
  function drag() {
    const doc = new EventTarget() as unknown as Document;
    const seen = { cursor: [] as string[], markers: [] as unknown[], ended: 0, drops: [] as unknown[] };
    const target = (price: number, columnKey: string, rowIndex: number): DropTarget => ({ price, columnKey, rowIndex });
    let next: DropTarget | undefined = target(0.42, 'center', 8);
    const d = createRepriceDrag({
      doc,
      targetAt: () => next,
      setCursor: (c) => void seen.cursor.push(c),
      setMarker: (m) => void seen.markers.push(m),
      ended: () => void (seen.ended += 1),
      drop: (decision) => void seen.drops.push(decision),
    });
    const fire = (type: string, init: Record<string, unknown> = {}) =>
      doc.dispatchEvent(Object.assign(new Event(type), init));
    return { d, doc, seen, fire, setTarget: (t: DropTarget | undefined) => void (next = t), target };
  }

  it('stays a click within 4 px, then follows the pointer and drops the last decision', () => {
    const f = drag();
    f.d.start(pick(), { clientX: 100, clientY: 100 });
    f.fire('mousemove', { clientX: 103, clientY: 102 });
    expect(f.d.active).toBe(false);
    f.fire('mousemove', { clientX: 100, clientY: 110 });
    expect(f.seen.cursor.at(-1)).toBe('grabbing');
    expect(f.seen.markers.at(-1)).toEqual({ rowIndex: 8, opacity: 0.75 });
    f.setTarget(f.target(0.4, 'center', 10));
    f.fire('mousemove', { clientX: 100, clientY: 130 });
    expect(f.seen.cursor.at(-1)).toBe('not-allowed');
    expect(f.seen.markers.at(-1)).toEqual({ rowIndex: 10, opacity: 0.25 });
    f.setTarget(f.target(0.44, 'center', 6));
    f.fire('mousemove', { clientX: 100, clientY: 90 });
    f.fire('mouseup');
    expect(f.seen.drops).toEqual([expect.objectContaining({ action: 'move', toPrice: 0.44 })]);
    expect(f.seen.ended).toBe(1);
    expect(f.seen.markers.at(-1)).toBeNull();
    // Its listeners are gone: a later release drops nothing.
    f.fire('mouseup');
    expect(f.seen.drops).toHaveLength(1);
  });

  it('Escape cancels; a release without moving drops nothing', () => {
    const f = drag();
    f.d.start(pick(), { clientX: 0, clientY: 0 });
    f.fire('mousemove', { clientX: 0, clientY: 40 });
    f.fire('keydown', { key: 'Escape' });
    f.fire('mouseup');
    expect(f.seen.drops).toEqual([]);
    expect(f.seen.ended).toBe(1);
    f.d.start(pick(), { clientX: 0, clientY: 0 });
    f.fire('mouseup');
    expect(f.seen.drops).toEqual([]);
    expect(f.seen.ended).toBe(1);
  });
});
