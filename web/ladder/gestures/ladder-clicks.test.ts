import { describe, expect, it, vi } from 'vitest';

import type { LadderHit } from '../ladder-rows';
import type { StoreMarket, StoreRunner } from '../ladder-store';
import {
  createLadderClicks,
  ROWS_MOVED_TEXT,
  sideOfColumn,
  type ClickDeps,
  type GestureBetService,
} from './ladder-clicks';

const order = (id: string, side: 'BACK' | 'LAY', price: number) => ({
  betId: id,
  id,
  side,
  price,
  size: 10,
  sizeRemaining: 10,
  sizeMatched: 0,
  displayStakeValue: 5,
});

type Spy = ReturnType<typeof vi.fn>;
type FakeService = { placeBet: Spy; cancelBet: Spy; placeMarketSuspendedBet?: Spy };

function fixture({
  market = { marketId: 'm1', status: 'OPEN' } as StoreMarket,
  runner = {
    selectionId: 's1',
    backRoute: { tokenId: 'yes' },
    layRoute: { tokenId: 'no' },
    best: { back: 0.49, lay: 0.51 },
    tickSize: 0.01,
  } as StoreRunner | undefined,
  settings = {} as Record<string, unknown>,
  isMainWindow = false,
  plan = 'stake',
  noRunner = false,
  service = {
    placeBet: vi.fn(async () => ({ orderId: 'o1' })),
    cancelBet: vi.fn(async () => [{ success: true }]),
    placeMarketSuspendedBet: vi.fn(),
  } as FakeService,
} = {}) {
  let now = 10_000;
  const marks = { rowShiftAt: -Infinity };
  const calls = { recentre: 0, burst: 0 };
  const deps: ClickDeps = {
    now: () => now,
    marketId: 'm1',
    selectionId: 's1',
    readMarket: () => market,
    readRunner: () => (noRunner ? undefined : runner),
    definitions: () => ({ conditionId: 'c1', minOrderSize: 5 }),
    settings: () => settings,
    isMainWindow,
    betService: () => service as unknown as GestureBetService,
    soundService: { kind: 'sound' },
    selectedStake: () => ({ id: 0, value: 5 }),
    stakePlan: () => plan,
    orderTick: () => 0.01,
    pillColumn: () => 'center',
    rowShiftAt: () => marks.rowShiftAt,
    recentre: () => void (calls.recentre += 1),
    repaintBurst: () => void (calls.burst += 1),
    notices: { error: vi.fn(), info: vi.fn() },
  };
  const clicks = createLadderClicks(deps);
  return {
    clicks,
    notices: deps.notices as { error: ReturnType<typeof vi.fn>; info: ReturnType<typeof vi.fn> },
    service,
    calls,
    marks,
    runner,
    advance: (ms: number) => void (now += ms),
    now: () => now,
  };
}

const hit = (columnKey: string | undefined, price = 0.45, rowIndex = 10): LadderHit => ({
  rowIndex,
  price,
  columnKey,
  side: columnKey === 'back' || columnKey === 'lay' ? columnKey : undefined,
});

