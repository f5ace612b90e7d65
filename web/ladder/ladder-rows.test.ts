import { describe, expect, it } from 'vitest';
import type { BetRecord } from '../bets/bet-record';
import {
  buildLadderRows,
  centredScrollTop,
  centreRowIndex,
  COST_RULE,
  formatLadderPnL,
  formatPillSum,
  gridLineWidth,
  groupRestingOrdersByPrice,
  hitTestLadder,
  hitTestRestingPill,
  isWithinWindow,
  ladderCentrePrice,
  ladderFontSize,
  ladderTradedTotals,
  layoutLadderColumns,
  makeTradeFlashTracker,
  STAKE_RULE,
  totalColumnsWidth,
  tradeFlashColumn,
  visibleRowRange,
  type LadderRunner,
} from './ladder-rows';

const widths = (cols: { width: number }[]) => cols.map((c) => c.width);

describe('layoutLadderColumns', () => {
  it.each([
    [{ a: 1, b: 1, c: 2 }, [30, 30, 60]],
    [{ a: 0.4, b: 0.4, c: 3 }, [18, 18, 84]],
    [{ a: 1, b: 0, c: 1 }, [40, 40, 40]],
    [{ a: 0.4, b: 0.4, c: 0.4 }, [40, 40, 40]],
    [{ a: 1, b: 1, c: 1.5 }, [34, 34, 52]],
  ])('weights %j at base 40 give %j', (weights, expected) => {
    const cols = layoutLadderColumns(['a', 'b', 'c'], 40, weights);
    expect(widths(cols)).toEqual(expected);
    expect(cols.map((c) => c.x)).toEqual([0, expected[0], expected[0]! + expected[1]!]);
    expect(totalColumnsWidth(cols)).toBe(120);
  });

  it('lays out equal columns without weights, and nothing without keys', () => {
    expect(layoutLadderColumns(['lay', 'center'], 50, null)).toEqual([
      { key: 'lay', x: 0, width: 50 },
      { key: 'center', x: 50, width: 50 },
    ]);
    expect(totalColumnsWidth(layoutLadderColumns([], 50))).toBe(0);
  });
});

// A yes/no pair: lay depth above the spread, back depth below it.
const pair: LadderRunner = {
  backRoute: { tokenId: 'y' },
  layRoute: { tokenId: 'n' },
  lastPriceTraded: 0.52,
  best: { back: 0.5, lay: 0.53 },
  grid: {
    lowest: { lay: [{ price: 0.53 }, { price: 0.54 }, { price: 0.55 }, { price: 0.56 }] },
    highest: { back: [{ price: 0.5 }, { price: 0.49 }, { price: 0.48 }, { price: 0.47 }] },
  },
  state: {
    '0.47': { back: 10 },
    '0.48': { back: 'x' },
    '0.49': { back: 5, traded: 3, ownTraded: 7 },
    '0.5': { back: '12.5', traded: 40 },
    '0.52': { traded: 9 },
    '0.53': { lay: 8 },
    '0.56': { lay: 30, traded: 1 },
  },
};
const ticks = [0.56, 0.55, 0.54, 0.53, 0.52, 0.51, 0.5, 0.49, 0.48, 0.47];

