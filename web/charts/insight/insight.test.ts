import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fullMoney, positionValue, sharesText, shortMoney, tradeCountText } from './formats';
import { cleanLabels, createLabelStore, LABELS_EVENT, type LabelFiles } from './holder-labels';
import { mergeRuns, normaliseBigTrades, profileUrl, readInsightParams, runnerChoices, splitHolders } from './holders';
import {
  createPositionCache,
  createProfileLookup,
  ProfileCache,
  ProfileFetchQueue,
  PROFILES_KEY,
  textHash,
  wantedWallets,
} from './profiles';
import {
  ageBadge,
  DEFAULT_THRESHOLDS,
  holdersSummary,
  netPosition,
  NO_HOLDER_FILTERS,
  normaliseThresholds,
  passesHolderFilters,
  pnlTier,
  tagsOf,
  thresholdInput,
  type HeldPosition,
} from './tags';

const W = (n: number) => `0x${n.toString(16).padStart(40, '0')}`;

class MemoryStorage {
  map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_800_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe('profile look-up', () => {
  it('keeps the old trade count when stats fail, retries after 60 s and does not store it', async () => {
    const storage = new MemoryStorage();
    const cache = new ProfileCache(storage, Date.now);
    let statsFail = false;
    const stats = vi.fn(async () => {
      if (statsFail) throw new Error('500');
      return { trades: 42, createdAt: 1_700_000_000_000 };
    });
    const pnl = vi.fn(async () => 1_234);
    const lookUp = createProfileLookup({
      cache,
      sources: { pnl, stats },
      now: Date.now,
      persisted: () => cache.write(),
    });
    const wallet = W(1);

    const first = await lookUp(wallet);
    expect(first).toMatchObject({ pnl: 1_234, trades: 42, persist: true });
    expect(first.exp - Date.now()).toBe(30 * 60_000 + (textHash(wallet) % 360_000));
    expect(JSON.parse(storage.getItem(PROFILES_KEY) ?? '{}').w[wallet]).toEqual([
      1_234,
      42,
      1_700_000_000_000,
      first.exp,
    ]);

    // Expired; the next stats read fails.
    vi.setSystemTime(first.exp + 1);
    statsFail = true;
    pnl.mockResolvedValueOnce(9_999);
    const failed = await lookUp(wallet);
    expect(failed).toMatchObject({ pnl: 9_999, trades: 42, persist: false });
    expect(failed.exp - Date.now()).toBe(60_000);
    expect(JSON.parse(storage.getItem(PROFILES_KEY) ?? '{}').w[wallet][0]).toBe(1_234);

    // Fresh for 60 s, then asked again.
    await lookUp(wallet);
    expect(stats).toHaveBeenCalledTimes(2);
    vi.setSystemTime(Date.now() + 60_001);
    await lookUp(wallet);
    expect(stats).toHaveBeenCalledTimes(3);
  });

  it('joins a look-up under way', async () => {
    const cache = new ProfileCache(null, Date.now);
    const pnl = vi.fn(async () => 1);
    const lookUp = createProfileLookup({
      cache,
      sources: { pnl, stats: async () => ({ trades: 1, createdAt: 1 }) },
      now: Date.now,
    });
    await Promise.all([lookUp(W(2)), lookUp(W(2).toUpperCase().replace('0X', '0x'))]);
    expect(pnl).toHaveBeenCalledTimes(1);
  });

  it('hashes as h × 31 + code over 32 bits, absolute', () => {
    expect(textHash('ab')).toBe(97 * 31 + 98);
    // Overflows 32 bits and turns negative before the absolute value.
    const h = [...'0xffffffffffffffffffffffffffffffffffffffff'].reduce(
      (a, c) => (Math.imul(a, 31) + c.charCodeAt(0)) | 0,
      0,
    );
    expect(textHash('0xffffffffffffffffffffffffffffffffffffffff')).toBe(Math.abs(h));
  });

  it('adopts stored entries from another window unless memory expires no earlier', () => {
    const storage = new MemoryStorage();
    const now = Date.now();
    storage.setItem(
      PROFILES_KEY,
      JSON.stringify({
        v: 1,
        w: { [W(1)]: [5, 6, 7, now + 1_000], [W(2)]: [1, 1, 1, now - 1], [W(3)]: [8, 8, 8, now + 10] },
      }),
    );
    const cache = new ProfileCache(storage, () => now);
    cache.set(W(3), { pnl: 0, trades: 0, createdAt: 0, exp: now + 20, persist: true });
    cache.read();
    expect(cache.get(W(1))?.pnl).toBe(5);
    expect(cache.get(W(2))).toBeUndefined();
    expect(cache.get(W(3))?.pnl).toBe(0);
  });
});

describe('position cache', () => {
  it('keeps the old list when a read fails and asks again after 60 s', async () => {
    let fail = false;
    const read = vi.fn(async () => {
      if (fail) throw new Error('500');
      return [{ size: 10 }];
    });
    const cache = createPositionCache(read, Date.now);
    expect(await cache.positionsOf(W(1), '0xc')).toEqual([{ size: 10 }]);
    const key = `${W(1)}::0xc`;
    vi.setSystemTime(Date.now() + 10 * 60_000 + (textHash(key) % 120_000) + 1);
    fail = true;
    expect(await cache.positionsOf(W(1), '0xc')).toEqual([{ size: 10 }]);
    expect(read).toHaveBeenCalledTimes(2);
    vi.setSystemTime(Date.now() + 59_000);
    await cache.positionsOf(W(1), '0xc');
    expect(read).toHaveBeenCalledTimes(2);
    vi.setSystemTime(Date.now() + 1_001);
    await cache.positionsOf(W(1), '0xc');
    expect(read).toHaveBeenCalledTimes(3);
    expect(cache.cached(W(1).toUpperCase().replace('0X', '0x'), '0xc')).toEqual([{ size: 10 }]);
  });
});

describe('profile fetch queue', () => {
  it('runs 4 at a time and at most 24 starts in 10 s', async () => {
    const started: string[] = [];
    const pending: (() => void)[] = [];
    const queue = new ProfileFetchQueue({
      lookUp: (w) => {
        started.push(w);
        return new Promise<void>((r) => pending.push(r));
      },
      isFresh: () => false,
      now: Date.now,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
    queue.want(Array.from({ length: 30 }, (_, i) => W(i)));
    expect(started).toHaveLength(4);
    for (let round = 0; round < 10; round += 1) {
      pending.splice(0).forEach((r) => r());
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(started).toHaveLength(24);
    await vi.advanceTimersByTimeAsync(9_990);
    expect(started).toHaveLength(24);
    await vi.advanceTimersByTimeAsync(20);
    expect(started.length).toBeGreaterThan(24);
    expect(new Set(started).size).toBe(started.length);
  });

  it('skips fresh wallets and waits while paused', async () => {
    const started: string[] = [];
    const queue = new ProfileFetchQueue({
      lookUp: async (w) => void started.push(w),
      isFresh: (w) => w === W(1),
      now: Date.now,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: () => {},
    });
    queue.setPaused(true);
    queue.want([W(1), W(2)]);
    expect(started).toEqual([]);
    queue.setPaused(false);
    expect(started).toEqual([W(2)]);
  });

  it('looks up only the rows on screen unless a filter needs every profile', () => {
    const holders = Array.from({ length: 50 }, (_, i) => W(i));
    const onScreen = holders.slice(20, 30);
    expect(wantedWallets(holders, onScreen, false)).toEqual(onScreen);
    const all = wantedWallets(holders, onScreen, true);
    expect(all).toHaveLength(50);
    expect(all.slice(0, 10)).toEqual(onScreen);
    // A row on screen that is not a candidate (filtered away) is not looked up.
    expect(wantedWallets(holders.slice(0, 5), [W(3), W(40)], false)).toEqual([W(3)]);
  });
});

describe('tags, tiers and age', () => {
  it.each([
    [-50_000, 0],
    [-1_000.01, 1],
    [-1_000, 2],
    [999, 2],
    [1_000, 3],
    [99_999, 4],
    [100_000, 5],
    [null, null],
  ])('P&L %s is tier %s', (pnl, tier) => expect(pnlTier(pnl)).toBe(tier));

  it.each([
    [0.4, '0d', 'recent'],
    [31.9, '32d', 'recent'],
    [32, '1m', 'older'],
    [364, '12m', 'older'],
    [365, '1y+', 'older'],
  ])('an account %s days old shows %s', (days, text, group) => expect(ageBadge(days)).toMatchObject({ text, group }));

  it('tags smart and bot by the thresholds; a label decides instead', () => {
    const zero = normaliseThresholds({ smartPnl: 0, smartTrades: 0 });
    const known = [
      { pnl: -90_000, trades: 0, createdAt: 1 },
      { pnl: 0, trades: 3, createdAt: 1 },
    ];
    for (const p of known) expect(tagsOf(p, null, zero).smart).toBe(true);
    expect(tagsOf({ pnl: null, trades: 5, createdAt: 1 }, null, zero).smart).toBe(false);
    expect(tagsOf({ pnl: 200_000, trades: 10_000, createdAt: 1 }, null, DEFAULT_THRESHOLDS)).toMatchObject({
      smart: true,
      bot: true,
    });
    expect(tagsOf({ pnl: 200_000, trades: 10_000, createdAt: 1 }, 'pink', DEFAULT_THRESHOLDS)).toEqual({
      smart: false,
      bot: false,
      fromLabel: true,
    });
  });

  it.each([
    [undefined, DEFAULT_THRESHOLDS],
    [
      { smartPnl: -5, smartTrades: 12.6, botTrades: 0 },
      { smartPnl: 0, smartTrades: 13, botTrades: 1 },
    ],
    [
      { smartPnl: 'x', smartTrades: 2e9, botTrades: '500' },
      { smartPnl: 100_000, smartTrades: 1e8, botTrades: 500 },
    ],
  ])('thresholds %j read as %j', (raw, want) => expect(normaliseThresholds(raw)).toEqual(want));

  it('summarises known P&L weighted by shares', () => {
    const now = Date.now();
    const s = holdersSummary(
      [
        { shares: 100, profile: { pnl: 10_000, trades: 1, createdAt: now - 5 * 86_400_000 } },
        { shares: 300, profile: { pnl: -2_000, trades: 1, createdAt: now - 400 * 86_400_000 } },
        { shares: 50, profile: null },
      ],
      now,
    );
    expect(s).toMatchObject({
      known: 2,
      total: 3,
      totalPnl: 8_000,
      weightedPnl: 1_000,
      over10k: 1,
      recent: 1,
      older: 1,
    });
    expect(s.tiers).toEqual([0, 1, 0, 0, 1, 0]);
  });
});

const pos = (side: 'back' | 'lay', shares: number, extra: Partial<HeldPosition> = {}): HeldPosition => ({
  side,
  asset: side === 'back' ? 'Y' : 'N',
  outcome: side === 'back' ? 'Alder' : 'Not Alder',
  shares,
  avgPrice: 0.5,
  curPrice: side === 'back' ? 0.6 : 0.4,
  currentValue: shares * (side === 'back' ? 0.6 : 0.4),
  cost: shares * 0.5,
  cashPnl: 0,
  realizedPnl: null,
  redeemable: false,
  ...extra,
});

describe('holder filters and threshold fields', () => {
  const now = Date.UTC(2026, 11, 1);
  const day = 86_400_000;
  const elite = { pnl: 250_000, trades: 300, createdAt: now - 400 * day };
  const newLoser = { pnl: -60_000, trades: 20, createdAt: now - 5 * day };
  const bot = { pnl: 2_000, trades: 20_000, createdAt: now - 100 * day };
  it.each([
    ['smart money keeps only smart rows', { smart: true }, [true, false, false, false]],
    ['hide bots drops the bot', { hideBots: true }, [true, true, false, true]],
    ['a hidden tier hides its rows; unknown P&L stays', { hiddenTiers: [0] }, [true, false, true, true]],
    ['a hidden age group hides its rows', { hiddenAges: ['recent' as const] }, [true, false, true, true]],
  ])('%s', (_, filters, expected) => {
    const f = { ...NO_HOLDER_FILTERS, ...filters };
    const rows = [elite, newLoser, bot, undefined];
    expect(rows.map((p) => passesHolderFilters(p, null, f, DEFAULT_THRESHOLDS, now))).toEqual(expected);
  });

  it('a label decides the tags the filters read', () => {
    const f = { ...NO_HOLDER_FILTERS, smart: true };
    expect(passesHolderFilters(newLoser, 'blue', f, DEFAULT_THRESHOLDS, now)).toBe(true);
    expect(passesHolderFilters(elite, 'amber', f, DEFAULT_THRESHOLDS, now)).toBe(false);
  });

  it.each([
    ['smartPnl', '$250,000.4', 250_000],
    ['smartPnl', '0', 0],
    ['smartTrades', '99.5', 100],
    ['botTrades', '0', null],
    ['botTrades', 'abc', null],
    ['botTrades', '', null],
  ] as const)('%s typed %j is %j', (field, typed, expected) => {
    expect(thresholdInput(field, typed)).toBe(expected);
  });
});

describe('net position', () => {
  it('10 back and 10.3 lay is flat with 10 pairs', () => {
    const net = netPosition([pos('back', 10), pos('lay', 10.3)]);
    expect(net).toMatchObject({ both: true, netSide: null, netShares: 0, pairs: 10, worth: 10, paid: 10.15 });
    expect(net.worstCase).toBeCloseTo(10 - 10.15);
    expect(net.ifLayWins).toBeCloseTo(10.3 - 10.15);
  });

  it('a larger side is the net side, worth pairs plus net shares at its price', () => {
    const net = netPosition([pos('back', 30), pos('lay', 10)]);
    expect(net).toMatchObject({ netSide: 'back', netShares: 20, pairs: 10 });
    expect(net.worth).toBeCloseTo(10 + 20 * 0.6);
  });

  it.each([
    ['one side under 0.5 shares', [pos('back', 10), pos('lay', 0.4)], false],
    ['an unknown cost', [pos('back', 10), pos('lay', 5, { cost: null })], true],
  ])('%s', (_, open, both) => {
    const net = netPosition(open);
    expect(net.both).toBe(both);
    if (both) expect(net.paid).toBeNull();
  });

  it('realized counts closed positions of tokens no longer held; under $1 is unknown', () => {
    expect(
      netPosition(
        [pos('back', 1, { realizedPnl: 5 })],
        [pos('lay', 0, { realizedPnl: 7 }), pos('back', 0, { realizedPnl: 100 })],
      ).realized,
    ).toBe(12);
    expect(netPosition([pos('back', 1, { realizedPnl: 0.4 })]).realized).toBeNull();
  });

  it('a resolved market gives no what-if figures', () => {
    expect(netPosition([pos('back', 10, { redeemable: true }), pos('lay', 4)]).worstCase).toBeNull();
  });
});

describe('holder labels', () => {
  const files = (initial: string | null): LabelFiles & { written: string[]; mkdirs: number; failNext: number } => {
    const f = {
      text: initial,
      written: [] as string[],
      mkdirs: 0,
      failNext: 0,
      exists: async () => f.text !== null,
      read: async () => f.text ?? '',
      write: async (t: string) => {
        if (f.failNext > 0) {
          f.failNext -= 1;
          throw new Error('no folder');
        }
        f.text = t;
        f.written.push(t);
      },
      mkdir: async () => void (f.mkdirs += 1),
    };
    return f;
  };
  const store = (f: LabelFiles, emit = vi.fn()) =>
    createLabelStore({
      files: f,
      emit,
      now: Date.now,
      pageId: '1-abc',
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });

  it.each([
    ['labels not an object', '{"version":1,"labels":[1]}', {}],
    ['a missing file', null, {}],
    ['not JSON', '{', {}],
    [
      'entries of the wrong form dropped',
      JSON.stringify({
        labels: {
          [W(1)]: { label: 'blue', name: 'A', ts: 1 },
          [W(2)]: { label: 'red', name: 'B', ts: 1 },
          '0x12': { label: 'blue', name: 'C', ts: 1 },
          [W(3)]: { label: 'pink', name: 'x'.repeat(65), ts: 1 },
          [W(4)]: { label: 'amber', name: 'D', ts: 'now' },
        },
      }),
      { [W(1)]: { label: 'blue', name: 'A', ts: 1 } },
    ],
  ])('loading with %s', async (_, text, want) => {
    const s = store(files(text));
    await s.load();
    expect(s.isLoaded()).toBe(true);
    expect(s.all()).toEqual(want);
  });

  it('sets under the trimmed lower-case wallet, tells other pages and saves 500 ms after the last change', async () => {
    const f = files(null);
    f.failNext = 1;
    const emit = vi.fn();
    const s = store(f, emit);
    const seen = vi.fn();
    s.subscribe(seen);
    s.setLabel(`  ${W(10).toUpperCase().replace('0X', '0x')} `, 'blue', 'Trader Ten');
    s.setLabel(W(11), 'amber');
    await vi.advanceTimersByTimeAsync(499);
    expect(f.written).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    // The first write failed: the folder is made and the write repeated.
    expect(f.mkdirs).toBe(1);
    expect(JSON.parse(f.written[0] ?? '{}')).toEqual({
      version: 1,
      labels: {
        [W(10)]: { label: 'blue', name: 'Trader Ten', ts: Date.now() - 500 },
        [W(11)]: { label: 'amber', name: '', ts: Date.now() - 500 },
      },
    });
    expect(emit).toHaveBeenLastCalledWith(LABELS_EVENT, { from: '1-abc', labels: s.all() });
    expect(seen).toHaveBeenCalledTimes(2);
    s.setLabel(W(10), 'pink');
    expect(s.labelOf(W(10))).toMatchObject({ label: 'pink', name: 'Trader Ten' });
    s.setLabel(W(10), 'nonsense');
    expect(s.labelOf(W(10))).toBeUndefined();
  });

  it('a received map replaces the whole map; its own echo and bad payloads are ignored', async () => {
    const f = files(null);
    const s = store(f);
    s.setLabel(W(1), 'blue', 'One');
    s.receive({ from: '1-abc', labels: {} });
    expect(s.labelOf(W(1))).toBeDefined();
    s.receive(JSON.stringify({ from: '2-xyz', labels: { [W(2)]: { label: 'pink', name: 'Two', ts: 5 } } }));
    expect(s.all()).toEqual({ [W(2)]: { label: 'pink', name: 'Two', ts: 5 } });
    s.receive({ from: '2-xyz', labels: 'all' });
    s.receive('not json');
    expect(Object.keys(s.all())).toEqual([W(2)]);
    await vi.advanceTimersByTimeAsync(500);
    expect(JSON.parse(f.written.at(-1) ?? '{}').labels).toEqual(s.all());
  });

  it('labels set before the file loads win over the file', async () => {
    const s = store(
      files(
        JSON.stringify({
          labels: { [W(1)]: { label: 'amber', name: 'F', ts: 1 }, [W(2)]: { label: 'pink', name: 'G', ts: 1 } },
        }),
      ),
    );
    s.setLabel(W(1), 'blue', 'Mine');
    await s.load();
    expect(s.labelOf(W(1))?.label).toBe('blue');
    expect(s.labelOf(W(2))?.label).toBe('pink');
    expect(cleanLabels(null)).toBeNull();
  });
});

describe('holders answer and parameters', () => {
  const entry = (token: string, holders: [string, number][]) => ({
    token,
    holders: holders.map(([w, amount]) => ({ proxyWallet: w, amount, name: '', pseudonym: '' })),
  });

  it('back is the yes-token entry, else the first; largest first, ties by wallet descending', () => {
    const answer = [
      entry('N', [[W(1), 5]]),
      entry('Y', [
        [W(2), 3],
        [W(4), 9],
        [W(3), 9],
      ]),
    ];
    const { back, lay } = splitHolders(answer, 'Y');
    expect(back.map((r) => r.wallet)).toEqual([W(4), W(3), W(2)]);
    expect(lay.map((r) => r.wallet)).toEqual([W(1)]);
    expect(splitHolders(answer, 'other').back.map((r) => r.wallet)).toEqual([W(1)]);
    expect(back[0]?.name).toBe(`${W(4).slice(0, 8)}\u2026`);
  });

  it('reads the roster, else one runner from the parameters', () => {
    const roster = JSON.stringify([{ i: '7', n: 'Alder', c: '0xc', y: '11' }, { n: 'no id' }]);
    const p = readInsightParams(`#/marketInsight?market=m1&roster=${encodeURIComponent(roster)}&tab=weird`);
    expect(p.tab).toBe('holders');
    expect(runnerChoices(p)).toEqual([{ id: '7', name: 'Alder', cond: '0xc', yes: '11' }]);
    expect(runnerChoices(readInsightParams('#/marketInsight?cond=0xd&tab=activity'))).toEqual([
      { id: 'all', name: 'Runner', cond: '0xd', yes: '' },
    ]);
  });

  it.each([
    [
      { mode: 'usd', pct: 15, minUsd: 0.2 },
      { mode: 'usd', pct: 15, minUsd: 1 },
    ],
    [
      { mode: 'x', pct: 7, minUsd: 5e12 },
      { mode: 'pct', pct: 10, minUsd: 1e9 },
    ],
    [null, { mode: 'pct', pct: 10, minUsd: 1_000 }],
  ])('big trades %j read as %j', (raw, want) => expect(normaliseBigTrades(raw)).toEqual(want));

  it.each([
    [W(1), `https://site.test/profile/${W(1)}`],
    ['0x12', null],
    [`${W(1)}/../../x`, null],
    ['javascript:alert(1)', null],
  ])('profile link of %s', (wallet, want) => expect(profileUrl(wallet, 'https://site.test')).toBe(want));

  it('merges consecutive trades at the same price, side and direction', () => {
    const t = (price: number, direction: 'BUY' | 'SELL', shares = 1) => ({
      side: 'back' as const,
      direction,
      price,
      shares,
      ts: 1,
    });
    const merged = mergeRuns([t(0.5, 'BUY'), t(0.5, 'BUY', 2), t(0.5, 'SELL'), t(0.5, 'BUY')]);
    expect(merged.map((m) => [m.count, m.shares])).toEqual([
      [2, 3],
      [1, 1],
      [1, 1],
    ]);
  });
});

describe('number formats', () => {
  it.each([
    [shortMoney, 1_234_567, '$1.23M'],
    [shortMoney, -12_345, '\u2212$12.3K'],
    [shortMoney, 0.3, '$0'],
    [shortMoney, null, '\u2014'],
    [(v: number) => shortMoney(v, true), 640, '+$640'],
    [fullMoney, -12_345.6, '\u2212$12,346'],
    [sharesText, 12_345, '12K'],
    [sharesText, 1_234, '1.2K'],
    [sharesText, 2_500_000, '2.50M'],
    [tradeCountText, 9_999, '9,999'],
    [tradeCountText, 25_000, '25.0K'],
    [positionValue, 150_000, '$150k'],
    [positionValue, 4_500, '$4.5k'],
  ] as [(v: number | null) => string, number | null, string][])('%o(%s) is %s', (fn, v, want) =>
    expect(fn(v)).toBe(want),
  );
});