describe('a depth click', () => {
  it('places the snapped price with the stake as cost, the market merged with its definitions, and a repaint burst', () => {
    const f = fixture();
    f.clicks.click(hit('back', 0.46));
    expect(f.service.placeBet).toHaveBeenCalledTimes(1);
    const [instructions, market, , extras] = f.service.placeBet.mock.calls[0] as unknown[];
    expect(instructions).toMatchObject({
      side: 'back',
      price: 0.46,
      size: 5,
      displayStakeValue: 5,
      displayTypedValue: 5,
      selectionId: 's1',
      marketId: 'm1',
      runnerData: f.runner,
    });
    // The raw stake is what a 5 back at 0.46 wins.
    expect((instructions as { rawStakeValue: number }).rawStakeValue).toBeCloseTo(5 * (0.54 / 0.46), 6);
    expect(market).toMatchObject({ marketId: 'm1', status: 'OPEN', conditionId: 'c1', confirmBetModal: false });
    expect(extras).toEqual({ soundService: { kind: 'sound' } });
    expect(f.calls.burst).toBe(1);
  });

  it.each([
    ['lay', false, 'lay'],
    ['back', false, 'back'],
    ['lay', true, 'back'],
    ['back', true, 'lay'],
  ] as const)('the %s column with swapped sides %s trades %s', (column, swap, side) => {
    expect(sideOfColumn(column, swap)).toBe(side);
    const f = fixture({ settings: { marketGlobal: { invertedColorsInLadder: swap } } });
    f.clicks.click(hit(column));
    expect(f.service.placeBet.mock.calls[0]?.[0]).toMatchObject({ side });
  });

  it('sends a lay under the liability plan at its cost, and marks typed orders when several hedges are planted', () => {
    const f = fixture({ plan: 'liability', settings: { global: { plantSeveralHedges: true } } });
    f.clicks.click(hit('lay', 0.2));
    // A lay liability of 5 at 0.2 costs 5 and wins 1.25.
    expect(f.service.placeBet.mock.calls[0]?.[0]).toMatchObject({
      side: 'lay',
      price: 0.2,
      displayStakeValue: 5,
      rawStakeValue: 1.25,
      asTyped: true,
    });
  });

  it.each([
    ['a closed market', { status: 'CLOSED' }, {}, {}, false, 'none'],
    ['a removed runner', { status: 'OPEN' }, { status: 'REMOVED' }, {}, true, 'none'],
    [
      'a suspended market in a market window',
      { status: 'SUSPENDED' },
      {},
      { placeBetOnMarketSuspended: true },
      false,
      'none',
    ],
    ['a suspended market without the setting', { status: 'SUSPENDED' }, {}, {}, true, 'none'],
    [
      'a suspended market in the main window',
      { status: 'SUSPENDED' },
      {},
      { placeBetOnMarketSuspended: true },
      true,
      'suspended',
    ],
  ] as const)('%s: %s', (_name, market, runnerPatch, marketGlobal, isMainWindow, expected) => {
    const f = fixture({
      market: { marketId: 'm1', ...market },
      runner: {
        selectionId: 's1',
        backRoute: { tokenId: 'yes' },
        layRoute: { tokenId: 'no' },
        ...runnerPatch,
      } as StoreRunner,
      settings: { marketGlobal },
      isMainWindow,
    });
    f.clicks.click(hit('back', 0.4));
    expect(f.service.placeBet).not.toHaveBeenCalled();
    if (expected === 'suspended')
      expect(f.service.placeMarketSuspendedBet).toHaveBeenCalledWith({
        side: 'back',
        size: 5,
        price: 0.4,
        selectionId: 's1',
        marketId: 'm1',
      });
    else expect(f.service.placeMarketSuspendedBet).not.toHaveBeenCalled();
  });

  it('does nothing outside the rows, on the history column, or without a runner', () => {
    const f = fixture();
    f.clicks.click(undefined);
    f.clicks.click(hit(undefined));
    f.clicks.click(hit('history'));
    expect(f.service.placeBet).not.toHaveBeenCalled();
    const none = fixture({ noRunner: true });
    none.clicks.click(hit('back'));
    expect(none.service.placeBet).not.toHaveBeenCalled();
    expect(none.calls.burst).toBe(0);
  });

  it.each([
    [
      'throws',
      () => {
        throw new Error('offline');
      },
    ],
    ['rejects', () => Promise.reject(new Error('offline'))],
  ])('a placement that %s leaves nothing busy: the next click places', async (_name, failing) => {
    const placeBet = vi.fn(failing).mockImplementationOnce(failing as never);
    const f = fixture({ service: { placeBet, cancelBet: vi.fn() } as never });
    f.clicks.click(hit('back'));
    await Promise.resolve();
    placeBet.mockImplementation(async () => ({ orderId: 'o2' }) as never);
    f.clicks.click(hit('back'));
    expect(placeBet).toHaveBeenCalledTimes(2);
  });
});

