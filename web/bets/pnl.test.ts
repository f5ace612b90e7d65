import { describe, expect, it } from 'vitest';
import { ticks } from '../ladder/ticks';
import type { Shares, TokenPrice, Usd } from '../money/units';
import type { BetRecord } from './bet-record';
import { makePnl, type BetPrice, type PnlMarket, type PnlRunner } from './pnl';

const pnl = makePnl({
  ticks,
  takerCostRate: (ids) => (ids.includes('fee-c') ? 0.02 : undefined),
  stakeOf: ({ size, betType }) => (betType === 'double' ? size * 2 : size),
});

const routes = (yes: string, no: string) => ({
  backRoute: { tokenId: yes, routeType: 'yes_token' },
  layRoute: { tokenId: no, routeType: 'no_token' },
});
const usd = (v: number) => v as Usd;
const inv = (yesShares: number, avgYesEntry: number, noShares = 0, avgNoEntry = 0, realizedPnL = 0) => ({
  yesShares: yesShares as Shares,
  avgYesEntry: avgYesEntry as TokenPrice,
  noShares: noShares as Shares,
  avgNoEntry: avgNoEntry as TokenPrice,
  realizedPnL: usd(realizedPnL),
});
const runner = (id: string, over: Partial<PnlRunner> = {}): PnlRunner => ({
  selectionId: id,
  ...routes(id, `${id}-no`),
  tickSize: 0.01,
  ...over,
});
const market = (runners: PnlRunner[], over: Partial<PnlMarket> = {}): PnlMarket => ({
  conditionId: 'c',
  runners,
  ...over,
});

describe('inventory P&L', () => {
  it.each([
    ['10 yes at 0.40', inv(10, 0.4), { a: 6, b: -4 }],
    ['hedged 0.40 / 0.55', inv(10, 0.4, 10, 0.55), { a: 0.5, b: 0.5 }],
    ['realized on top', inv(10, 0.4, 0, 0, 1.25), { a: 7.25, b: -2.75 }],
  ])('%s', (_name, inventory, expected) => {
    expect(pnl.calculateDisplayMarketPnL(market([runner('a', { runnerInventory: inventory }), runner('b')]))).toEqual(
      expected,
    );
  });

  it('shows a settled winner’s total on every runner and leaves the mirror out', () => {
    const settled = market(
      [runner('a', { runnerInventory: inv(10, 0.4) }), runner('b', { runnerInventory: inv(5, 0.5) })],
      { winningSelectionId: 'b' },
    );
    expect(pnl.calculateDisplayMarketPnL(settled)).toEqual({ a: -1.5, b: -1.5 });
    const binary = market(
      [
        runner('a', { runnerInventory: inv(10, 0.4) }),
        runner('b', { runnerInventory: { ...inv(0, 0, 10, 0.6), positionSide: 'lay' } }),
      ],
      { displayKind: 'binary_two_runner' },
    );
    expect(pnl.calculateDisplayMarketPnL(binary)).toEqual({ a: 6, b: -4 });
  });

  it('derives the exposure of an inventory', () => {
    expect(pnl.deriveRidivedazaRunnerExposure(inv(10, 0.4))).toMatchObject({
      backStake: 4,
      netYesShares: 10,
      ifWinsPnl: 6,
      ifLosesPnl: -4,
    });
    expect(
      pnl.deriveRidivedazaRunnerExposure({ yesShares: -3 as Shares, avgYesEntry: Number.NaN as TokenPrice }),
    ).toMatchObject({ backShares: 0, ifWinsPnl: 0, ifLosesPnl: 0 });
  });

  it('values a runner at its best prices, fees on each sale', () => {
    const r = runner('a', {
      runnerInventory: inv(10, 0.4, 4, 0.5, 1),
      conditionId: 'fee-c',
      bestBackBid: 0.5,
      bestLayBid: 0.55,
    });
    // yes sells at 0.50: +1.00, fee 10 x 0.02 x 0.25; no sells at 0.45: -0.20, fee 4 x 0.02 x 0.2475.
    expect(pnl.calculateDisplayRunnerExposureAndProfit(r, usd(3))).toEqual({
      exposure: 2,
      stakeLiability: 6,
      runnerBalance: 1.73,
      realized: 1,
      runnerPnL: 3,
      trade: null,
    });
  });

  it('finds the original runner of a binary by the intent of its bets', () => {
    const b = runner('b', { activeOrders: { matched: [{ _displayIntent: { displayRunnerId: 'b' } }] } });
    const a = runner('a', { runnerInventory: inv(1, 0.5) });
    const m = market([a, b], { displayKind: 'binary_two_runner' });
    expect(pnl.findBinaryMirrorOriginalRunnerId(m)).toBe('b');
    expect([pnl.isBinaryMirrorRunner(a, m), pnl.isBinaryMirrorRunner(b, m)]).toEqual([true, false]);
    expect(pnl.calculateDisplayRunnerExposureAndProfit(a, usd(2), { marketData: m })).toMatchObject({
      exposure: 0,
      runnerBalance: 0,
      runnerPnL: 2,
    });
  });
});

