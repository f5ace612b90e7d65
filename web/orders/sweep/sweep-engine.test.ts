import { describe, expect, it } from 'vitest';
import { createSweepEngine, type BookSide, type SweepTrigger, type WatchInput } from './sweep-engine';

const YES = 'yes-token-1';
const NO = 'no-token-1';
const T0 = 1_700_000_000_000;

type Levels = Array<[number, number]>;
type Order = [id: string, price: number, shares: number, sourceId?: string];

type Step =
  | { book: { bids?: Levels; asks?: Levels }; ts?: number }
  | { level: [BookSide, number, number]; ts?: number }
  | { trade: [number, number]; token?: string; ts?: number }
  | { watches: Order[]; side?: BookSide; windowMs?: number }
  | { cancelMark: string[]; off?: true }
  | { advance: number };

interface Expected {
  side: BookSide;
  pulled: number;
}

function levels(list: Levels | undefined) {
  return (list ?? []).map(([price, size]) => ({ price: String(price), size: String(size) }));
}

/** A fake clock and a manual scheduler around one engine on one token pair. */
function harness() {
  let time = T0;
  const tasks: Array<{ due: number; fn: () => void; live: boolean }> = [];
  const cancelled = new Set<string>();
  const triggers: SweepTrigger[] = [];
  const engine = createSweepEngine({
    onTrigger: (t) => triggers.push(t),
    now: () => time,
    isOwnCancelled: (id) => cancelled.has(id),
    schedule: (fn, delay) => {
      const task = { due: time + delay, fn, live: true };
      tasks.push(task);
      return () => {
        task.live = false;
      };
    },
  });
  engine.setTokens([{ yes: YES, no: NO }]);
  const live = () => tasks.filter((t) => t.live);
  const advance = (ms: number) => {
    const end = time + ms;
    for (;;) {
      const next = live().sort((a, b) => a.due - b.due)[0];
      if (!next || next.due > end) break;
      time = Math.max(time, next.due);
      next.live = false;
      next.fn();
    }
    time = end;
  };
  const watch = (orders: Order[], side: BookSide = 'bids', windowMs?: number): WatchInput => ({
    tokenId: YES,
    bookSide: side,
    orders: orders.map(([id, price, shares, sourceId]) => ({ id, price, shares, sourceId: sourceId ?? id })),
    ...(windowMs === undefined ? {} : { windowMs }),
    meta: { marketId: 'm-1' },
  });
  const run = (steps: Step[]) => {
    for (const s of steps) {
      if ('book' in s) engine.onBook(YES, levels(s.book.bids), levels(s.book.asks), s.ts ?? time);
      else if ('level' in s) engine.onLevel(YES, s.level[0], String(s.level[1]), String(s.level[2]), s.ts ?? time);
      else if ('trade' in s) engine.onTrade(s.token ?? YES, String(s.trade[0]), String(s.trade[1]), s.ts ?? time);
      else if ('watches' in s) engine.setWatches([watch(s.watches, s.side, s.windowMs)]);
      else if ('cancelMark' in s) s.cancelMark.forEach((id) => (s.off ? cancelled.delete(id) : cancelled.add(id)));
      else advance(s.advance);
    }
  };
  return { engine, run, triggers, live, advance, watch, now: () => time };
}

// The common start: others show 1,000 shares at 0.40 (money 400) in front of
// an own bid at 0.39.
const OWN_BID: Order[] = [['own-1', 0.39, 100]];
const START: Step[] = [
  { watches: OWN_BID },
  {
    book: {
      bids: [
        [0.4, 1000],
        [0.39, 100],
      ],
      asks: [[0.45, 500]],
    },
  },
  { advance: 100 },
];

// An own bid of 1,000 at 0.40 behind 1,000 others, and a second own bid at 0.39.
const OWN_CANCEL_START: Step[] = [
  {
    watches: [
      ['own-40', 0.4, 1000],
      ['own-39', 0.39, 100],
    ],
  },
  {
    book: {
      bids: [
        [0.4, 2000],
        [0.39, 100],
      ],
    },
  },
  { advance: 100 },
];