describe('a pill click', () => {
  const twoSided = {
    selectionId: 's1',
    backRoute: { tokenId: 'yes' },
    layRoute: { tokenId: 'no' },
    activeOrders: { unmatched: [order('b1', 'BACK', 0.45), order('l1', 'LAY', 0.45), order('b2', 'BACK', 0.47)] },
  } as unknown as StoreRunner;

  it('cancels every order at the mouse-down price, back and lay alike', () => {
    const f = fixture({ runner: twoSided });
    f.clicks.press(hit('center', 0.45));
    // The rows moved a little between press and release: the press price counts.
    f.clicks.click(hit('center', 0.46));
    expect(f.service.cancelBet).toHaveBeenCalledTimes(1);
    const request = f.service.cancelBet.mock.calls[0]?.[0] as { bets: { id: string }[]; marketId: string };
    expect(request.marketId).toBe('m1');
    expect(request.bets.map((b) => b.id).sort()).toEqual(['b1', 'l1']);
    expect(f.calls.burst).toBe(1);
    expect(f.calls.recentre).toBe(0);
  });

  it('re-centres on a price without orders, unless re-centring on a click is off', () => {
    const f = fixture({ runner: twoSided });
    f.clicks.click(hit('center', 0.5));
    expect(f.calls.recentre).toBe(1);
    expect(f.service.cancelBet).not.toHaveBeenCalled();
    const off = fixture({ runner: twoSided, settings: { marketGlobal: { centerLadderOnColumnClick: false } } });
    off.clicks.click(hit('center', 0.5));
    expect(off.calls.recentre).toBe(0);
  });

  it('a cancel that fails leaves the next pill click working', async () => {
    const cancelBet = vi.fn(() => Promise.reject(new Error('down')));
    const f = fixture({ runner: twoSided, service: { cancelBet, placeBet: vi.fn() } as never });
    f.clicks.click(hit('center', 0.45));
    await Promise.resolve();
    f.clicks.click(hit('center', 0.45));
    expect(cancelBet).toHaveBeenCalledTimes(2);
  });
});

describe('swallowed clicks', () => {
  it.each([
    ['200 ms after the rows shifted', 'shift', 200, false],
    ['250 ms after the rows shifted', 'shift', 250, true],
    ['300 ms after a re-centre', 'shift', 300, true],
    ['200 ms after a reprice drag', 'reprice', 200, false],
    ['300 ms after a reprice drag', 'reprice', 300, true],
  ] as const)('a click %s counts: %s', (_name, cause, after, counts) => {
    const f = fixture();
    if (cause === 'shift') f.marks.rowShiftAt = f.now();
    else f.clicks.repriceEnded();
    f.advance(after);
    f.clicks.click(hit('back'));
    expect(f.service.placeBet).toHaveBeenCalledTimes(counts ? 1 : 0);
    // A depth click the moved rows dropped says so; a reprice drag's own click says nothing.
    expect(f.notices.info).toHaveBeenCalledTimes(!counts && cause === 'shift' ? 1 : 0);
    if (!counts && cause === 'shift') expect(f.notices.info).toHaveBeenCalledWith(ROWS_MOVED_TEXT);
  });

  it.each([
    ['the lay column', 'lay', 1],
    ['the P&L column', 'pnl', 1],
    ['the price column', 'center', 0],
    ['the history column', 'history', 0],
  ] as const)('a click on %s just after the rows moved places nothing', (_name, column, told) => {
    const f = fixture();
    f.marks.rowShiftAt = f.now();
    f.advance(100);
    f.clicks.click(hit(column));
    expect(f.service.placeBet).not.toHaveBeenCalled();
    expect(f.calls.recentre).toBe(0);
    expect(f.notices.info).toHaveBeenCalledTimes(told);
  });

  it('the click that ends a drag placement is swallowed, the next one is not', () => {
    const f = fixture();
    f.clicks.state.swallowNext = true;
    f.clicks.click(hit('back'));
    expect(f.service.placeBet).not.toHaveBeenCalled();
    f.clicks.click(hit('back'));
    expect(f.service.placeBet).toHaveBeenCalledTimes(1);
  });
});