describe('exit map', () => {
  const exitOf = (inventory: ReturnType<typeof inv>, options = {}, over: Partial<PnlRunner> = {}) =>
    pnl.calculateMarketExitPnL(market([runner('a', { runnerInventory: inventory, ...over })]), options).a ?? {};

  it.each([
    ['10 yes at 0.40, taker fee at 0.05', inv(10, 0.4), {}, { '0.50': 0.88, '0.40': -0.12 }],
    ['taker pricing off uses the market fee rate', inv(10, 0.4), { exitPnlTakerPricing: false }, { '0.50': 1 }],
    ['hedged pays no fee', inv(10, 0.4, 10, 0.55), {}, { '0.20': 0.5, '0.50': 0.5, '0.90': 0.5 }],
    ['10 yes and 4 no: fee on 6 yes', inv(10, 0.4, 4, 0.5), {}, { '0.50': 0.93 }],
  ])('%s', (_name, inventory, options, expected) => {
    expect(exitOf(inventory, options)).toMatchObject(expected);
  });

  it('shows a flat runner’s realized value everywhere, or nothing', () => {
    const flat = exitOf(inv(0, 0, 0, 0, 2.5));
    expect([Object.keys(flat).length, flat['0.37']]).toEqual([99, 2.5]);
    expect(exitOf(inv(0, 0))).toEqual({});
  });

  it('takes prices from the ladder state without a tick, and the condition’s taker rate', () => {
    const map = exitOf(
      inv(10, 0.4),
      {},
      { tickSize: undefined, fullState: { '0.5': {}, '0.6': {} }, conditionId: 'fee-c' },
    );
    expect(map).toEqual({ '0.5': 0.95, '0.6': 1.95 });
  });
});