describe('buildLadderRows', () => {
  it('reads depth, traded and the side rule of a yes/no pair', () => {
    const rows = buildLadderRows(pair, ticks, {
      exitPnLByPrice: new Map([
        ['0.5', 1.5],
        ['0.49', Number.NaN],
      ]),
    });
    expect(rows.length).toBe(10);
    const at = (price: number) => rows.rowAt(ticks.indexOf(price))!;
    expect(at(0.5)).toMatchObject({
      back: 12.5,
      hasBack: true,
      traded: 40,
      isInsideBack: true,
      isInsideLay: false,
      isFirst3Back: true,
      pnl: 1.5,
    });
    expect(at(0.49)).toMatchObject({ traded: 7 });
    expect('pnl' in at(0.49)).toBe(false);
    expect(at(0.48)).toMatchObject({ back: 0, hasBack: false, isFirst3Back: true });
    expect(at(0.47).isFirst3Back).toBe(false);
    expect(at(0.56)).toMatchObject({ lay: 30, isInsideLay: true, isFirst3Lay: false });
    expect(at(0.53).isFirst3Lay).toBe(true);
    expect(at(0.52)).toMatchObject({ isLastTraded: true, isInsideLay: false, isInsideBack: false });
    expect(rows.rowAt(0)).toBe(rows.rowAt(0));
    expect(rows.rowAt(10)).toBeUndefined();
  });

  it('uses highest.lay and lowest.back with their grids for other runners, and the traded view when given', () => {
    const runner: LadderRunner = {
      highest: { lay: 2.0 },
      lowest: { back: 2.04 },
      grid: { highest: { lay: [{ price: 2.0 }] }, lowest: { back: [{ price: 2.04 }] } },
      fullState: { '2': { lay: 5, traded: 2 }, '2.04': { back: 6 } },
      state: { '2': { lay: 999 } },
    };
    const rows = buildLadderRows(runner, [2.06, 2.04, 2.02, 2, 1.98], {
      tradedByPrice: { byPrice: new Map([['2', 11]]) },
    });
    expect(rows.rowAt(3)).toMatchObject({
      lay: 5,
      traded: 11,
      isInsideLay: true,
      isFirst3Lay: true,
      isInsideBack: false,
    });
    expect(rows.rowAt(4)).toMatchObject({ isInsideLay: true, isFirst3Lay: false });
    expect(rows.rowAt(0)).toMatchObject({ isInsideBack: true, isInsideLay: false });
    expect(rows.rowAt(1)).toMatchObject({ isInsideBack: true, isFirst3Back: true });
  });
});

describe('ladderTradedTotals', () => {
  it('sums traded and finds the maxima', () => {
    expect(ladderTradedTotals(pair, ticks, { depth: true })).toEqual({
      tradedSum: 40 + 7 + 9 + 1,
      maxTraded: 40,
      depthMax: { lay: 30, back: 12.5 },
    });
    expect(ladderTradedTotals(pair, ticks)).not.toHaveProperty('depthMax');
  });
});

const order = (extra: Partial<BetRecord>): BetRecord => ({
  side: 'BACK',
  price: 0.5,
  size: 10,
  sizeRemaining: 10,
  ...extra,
});

describe('groupRestingOrdersByPrice', () => {
  it('snaps prices to the order grid, skips dust and takes the worst state', () => {
    const runner: LadderRunner = {
      state: { '0.5': { back: 25, lay: 4 } },
      activeOrders: {
        unmatched: [
          order({ price: 0.505, sizeRemaining: 4, _lifecycleState: 'pending-cancel' }),
          order({ price: 0.5051, sizeRemaining: 6, _lifecycleState: 'error' }),
          order({ price: 0.5, side: 'LAY', sizeRemaining: 5, _lifecycleState: 'pending-place' }),
          order({ price: 0.61, sizeRemaining: 0.004 }),
        ],
      },
    };
    const groups = groupRestingOrdersByPrice(runner, COST_RULE, { snapTick: 0.01 });
    expect([...groups.keys()]).toEqual(['0.5']);
    const group = groups.get('0.5')!;
    expect(group.state).toBe('error');
    expect(group.sides).toEqual({ back: 10, lay: 5, close: 0 });
    expect(group.ourShares).toEqual({ back: 10, lay: 5, close: 0 });
    expect(group.queueAhead).toEqual({ back: 15, lay: 0 });
    expect(group.sum).toBe(15);
  });

  it('keys by the price itself without a snap tick, and files close orders apart', () => {
    const close = order({ price: 0.4, rawSide: 'SELL', _displayIntent: { _isCloseOrder: true } as never });
    const groups = groupRestingOrdersByPrice(
      { activeOrders: { unmatched: [order({ price: 0.505 }), close] } },
      COST_RULE,
    );
    expect([...groups.keys()].sort()).toEqual(['0.4', '0.505']);
    expect(groups.get('0.4')!.betsBySide.close).toEqual([close]);
    expect(groups.get('0.505')!.queueAhead).toEqual({ back: 0 });
  });

  it('shows exchange stake under the stake rule', () => {
    const marked = order({ price: 0.25, rawSide: 'BUY', sizeRemaining: 8, orderValue: 1 });
    const runner = { activeOrders: { unmatched: [marked] } };
    expect(groupRestingOrdersByPrice(runner, STAKE_RULE).get('0.25')!.sides.back).toBe(2);
  });
});

