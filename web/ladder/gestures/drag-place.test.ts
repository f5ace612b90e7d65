import { describe, expect, it, vi } from 'vitest';

import type { StoreMarket, StoreRunner } from '../ladder-store';
import {
  createDragPlaceGesture,
  createDragPlacer,
  dragPlaceCells,
  dragPlaceRefusal,
  dragPlaceSummary,
  type DragPlacerDeps,
  type DragPlaceRefusal,
} from './drag-place';

const runner = (extra: Partial<StoreRunner> = {}): StoreRunner =>
  ({
    selectionId: 's1',
    tickSize: 0.01,
    backRoute: { tokenId: 'yes-1', routeType: 'yes_token' },
    layRoute: { tokenId: 'no-1', routeType: 'no_token' },
    best: { back: 0.49, lay: 0.51 },
    ...extra,
  }) as StoreRunner;

const SIX_UP = [0.47, 0.48, 0.49, 0.5, 0.51, 0.52];

function placer(over: Partial<DragPlacerDeps> = {}, marketOver: Partial<StoreMarket> = {}) {
  const market: StoreMarket = { marketId: 'm1', status: 'OPEN', ...marketOver };
  let current = runner();
  const pending: { price: number; resolve: (answer: unknown) => void }[] = [];
  const placed: number[] = [];
  const notices = { error: vi.fn(), info: vi.fn() };
  const deps: DragPlacerDeps = {
    marketId: 'm1',
    selectionId: 's1',
    readMarket: () => market,
    readRunner: () => current,
    definitions: () => ({ minOrderSize: 5 }),
    settings: () => ({ global: {} }),
    selectedStake: () => ({ id: 1, value: 10 }),
    stakePlan: () => undefined,
    availableBalance: () => '',
    overlayShares: () => 0,
    wallet: () => '0xabc',
    isClosing: () => false,
    place: (_side, price) =>
      new Promise((resolve) => {
        placed.push(price);
        pending.push({ price, resolve });
      }),
    refusalText: (key) => `refused:${key}`,
    repaintBurst: vi.fn(),
    notices,
    ...over,
  };
  return {
    deps,
    market,
    notices,
    placed,
    pending,
    setRunner: (r: StoreRunner) => void (current = r),
    dp: createDragPlacer(deps),
  };
}

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};
const answerAll = async (p: ReturnType<typeof placer>, answer: unknown = { orderId: 'x' }) => {
  for (let i = 0; i < 20 && p.pending.length; i += 1) {
    p.pending.shift()?.resolve(answer);
    await flush();
  }
};

describe('cells of a drag', () => {
  it('marks the cells that would fill and those under the minimum, and sums only what would be placed', () => {
    const { cells, totalCost } = dragPlaceCells({
      prices: [0.5, 0.51, 0.3],
      side: 'back',
      runner: runner(),
      marketId: 'm1',
      selectionId: 's1',
      selected: { id: 1, value: 2 },
      plan: undefined,
      minShares: 5,
    });
    // 2 at 0.50 buys 4 shares: under 5; 0.51 reaches the best lay; 2 at 0.30 buys 6.67.
    expect(cells.map((c) => c.status)).toEqual(['belowMinimum', 'crosses', 'place']);
    expect(totalCost).toBe(2);
    const lay = dragPlaceCells({
      prices: [0.49, 0.48 + 1e-12, 0.6],
      side: 'lay',
      runner: runner(),
      marketId: 'm1',
      selectionId: 's1',
      selected: { id: 1, value: 10 },
      plan: undefined,
      minShares: 5,
    });
    expect(lay.cells.map((c) => c.status)).toEqual(['crosses', 'crosses', 'place']);
  });

  it('treats every cell as filling when the other side has no price', () => {
    const { cells } = dragPlaceCells({
      prices: [0.3],
      side: 'back',
      runner: runner({ best: { back: 0.29 } }),
      marketId: 'm1',
      selectionId: 's1',
      selected: { id: 1, value: 10 },
      plan: undefined,
      minShares: 5,
    });
    expect(cells[0]?.status).toBe('crosses');
  });
});