const scenarios: Array<{ name: string; steps: Step[]; expect: Expected[] }> = [
  {
    name: 'others pull the level in front by level updates',
    steps: [...START, { level: ['bids', 0.4, 0] }, { advance: 60 }],
    expect: [{ side: 'bids', pulled: 400 }],
  },
  {
    // The second drop may still be traded, so it leaves the base; the first
    // one is a confirmed pull of everything that was not traded.
    name: 'a pull in two steps fires on the second step',
    steps: [...START, { level: ['bids', 0.4, 400] }, { advance: 10 }, { level: ['bids', 0.4, 0] }],
    expect: [{ side: 'bids', pulled: 240 }],
  },
  {
    name: 'the same drop claimed by trades within the hold',
    steps: [...START, { level: ['bids', 0.4, 0] }, { advance: 20 }, { trade: [0.4, 1000] }, { advance: 100 }],
    expect: [],
  },
  {
    name: 'a trade of the no token at 1 − p claims the pull',
    steps: [
      ...START,
      { level: ['bids', 0.4, 0] },
      { advance: 20 },
      { trade: [0.6, 1000], token: NO },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'the same drop as a new full book',
    steps: [...START, { book: { bids: [[0.39, 100]], asks: [[0.45, 500]] } }, { advance: 100 }],
    expect: [],
  },
  {
    name: "others' money below the minimum",
    steps: [
      { watches: OWN_BID },
      {
        book: {
          bids: [
            [0.4, 450],
            [0.39, 100],
          ],
        },
      },
      { advance: 100 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: '85 % pulled',
    steps: [...START, { level: ['bids', 0.4, 150] }, { advance: 100 }],
    expect: [],
  },
  {
    name: '90 % pulled',
    steps: [...START, { level: ['bids', 0.4, 100] }, { advance: 100 }],
    expect: [{ side: 'bids', pulled: 360 }],
  },
  {
    // 252 − 25.2 is 226.8, which falls a hair short of 0.9 × 252 in binary.
    name: 'exactly 90 % of 900 shares at 0.28',
    steps: [
      { watches: [['own-1', 0.27, 10]] },
      {
        book: {
          bids: [
            [0.28, 900],
            [0.27, 10],
          ],
        },
      },
      { advance: 100 },
      { level: ['bids', 0.28, 90] },
      { advance: 100 },
    ],
    expect: [{ side: 'bids', pulled: 226.8 }],
  },
  {
    name: 'the asks side is valued at 1 − p',
    steps: [
      { watches: [['own-a', 0.62, 100]], side: 'asks' },
      {
        book: {
          bids: [[0.55, 300]],
          asks: [
            [0.6, 1000],
            [0.62, 100],
          ],
        },
      },
      { advance: 100 },
      { level: ['asks', 0.6, 0] },
      { advance: 100 },
    ],
    expect: [{ side: 'asks', pulled: 400 }],
  },
  {
    name: 'a pull on the other side of the book',
    steps: [
      { watches: [['own-a', 0.62, 100]], side: 'asks' },
      {
        book: {
          bids: [[0.4, 1000]],
          asks: [
            [0.6, 1000],
            [0.62, 100],
          ],
        },
      },
      { advance: 100 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'only mirror orders are watched',
    steps: [
      { watches: [['mirror-1', 0.39, 100, 'own-elsewhere']] },
      {
        book: {
          bids: [
            [0.4, 1000],
            [0.39, 100],
          ],
        },
      },
      { advance: 100 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'own cancel marked before the drop',
    steps: [...OWN_CANCEL_START, { cancelMark: ['own-40'] }, { level: ['bids', 0.4, 1000] }, { advance: 100 }],
    expect: [],
  },
  {
    name: 'own cancel: the order unlisted before the drop',
    steps: [
      ...OWN_CANCEL_START,
      { watches: [['own-39', 0.39, 100]] },
      { level: ['bids', 0.4, 1000] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'an own cancel does not hide the others pulling after it',
    steps: [
      ...OWN_CANCEL_START,
      { cancelMark: ['own-40'] },
      { level: ['bids', 0.4, 1000] },
      { advance: 10 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [{ side: 'bids', pulled: 400 }],
  },
  {
    // The cancel failed: the drop was others pulling after all.
    name: 'an own cancel that did not happen',
    steps: [
      ...OWN_CANCEL_START,
      { cancelMark: ['own-40'] },
      { level: ['bids', 0.4, 1000] },
      { advance: 100 },
      { cancelMark: ['own-40'], off: true },
      { advance: 10 },
      { level: ['bids', 0.39, 100] },
    ],
    expect: [{ side: 'bids', pulled: 400 }],
  },
  {
    // A partial cancel of 999 shares: the book still shows them until the drop
    // comes, so the others' money stays 400 and a later pull of 85 % of it is
    // not taken for 90 % of an inflated figure.
    name: 'a shrunk own order still counts until its drop',
    steps: [
      ...OWN_CANCEL_START,
      {
        watches: [
          ['own-40', 0.4, 1],
          ['own-39', 0.39, 100],
        ],
      },
      { advance: 60 },
      { level: ['bids', 0.39, 100] },
      { advance: 10 },
      { level: ['bids', 0.4, 1001] },
      { advance: 100 },
      { level: ['bids', 0.4, 151] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'the same watches set again keep the readings',
    steps: [
      ...START,
      { level: ['bids', 0.4, 400] },
      { advance: 100 },
      { watches: OWN_BID },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [{ side: 'bids', pulled: 240 }],
  },
  {
    // Without a matched rise the own shares may stand at the front: the early
    // reading takes most of the drop as own fills and does not fire.
    name: 'own shares possibly at the front of the level',
    steps: [
      { book: { bids: [[0.4, 1300]] } },
      { advance: 3000 },
      { watches: [['own-40', 0.4, 300]] },
      { advance: 100 },
      { level: ['bids', 0.4, 300] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    // The same level, but the rise of 300 matched the new order, so the 1,000
    // others are known to be in front: both readings see the pull.
    name: 'own shares placed behind others by a matched rise',
    steps: [
      { book: { bids: [[0.4, 1000]] } },
      { advance: 100 },
      { level: ['bids', 0.4, 1300] },
      { advance: 100 },
      { watches: [['own-40', 0.4, 300]] },
      { advance: 100 },
      { level: ['bids', 0.4, 300] },
      { advance: 100 },
    ],
    expect: [{ side: 'bids', pulled: 400 }],
  },
  {
    name: 'a slow pull outside a short watch window',
    steps: [
      { watches: OWN_BID, windowMs: 300 },
      {
        book: {
          bids: [
            [0.4, 1000],
            [0.39, 100],
          ],
        },
      },
      { advance: 100 },
      { level: ['bids', 0.4, 400] },
      { advance: 600 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'the same slow pull inside the default window',
    steps: [
      { watches: OWN_BID },
      {
        book: {
          bids: [
            [0.4, 1000],
            [0.39, 100],
          ],
        },
      },
      { advance: 100 },
      { level: ['bids', 0.4, 400] },
      { advance: 600 },
      { level: ['bids', 0.4, 0] },
    ],
    expect: [{ side: 'bids', pulled: 240 }],
  },
  {
    name: 'a new order resets the readings',
    steps: [
      ...START,
      { level: ['bids', 0.4, 400] },
      { advance: 100 },
      { watches: [...OWN_BID, ['own-2', 0.38, 50]] },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'a re-listed order resets the readings',
    steps: [
      ...START,
      { level: ['bids', 0.4, 400] },
      { advance: 100 },
      {
        watches: [
          ['own-1', 0.39, 100],
          ['own-2', 0.38, 50],
        ],
      },
      { watches: [['own-2', 0.38, 50]] },
      { advance: 50 },
      {
        watches: [
          ['own-1', 0.39, 100],
          ['own-2', 0.38, 50],
        ],
      },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [],
  },
  {
    name: 'after a trigger a second pull needs a fresh build-up',
    steps: [
      ...START,
      { level: ['bids', 0.4, 50] },
      { advance: 100 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
      { level: ['bids', 0.4, 1000] },
      { advance: 100 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [
      { side: 'bids', pulled: 380 },
      { side: 'bids', pulled: 400 },
    ],
  },
  {
    name: 'bad input is ignored',
    steps: [
      ...START,
      { level: ['bids', Number.NaN, 0] },
      { level: ['bids', 0.4, -5] },
      { level: ['bids', 0.4, Number.POSITIVE_INFINITY] },
      { trade: [Number.NaN, 10] },
      { advance: 100 },
      { level: ['bids', 0.4, 0] },
      { advance: 100 },
    ],
    expect: [{ side: 'bids', pulled: 400 }],
  },
];

describe('sweep engine scenarios', () => {
  it.each(scenarios)('$name', ({ steps, expect: expected }) => {
    const h = harness();
    h.run(steps);
    expect(h.triggers.map((t) => t.bookSide)).toEqual(expected.map((e) => e.side));
    h.triggers.forEach((t, i) => {
      expect(t.pulled).toBeCloseTo(expected[i]!.pulled, 2);
    });
  });
});

describe('sweep engine', () => {
  it('fires only once the hold has passed, with the payload of both readings', () => {
    const h = harness();
    h.run([...START, { level: ['bids', 0.4, 0] }, { advance: 39 }]);
    expect(h.triggers).toEqual([]);
    h.run([{ advance: 1 }]);
    expect(h.triggers).toHaveLength(1);
    const t = h.triggers[0]!;
    expect(t).toMatchObject({ marketId: 'm-1', tokenId: YES, bookSide: 'bids', money: 400, traded: 0 });
    expect(t.pulled).toBeCloseTo(400, 6);
    expect(t.othersFirst.money).toBe(400);
    expect(t.othersFirst.pulled).toBeCloseTo(400, 6);
  });

  it('seeds a buffered book with the updates not older than the snapshot', () => {
    const h = harness();
    h.run([{ watches: OWN_BID }]);
    expect(h.engine.tokensWithoutBook()).toEqual([YES]);
    h.engine.onLevel(YES, 'bids', '0.40', '0', (T0 - 500) / 1000);
    h.engine.onLevel(YES, 'bids', '0.40', '600', T0 + 500);
    h.run([{ advance: 1000 }]);
    const seeded = h.engine.seedBook(YES, {
      buys: levels([
        [0.4, 1000],
        [0.39, 100],
      ]),
      sells: [],
      timestamp: T0,
    });
    expect(seeded).toBe(true);
    expect(h.engine.seedBook(YES, { buys: [], timestamp: T0 })).toBe(false);
    expect(h.engine.tokensWithoutBook()).toEqual([]);
    // 600 shares at 0.40 (money 240) were in the book: the earlier removal was dropped.
    h.run([{ advance: 100 }, { level: ['bids', 0.4, 0] }, { advance: 100 }]);
    expect(h.triggers.map((t) => Math.round(t.pulled))).toEqual([240]);
  });

  it('builds a whole book from the snapshot after the buffer overflowed', () => {
    const h = harness();
    h.run([{ watches: OWN_BID }]);
    for (let i = 0; i < 2500; i++) h.engine.onLevel(YES, 'bids', '0.30', String(i + 1), T0 - 10_000);
    expect(
      h.engine.seedBook(YES, {
        bids: levels([
          [0.4, 1000],
          [0.39, 100],
        ]),
        timestamp: T0,
      }),
    ).toBe(true);
    h.run([{ advance: 100 }, { level: ['bids', 0.4, 0] }, { advance: 100 }]);
    expect(h.triggers.map((t) => Math.round(t.pulled))).toEqual([400]);
  });

  it('filters raw lines by the known token ids', () => {
    const h = harness();
    expect(h.engine.wants(`{"event_type":"price_change","asset_id":"${NO}"}`)).toBe(true);
    expect(h.engine.wants(`{"asset_id":"${YES}","price":"0.4"}`)).toBe(true);
    expect(h.engine.wants('{"event_type":"price_change","asset_id":"other"}')).toBe(false);
    h.engine.setTokens([]);
    expect(h.engine.wants(`{"asset_id":"${YES}"}`)).toBe(false);
  });

  it('keeps one coalesced timer and dispose leaves none', () => {
    const h = harness();
    h.run([...START, { level: ['bids', 0.4, 900] }, { advance: 5 }, { level: ['bids', 0.4, 800] }]);
    expect(h.live()).toHaveLength(1);
    h.run([{ advance: 100 }]);
    expect(h.live()).toHaveLength(0);
    h.run([{ level: ['bids', 0.4, 700] }]);
    expect(h.live()).toHaveLength(1);
    h.engine.dispose();
    expect(h.live()).toHaveLength(0);
    h.run([{ level: ['bids', 0.4, 0] }, { advance: 100 }]);
    expect(h.triggers).toEqual([]);
    expect(h.live()).toHaveLength(0);
  });

  it('lets the trigger callback change the watches or dispose', () => {
    for (const action of ['setWatches', 'dispose'] as const) {
      let engineRef: ReturnType<typeof createSweepEngine> | null = null;
      const seen: number[] = [];
      let time = T0;
      const engine = createSweepEngine({
        now: () => time,
        schedule: () => () => undefined,
        holdMs: 0,
        onTrigger: (t) => {
          seen.push(t.pulled);
          if (action === 'dispose') engineRef?.dispose();
          else engineRef?.setWatches([]);
        },
      });
      engineRef = engine;
      engine.setTokens([{ yes: YES, no: NO }]);
      engine.setWatches([{ tokenId: YES, bookSide: 'bids', orders: [{ id: 'o', price: 0.39, shares: 100 }] }]);
      engine.onBook(
        YES,
        levels([
          [0.4, 1000],
          [0.39, 100],
        ]),
        [],
        time,
      );
      time += 100;
      engine.onLevel(YES, 'bids', '0.4', '0', time);
      time += 1;
      engine.onLevel(YES, 'bids', '0.39', '100', time);
      expect(seen.map(Math.round)).toEqual([400]);
      expect(engine.isWatching()).toBe(false);
    }
  });

  it('reads a book message without sides as empty and ignores unknown tokens', () => {
    const h = harness();
    h.run(START);
    h.engine.onLevel('unknown', 'bids', '0.4', '0', T0);
    h.engine.onBook('unknown', undefined, undefined, T0);
    h.engine.onBook(YES, undefined, null, h.now());
    h.run([{ advance: 100 }]);
    // The emptied book counted every drop as traded.
    expect(h.triggers).toEqual([]);
    expect(h.engine.isWatching()).toBe(true);
  });
});