describe('centre', () => {
  it.each([
    [{ best: { back: 0.5, lay: 0.53 } }, 0.515],
    [{ best: { lay: 0.53 }, lastPriceTraded: 0.4 }, 0.53],
    [{ lastPriceTraded: '0.4' }, 0.4],
    [{}, undefined],
    // A side without levels: the intake's summary stands in a price beyond the ladder's ends.
    [{ best: { back: -0.99, lay: 1.99 }, grid: { lowest: { back: [], lay: [] } } }, undefined],
    [{ best: { back: -0.99, lay: 1.99 }, grid: { lowest: { back: [], lay: [] } }, lastPriceTraded: 0.4 }, 0.4],
    [{ best: { back: -0.99, lay: 0.32 }, grid: { lowest: { back: [], lay: [{ price: 0.32 }] } } }, 0.32],
    [{ best: { back: 0.3, lay: 1.99 }, grid: { highest: { back: [{ price: 0.3 }], lay: [] } } }, 0.3],
  ])('%j centres on %s', (runner, price) => {
    expect(ladderCentrePrice(runner as LadderRunner)).toBe(price);
  });

  it('picks the nearest row, the first on ties, else the middle', () => {
    expect(centreRowIndex({ lastPriceTraded: 0.505 }, [0.52, 0.51, 0.5, 0.49])).toBe(1);
    expect(centreRowIndex({}, [0.52, 0.51, 0.5, 0.49, 0.48])).toBe(2);
    expect(centreRowIndex(pair, [])).toBe(-1);
  });
});

describe('hit tests', () => {
  const columns = layoutLadderColumns(['lay', 'center', 'back'], 40);
  const rows = buildLadderRows(pair, ticks);
  const at = (x: number, y: number, scrollTop = 0) => hitTestLadder({ x, y, scrollTop, rowHeight: 20, columns, rows });

  it('puts a pointer on a right edge in the next column and finds nothing below the last row', () => {
    expect(at(40, 5)).toEqual({ rowIndex: 0, price: 0.56, columnKey: 'center', side: undefined });
    expect(at(80, 45, 20)).toEqual({ rowIndex: 3, price: 0.53, columnKey: 'back', side: 'back' });
    expect(at(10, 200)).toBeUndefined();
    expect(at(10, -1)).toBeUndefined();
    expect(at(130, 5)?.columnKey).toBeUndefined();
  });

  it('picks back in the upper half of a two-sided pill and lay in the lower', () => {
    const back = order({ price: 0.5 });
    const lay = order({ price: 0.5, side: 'LAY' });
    const unmatchedByPrice = groupRestingOrdersByPrice({ activeOrders: { unmatched: [back, lay] } }, COST_RULE);
    const resolveSide = (o: BetRecord) => (o.side === 'LAY' ? ('lay' as const) : ('back' as const));
    const pill = (x: number, y: number, pillColumn?: string) =>
      hitTestRestingPill({
        x,
        y,
        scrollTop: 0,
        rowHeight: 20,
        columns,
        rows,
        unmatchedByPrice,
        resolveSide,
        pillColumn,
      });
    const row = ticks.indexOf(0.5) * 20;
    expect(pill(50, row + 9)).toEqual({ price: 0.5, side: 'back', orders: [back] });
    expect(pill(50, row + 10)).toEqual({ price: 0.5, side: 'lay', orders: [lay] });
    expect(pill(10, row + 5)).toBeUndefined();
    expect(pill(50, row + 5, 'traded')).toBeUndefined();
    expect(pill(50, row - 5)).toBeUndefined();
    const oneSided = hitTestRestingPill({
      x: 50,
      y: row + 15,
      scrollTop: 0,
      rowHeight: 20,
      columns,
      rows,
      unmatchedByPrice,
      resolveSide: () => 'back',
    });
    expect(oneSided?.side).toBe('back');
    expect(oneSided?.orders).toHaveLength(2);
  });
});