describe('refusals', () => {
  const fine = {
    busy: false,
    gridMoved: false,
    runner: runner(),
    market: { status: 'OPEN' } as StoreMarket,
    hasStake: true,
    cells: [{ price: 0.4, cost: 10, shares: 25, status: 'place' as const }],
    totalCost: 10,
    oppositeHeld: 0,
    minShares: 5,
    availableBalance: '10' as unknown,
  };
  it.each<[string, Partial<typeof fine>, DragPlaceRefusal | null]>([
    ['nothing wrong (cost equal to the balance)', {}, null],
    ['a placement running, before anything else', { busy: true, gridMoved: true }, 'busy'],
    ['rows moved', { gridMoved: true, market: { status: 'CLOSED' } }, 'gridMoved'],
    ['one route missing', { runner: runner({ layRoute: null } as never) }, 'unavailable'],
    ['suspended', { market: { status: 'SUSPENDED' } }, 'suspended'],
    ['closed', { market: { status: 'CLOSED' } }, 'closed'],
    ['runner removed', { runner: runner({ status: 'REMOVED' } as never) }, 'closed'],
    ['no stake', { hasStake: false }, 'noStake'],
    ['no cells', { cells: [] }, 'overLimit'],
    ['5 held on the other token', { oppositeHeld: 5 }, 'oppositeHeld'],
    ['4.9 held on the other token', { oppositeHeld: 4.9 }, null],
    ['over the balance', { totalCost: 10.01 }, 'balance'],
    ['balance not known', { totalCost: 1e6, availableBalance: '' }, null],
  ])('%s', (_name, change, expected) => {
    expect(dragPlaceRefusal({ ...fine, ...change })).toBe(expected);
  });

  it('tells a refusal as an error, muted with the error switch', async () => {
    const p = placer({ availableBalance: () => 5 });
    await p.dp.release({ side: 'back', prices: [0.4], gridMoved: false });
    expect(p.notices.error).toHaveBeenCalledWith('refused:balance');
    const quiet = placer({ availableBalance: () => 5, settings: () => ({ global: { blockMarketErrors: true } }) });
    await quiet.dp.release({ side: 'back', prices: [0.4], gridMoved: false });
    expect(quiet.notices.error).not.toHaveBeenCalled();
    expect(quiet.placed).toEqual([]);
  });
});

describe('placing a drag', () => {
  it('places 6 back cells with 2 reaching the best lay: 4 placed, told as information', async () => {
    const p = placer();
    const done = p.dp.release({ side: 'back', prices: SIX_UP, gridMoved: false });
    await flush();
    // Three in flight, in drag order; the fourth waits for one to finish.
    expect(p.placed).toEqual([0.47, 0.48, 0.49]);
    expect(p.dp.busy).toBe(true);
    await answerAll(p);
    const counts = await done;
    expect(p.placed).toEqual([0.47, 0.48, 0.49, 0.5]);
    expect(counts).toMatchObject({ total: 6, placed: 4, skipped: 2, rejected: 0, stopped: 0 });
    expect(p.notices.info).toHaveBeenCalledWith('Placed 4 of 6 — 2 would fill');
    expect(p.notices.error).not.toHaveBeenCalled();
    expect(p.dp.busy).toBe(false);
  });

  it('refuses a second drag while one runs', async () => {
    const p = placer();
    void p.dp.release({ side: 'back', prices: [0.4, 0.41], gridMoved: false });
    await flush();
    await p.dp.release({ side: 'back', prices: [0.3, 0.31], gridMoved: false });
    expect(p.notices.error).toHaveBeenCalledWith('refused:busy');
  });

  it('stops when the market closes part-way, and says how many were not sent', async () => {
    const p = placer();
    const done = p.dp.release({ side: 'back', prices: [0.4, 0.41, 0.42, 0.43, 0.44], gridMoved: false });
    await flush();
    p.market.status = 'CLOSED';
    await answerAll(p);
    expect(await done).toMatchObject({ placed: 3, stopped: 2 });
    expect(p.notices.error).toHaveBeenCalledWith('Placed 3 of 5 — 2 not sent');
  });

  it('counts failed answers and thrown placements as rejected, and is silent after a wallet change', async () => {
    const p = placer({
      place: async (_s, price) => (price === 0.6 ? { error: 'no' } : Promise.reject(new Error('x'))),
    });
    expect(await p.dp.release({ side: 'lay', prices: [0.6, 0.55], gridMoved: false })).toMatchObject({ rejected: 2 });
    expect(p.notices.error).toHaveBeenCalledWith('Placed 0 of 2 — 2 rejected');

    let wallet = '0xabc';
    const q = placer({ wallet: () => wallet });
    const done = q.dp.release({ side: 'back', prices: [0.4, 0.41, 0.42, 0.43], gridMoved: false });
    await flush();
    wallet = '0xother';
    await answerAll(q);
    await done;
    expect(q.placed).toEqual([0.4, 0.41, 0.42]);
    expect(q.notices.info).not.toHaveBeenCalled();
    expect(q.notices.error).not.toHaveBeenCalled();
  });

  it('skips a cell that comes to cross while it waits its turn', async () => {
    const p = placer();
    const done = p.dp.release({ side: 'back', prices: [0.4, 0.41, 0.42, 0.45], gridMoved: false });
    await flush();
    p.setRunner(runner({ best: { back: 0.44, lay: 0.45 } }));
    await answerAll(p);
    expect(await done).toMatchObject({ placed: 3, skipped: 1 });
    expect(p.notices.info).toHaveBeenCalledWith('Placed 3 of 4 — 1 would fill');
  });
});

describe('the summary', () => {
  it.each([
    [{ placed: 2, skipped: 0, tooSmall: 0, rejected: 0, stopped: 0 }, 'Placed 2 of 2', 'info'],
    [{ placed: 1, skipped: 0, tooSmall: 1, rejected: 0, stopped: 0 }, 'Placed 1 of 2 — 1 too small', 'error'],
    [{ placed: 0, skipped: 2, tooSmall: 0, rejected: 0, stopped: 0 }, 'Placed 0 of 2 — 2 would fill', 'error'],
    [
      { placed: 0, skipped: 1, tooSmall: 1, rejected: 1, stopped: 1 },
      'Placed 0 of 4 — 1 would fill, 1 too small, 1 rejected, 1 not sent',
      'error',
    ],
  ])('%o', (counts, text, kind) => {
    const total = Object.values(counts).reduce((a, b) => a + b, 0);
    expect(dragPlaceSummary({ total, ...counts })).toEqual({ text, kind });
  });
});