describe('exchange-style P&L', () => {
  const bet = (side: string, price: number, size: number, selectionId = 'a'): BetRecord => ({
    side,
    price,
    size,
    selectionId,
  });
  it.each([
    ['back 10 at 0.25', bet('BACK', 0.25, 10), { a: 30, b: -10 }],
    ['lay 10 at 0.25', bet('LAY', 0.25, 10), { a: -10, b: 3.33 }],
    ['decimal back 10 at 3.0', bet('BACK', 3, 10), { a: 20, b: -10 }],
    ['decimal lay 10 at 3.0', bet('LAY', 3, 10), { a: -20, b: 10 }],
    ['a price that is not positive is skipped', bet('BACK', 0, 10), { a: 0, b: 0 }],
  ])('%s', (_name, b, expected) => {
    expect(pnl.calculatePnL({ a: [b], b: [] })).toEqual(expected);
  });

  it('charges commission on positive values only', () => {
    expect(pnl.calculatePnL({ a: [bet('BACK', 0.25, 10)], b: [] }, { betCommission: 0.1, discountRate: 0.5 })).toEqual({
      a: 28.5,
      b: -10,
    });
  });

  it('adds what-if bets through the stake conversion', () => {
    const base = { a: 0, b: 0 };
    expect(
      pnl.calculateWhatIf(base, { odd: 0.5, size: 5, side: 'BACK', currentRunnerId: 'a', betType: 'double' }),
    ).toEqual({ a: 10, b: -10 });
    const both = pnl.calculateWhatIfMultipleRunners(base, [
      { odd: 0.5, size: 10, side: 'BACK', currentRunnerId: 'a', betCommission: 0.1 },
      { odd: 0.5, size: 4, side: 'BACK', currentRunnerId: 'b' },
    ]);
    expect(both).toEqual({ a: 5.4, b: -6 });
  });

  it.each([
    [{ side: 'BACK', exitOdd: 0.6, entryOdd: 0.5, size: 10 }, 2],
    [{ side: 'LAY', exitOdd: 0.6, entryOdd: 0.5, size: 10 }, -2],
    [{ side: 'BACK', exitOdd: 2, entryOdd: 3, size: 10 }, 10],
    [{ side: 'BACK', exitOdd: 2, entryOdd: 3, size: 10, hedge: true }, 5],
    [{ side: 'LAY', exitOdd: 2, entryOdd: 3, size: 10, hedge: true }, -5],
  ])('exit of %j is %d', (args, value) => {
    const query = {
      ...args,
      exitOdd: args.exitOdd as BetPrice,
      entryOdd: args.entryOdd as BetPrice,
      size: usd(args.size),
    };
    expect(pnl.exitCalculations(query)).toBeCloseTo(value, 9);
  });

  it('builds the exit map of bets on the probability grid', () => {
    const map = pnl.calculateExitPnL([bet('BACK', 0.5, 10)], { betCommission: 0.1 });
    expect([map['0.60'], map['0.40'], Object.keys(map).length]).toEqual([1.8, -2, 99]);
    expect(pnl.calculateExitPnL([])).toEqual({});
  });

  it('reads exposure and the balance from the price map', () => {
    // Probability prices are looked up as they are: 0.5 is the map's "0.50", never the odds floor.
    const r: PnlRunner = {
      activeOrders: { matched: [bet('BACK', 0.5, 10), bet('LAY', 0.4, 4)] },
      lowest: { back: 0.5 },
      highest: { lay: 2000 },
    };
    expect(pnl.calculateExposureAndProfit(r, { '0.50': usd(3), '1.01': usd(-1) }, usd(7))).toEqual({
      exposure: 3.4,
      stakeLiability: 6,
      runnerBalance: 3,
      runnerPnL: 7,
      trade: null,
    });
    expect(pnl.calculateExposureAndProfit({}, {}, usd(1))).toMatchObject({ exposure: 0, runnerBalance: 0 });
  });

  // Each map comes from calculateExitPnL of the same bets, so its keys are the writer's texts.
  it.each<[string, BetRecord[], PnlRunner, number]>([
    [
      'probability back: the smaller of the two exits',
      [bet('BACK', 0.25, 10)],
      { lowest: { back: 0.3 }, highest: { lay: 0.2 } },
      -2,
    ],
    ['probability lay', [bet('LAY', 0.5, 10)], { lowest: { back: 0.6 }, highest: { lay: 0.4 } }, -2],
    ['a price carrying binary noise', [bet('BACK', 0.25, 10)], { lowest: { back: 0.1 + 0.2 } }, 2],
    [
      'thousandth grid',
      [{ ...bet('BACK', 0.25, 10), tickSize: 0.001 }],
      { lowest: { back: 0.301 }, highest: { lay: 0.3 } },
      2,
    ],
    ['probability price off the map', [bet('BACK', 0.25, 10)], { lowest: { back: 1.5 } }, 0],
    ['decimal back', [bet('BACK', 3, 10)], { lowest: { back: 2.5 }, highest: { lay: 3.5 } }, -5],
    ['decimal above the ladder reads as 1.01', [bet('BACK', 3, 10)], { lowest: { back: 2000 } }, 19.9],
    ['decimal below 1 reads as 1.01', [bet('BACK', 3, 10)], { highest: { lay: 0.5 } }, 19.9],
  ])('balance: %s', (_name, bets, prices, balance) => {
    const r: PnlRunner = { ...prices, activeOrders: { matched: bets } };
    expect(pnl.calculateExposureAndProfit(r, pnl.calculateExitPnL(bets), usd(0)).runnerBalance).toBe(balance);
  });

  it('keeps odd inputs finite', () => {
    const odd = market([
      runner('a', {
        runnerInventory: { yesShares: Number.NaN as Shares, avgYesEntry: Number.POSITIVE_INFINITY as TokenPrice },
      }),
      runner('b', { runnerInventory: null }),
    ]);
    for (const v of Object.values(pnl.calculateDisplayMarketPnL(odd))) expect(Number.isFinite(v)).toBe(true);
    expect(pnl.calculateDisplayMarketPnL({})).toEqual({});
    expect(pnl.calculateMarketExitPnL({})).toEqual({});
    expect(
      Number.isFinite(
        pnl.calculateDisplayRunnerExposureAndProfit(
          runner('a', { runnerInventory: inv(5, Number.NaN), bestBackBid: 0.5 }),
          usd(0),
        ).runnerBalance,
      ),
    ).toBe(true);
  });
});