describe('scrolling', () => {
  it.each([
    [{ rowIndex: 50, rowHeight: 20, viewportHeight: 200, totalRows: 100 }, 910],
    [{ rowIndex: 1, rowHeight: 20, viewportHeight: 200, totalRows: 100 }, 0],
    [{ rowIndex: 99, rowHeight: 20, viewportHeight: 200, totalRows: 100 }, 1800],
    [{ rowIndex: 3, rowHeight: 20, viewportHeight: 400, totalRows: 10 }, 0],
  ])('centring %j scrolls to %s', (input, top) => {
    expect(centredScrollTop(input)).toBe(top);
  });

  it('pads the visible range and keeps it inside the rows', () => {
    expect(visibleRowRange({ scrollTop: 105, viewportHeight: 200, rowHeight: 20, totalRows: 100 })).toEqual({
      start: 3,
      end: 18,
    });
    expect(visibleRowRange({ scrollTop: 0, viewportHeight: 200, rowHeight: 20, totalRows: 5, overscan: 0 })).toEqual({
      start: 0,
      end: 5,
    });
  });

  it.each([
    [100, 150, 100, true],
    [100, 200, 100, false],
    [100, 99, 100, false],
    [0, 10, 100, false],
    [100, 100, 0, false],
  ])('since %s now %s window %s is %s', (since, now, window, inside) => {
    expect(isWithinWindow(since, now, window)).toBe(inside);
  });
});

describe('makeTradeFlashTracker', () => {
  it('adds sizes while an entry shows and starts afresh once it expired', () => {
    const tracker = makeTradeFlashTracker({ alpha: 0.8 });
    tracker.note(0.5, 10, 1000);
    tracker.note(0.5, 5, 1700);
    expect(tracker.flashAt(0.5, 2449)).toEqual({ alpha: 0.8, size: 15 });
    expect(tracker.flashAt(0.5, 2450)).toBeUndefined();
    tracker.note(0.5, 2, 2500);
    expect(tracker.flashAt(0.5, 2500)?.size).toBe(2);
    tracker.note(0.6, 1, 2000);
    expect(tracker.alphaAt(0.6, 2100)).toBe(0.8);
    expect(tracker.prune(2800)).toBe(1);
    expect(tracker.active(3300)).toBe(false);
    expect(tracker.size()).toBe(0);
  });
});

describe('tradeFlashColumn', () => {
  const empty = { hasBack: false, hasLay: false };
  it.each([
    // price, row, best back, best lay, last traded, column
    [0.55, empty, 0.55, 0.57, undefined, 'lay'],
    [0.555, empty, 0.55, 0.57, undefined, 'lay'],
    [0.6, empty, 0.55, 0.57, undefined, 'back'],
    [0.566, empty, 0.55, 0.57, undefined, 'back'],
    [0.57005, empty, 0.55, 0.57, undefined, 'back'],
    [0.4, { hasBack: false, hasLay: true }, 0.55, 0.57, undefined, 'back'],
    [0.5, empty, 0.55, 0.55, 0.55, 'lay'],
    [0.5, empty, undefined, 0.57, 0.57, 'back'],
    [2.5, { hasBack: true, hasLay: true }, 2.4, 2.6, undefined, 'lay'],
    [0.5, empty, undefined, undefined, undefined, 'lay'],
  ])(
    'a trade at %s in %j (best back %s, lay %s, last %s) flashes %s',
    (price, row, bestBack, bestLay, lastPriceTraded, column) => {
      expect(tradeFlashColumn({ price, row, bestBack, bestLay, lastPriceTraded })).toBe(column);
    },
  );
});

describe('cell formats', () => {
  it.each([
    [12.345, '12.35'],
    [3, '3'],
    [0.1 + 0.2, '0.3'],
  ])('pill sum %s is %s', (value, text) => {
    expect(formatPillSum(value)).toBe(text);
  });

  it.each([
    [1234.567, '1234.57'],
    [-9999.994, '-9999.99'],
    [12345.6, '12346'],
    [-0.004, '0'],
  ])('P&L %s is %s', (value, text) => {
    expect(formatLadderPnL(value)).toBe(text);
  });

  it.each([
    [10, 9],
    [20, 12],
    [40, 18],
  ])('row height %s writes at %s px', (height, size) => {
    expect(ladderFontSize(height)).toBe(size);
  });

  it.each([
    [0, 20, 0],
    [5, 20, 3],
    [undefined, 20, 1],
    ['', 20, 1],
    [1, 8, 0.5],
    [2, 30, 3],
  ])('grid weight %s at row height %s draws %s px lines', (weight, height, width) => {
    expect(gridLineWidth(weight, height)).toBe(width);
  });
});