describe('the press', () => {
  const ROW = 20;
  function gesture(rows: readonly number[] = [0.55, 0.54, 0.53, 0.52, 0.51, 0.5, 0.49, 0.48]) {
    const doc = new EventTarget();
    const win = new EventTarget();
    let list = rows;
    const released: unknown[] = [];
    const markers: unknown[] = [];
    const swallow = vi.fn();
    const g = createDragPlaceGesture({
      doc: doc as never,
      win: win as never,
      now: () => 1_000,
      rowAtPoint: (pt) => Math.floor(pt.clientY / ROW),
      visibleRows: () => ({ first: 1, last: 6 }),
      rowHeight: () => ROW,
      rows: () => list,
      rowShiftAt: () => -Infinity,
      swapSides: () => false,
      markerColumn: () => ({ x: 40, width: 40 }),
      preview: (_side, prices) => ({
        cells: prices.map((price) => ({ price, cost: 10, shares: 20, status: price >= 0.51 ? 'crosses' : 'place' })),
      }),
      setMarker: (m) => void markers.push(m),
      swallowNextClick: swallow,
      release: (r) => void released.push(r),
    });
    const mouse = (type: string, y: number) =>
      doc.dispatchEvent(Object.assign(new Event(type), { clientX: 0, clientY: y }));
    return { g, doc, win, released, markers, swallow, mouse, setRows: (r: readonly number[]) => void (list = r) };
  }

  it('starts only on a plain left press on a depth cell', () => {
    const t = gesture();
    expect(t.g.start({ clientX: 0, clientY: 50, button: 0, shiftKey: true }, { rowIndex: 2, columnKey: 'back' })).toBe(
      false,
    );
    expect(t.g.start({ clientX: 0, clientY: 50, button: 0 }, { rowIndex: 2, columnKey: 'center' })).toBe(false);
    expect(t.g.start({ clientX: 0, clientY: 50, button: 2 }, { rowIndex: 2, columnKey: 'back' })).toBe(false);
    expect(t.g.start({ clientX: 0, clientY: 50, button: 0 }, { rowIndex: 2, columnKey: 'back' })).toBe(true);
  });

  it('follows the pointer within the visible rows and places the range in drag order on release', () => {
    const t = gesture();
    t.g.start({ clientX: 0, clientY: 150, button: 0 }, { rowIndex: 7, columnKey: 'lay' });
    t.mouse('mousemove', 165); // less than a row away: still the press row
    expect(t.markers.at(-1) ?? null).toBeNull();
    t.mouse('mousemove', 10); // row 0, kept to the first visible row
    expect(t.markers.at(-1)).toMatchObject({
      fromRow: 1,
      toRow: 7,
      x: 40,
      labels: expect.arrayContaining([
        { rowIndex: 4, text: '' },
        { rowIndex: 5, text: '10.00' },
      ]),
    });
    t.mouse('mouseup', 10);
    expect(t.swallow).toHaveBeenCalledTimes(1);
    expect(t.released).toEqual([{ side: 'lay', prices: [0.48, 0.49, 0.5, 0.51, 0.52, 0.53, 0.54], gridMoved: false }]);
    expect(t.markers.at(-1)).toBeNull();
    // The listeners went with the press.
    t.mouse('mouseup', 10);
    expect(t.released).toHaveLength(1);
  });

  it('a release on the press row is a plain press; Escape and losing focus end the press and swallow the click', () => {
    const t = gesture();
    t.g.start({ clientX: 0, clientY: 50, button: 0 }, { rowIndex: 2, columnKey: 'back' });
    t.mouse('mouseup', 55);
    expect(t.released).toEqual([]);
    expect(t.swallow).not.toHaveBeenCalled();
    for (const end of [
      () => t.doc.dispatchEvent(Object.assign(new Event('keydown'), { key: 'Escape' })),
      () => t.win.dispatchEvent(new Event('blur')),
    ]) {
      t.g.start({ clientX: 0, clientY: 50, button: 0 }, { rowIndex: 2, columnKey: 'back' });
      t.mouse('mousemove', 110);
      end();
      expect(t.g.pressing).toBe(false);
    }
    expect(t.swallow).toHaveBeenCalledTimes(2);
    expect(t.released).toEqual([]);
  });

  it('reports the grid as moved when the row list changed during the press', () => {
    const t = gesture();
    t.g.start({ clientX: 0, clientY: 50, button: 0 }, { rowIndex: 2, columnKey: 'back' });
    t.setRows([0.6, 0.59, 0.58, 0.57, 0.56, 0.55, 0.54]);
    t.mouse('mouseup', 110);
    expect(t.released).toEqual([expect.objectContaining({ gridMoved: true })]);
  });
});
