// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  correctBook,
  createBookRefreshRegistry,
  createBookRefresher,
  fetchBooksForTokens,
  fullBookTokenIds,
  onResume,
  selectMarketsToRefresh,
  type BookRefresherOptions,
} from '.';

type Fields = Record<string, unknown>;

function nth<T>(list: readonly T[], index: number): T {
  const item = list[index];
  if (item === undefined) throw new Error(`nothing at ${index}`);
  return item;
}

const settle = async () => {
  for (let i = 0; i < 6; i++) await Promise.resolve();
};

const markets = {
  m1: { tokens: ['a', 'b'] },
  m2: { tokens: ['c'] },
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(options: Partial<BookRefresherOptions> = {}) {
  let clock = 1_000_000;
  const registry = createBookRefreshRegistry();
  const fetches: { tokens: string[]; answer: ReturnType<typeof deferred<unknown>> }[] = [];
  const delivered: Fields[][] = [];
  const forgotten: string[][] = [];
  const refresher = createBookRefresher({
    getMarkets: () => markets,
    tokensOf: (id, all) => (all[id] as { tokens: string[] }).tokens,
    fetchBooks: (tokens) => {
      const answer = deferred<unknown>();
      fetches.push({ tokens, answer });
      return answer.promise;
    },
    deliverBooks: (books) => {
      delivered.push(books);
      return undefined;
    },
    forgetBookHashes: (tokens) => forgotten.push(tokens),
    now: () => clock,
    registry,
    ...options,
  });
  const pause = (ms: number) => {
    refresher.noteHidden();
    clock += ms;
    return refresher.noteVisible();
  };
  return { refresher, registry, fetches, delivered, forgotten, pause, advance: (ms: number) => (clock += ms) };
}

const book = (token: string, extra: Fields = {}): Fields => ({
  asset_id: token,
  bids: [{ price: '0.40', size: '10' }],
  asks: [{ price: '0.60', size: '10' }],
  ...extra,
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('refresh after a pause', () => {
  it.each([
    [1_500, false],
    [1_999, false],
    [2_000, true],
    [3_000, true],
  ])('a pause of %i ms refreshes: %s', async (ms, runs) => {
    const { pause, fetches, registry, forgotten } = setup();
    expect(pause(ms)).toBe(runs);
    await settle();
    expect(fetches.map((f) => f.tokens)).toEqual(runs ? [['a', 'b', 'c']] : []);
    expect(registry.isBookRefreshPending('m1')).toBe(runs);
    expect(forgotten).toEqual(runs ? [['a', 'b', 'c']] : []);
  });

  it('a window hidden at bind time refreshes on its first return, however short', async () => {
    const { refresher, fetches } = setup();
    let hidden = true;
    const doc = new EventTarget() as Document;
    Object.defineProperty(doc, 'hidden', { get: () => hidden });
    const unbind = refresher.bind(doc);
    hidden = false;
    doc.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(fetches).toHaveLength(1);
    unbind();
  });

  it('a resumed feed refreshes at once while visible, and waits while hidden', async () => {
    const { refresher, fetches } = setup();
    expect(refresher.noteFeedResumed({ hidden: true })).toBe(false);
    expect(refresher.noteVisible()).toBe(true);
    await settle();
    expect(fetches).toHaveLength(1);
  });

  it('delivers landed books and keeps them pending until the intake applied them', async () => {
    const { pause, fetches, delivered, registry, refresher } = setup();
    pause(3_000);
    await settle();
    nth(fetches, 0).answer.resolve([book('a'), book('c'), book('stranger')]);
    await settle();
    expect(delivered.map((books) => books.map((b) => b.asset_id))).toEqual([['a', 'c']]);
    // "b" never came: it leaves at once; "a" and "c" stay until applied.
    expect(registry.isBookRefreshPending('m1')).toBe(true);
    refresher.noteBooksLanded(['a', 'c']);
    expect(refresher.hasPending()).toBe(false);
  });

  it.each([
    ['an empty answer', (d: ReturnType<typeof deferred<unknown>>) => d.resolve([])],
    ['a failed fetch', (d: ReturnType<typeof deferred<unknown>>) => d.reject(new Error('offline'))],
    ['a malformed answer', (d: ReturnType<typeof deferred<unknown>>) => d.resolve({ not: 'a list' })],
  ])('%s delivers nothing and ends the pending state', async (_name, answer) => {
    const { pause, fetches, delivered, refresher } = setup();
    pause(3_000);
    await settle();
    answer(nth(fetches, 0).answer);
    await settle();
    expect(delivered).toEqual([]);
    expect(refresher.hasPending()).toBe(false);
  });

  it('a delivery that throws counts as nothing delivered', async () => {
    const { pause, fetches, refresher } = setup({
      deliverBooks: () => {
        throw new Error('intake gone');
      },
    });
    pause(3_000);
    await settle();
    nth(fetches, 0).answer.resolve([book('a')]);
    await settle();
    expect(refresher.hasPending()).toBe(false);
  });

  it('gives up after 10 s: the pending state ends and a late answer is ignored', async () => {
    const { pause, fetches, delivered, refresher } = setup();
    pause(3_000);
    await settle();
    vi.advanceTimersByTime(9_999);
    expect(refresher.hasPending()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(refresher.hasPending()).toBe(false);
    nth(fetches, 0).answer.resolve([book('a')]);
    await settle();
    expect(delivered).toEqual([]);
  });

  it('queues one rerun for requests while a refresh is out, dropping the first books', async () => {
    const { pause, fetches, delivered, refresher } = setup();
    pause(3_000);
    refresher.noteFeedResumed({ hidden: false });
    refresher.noteFeedResumed({ hidden: false });
    await settle();
    expect(fetches).toHaveLength(1);
    nth(fetches, 0).answer.resolve([book('a')]);
    await settle();
    expect(delivered).toEqual([]);
    expect(fetches).toHaveLength(2);
    nth(fetches, 1).answer.resolve([book('a')]);
    await settle();
    expect(delivered).toHaveLength(1);
    expect(fetches).toHaveLength(2);
  });

  it('stop clears the registry and ignores the answer in flight', async () => {
    const { pause, fetches, delivered, refresher, registry } = setup();
    const seen = vi.fn();
    registry.subscribeBookRefresh(seen);
    pause(3_000);
    refresher.stop();
    expect(refresher.hasPending()).toBe(false);
    expect(seen).toHaveBeenCalledTimes(2);
    await settle();
    fetches.at(0)?.answer.resolve([book('a')]);
    await settle();
    expect(delivered).toEqual([]);
    expect(pause(5_000)).toBe(false);
  });
});

describe('socket traffic during a refresh', () => {
  const line = (message: Fields) => JSON.stringify({ _channel: 'market', _stream: 'ridivedaza', ...message });
  const change = (token: string, price: string, size: string, hash: string, timestamp = '1700000000500') =>
    line({
      event_type: 'price_change',
      market: 'm',
      timestamp,
      price_changes: [{ asset_id: token, price, size, side: 'BUY', hash }],
    });

  it('a socket book not older than the REST book wins; other tokens are delivered', async () => {
    const { pause, fetches, delivered, refresher } = setup();
    pause(3_000);
    await settle();
    refresher.observeSocketFrame(line({ event_type: 'book', asset_id: 'a', timestamp: '1700000001000' }));
    refresher.observeSocketFrame('not json');
    nth(fetches, 0).answer.resolve([
      book('a', { timestamp: '1700000001000' }),
      book('b', { timestamp: '1700000001000' }),
    ]);
    await settle();
    expect(nth(delivered, 0).map((b) => b.asset_id)).toEqual(['b']);
  });

  it('replays the changes after the one whose hash matches the REST book', async () => {
    const { pause, fetches, delivered, refresher } = setup();
    pause(3_000);
    await settle();
    refresher.observeSocketFrame(change('a', '0.40', '99', 'H'));
    refresher.observeSocketFrame(change('a', '0.40', '0', 'x2'));
    refresher.observeSocketFrame(change('a', '0.45', '7', 'x3'));
    nth(fetches, 0).answer.resolve([book('a', { hash: 'H', timestamp: '1700000009000' })]);
    await settle();
    expect(nth(nth(delivered, 0), 0)).toEqual({
      asset_id: 'a',
      timestamp: '1700000009000',
      bids: [{ price: '0.45', size: '7' }],
      asks: [{ price: '0.60', size: '10' }],
    });
  });
});

describe('correctBook', () => {
  const changeAt = (price: string, size: string, ms: number | undefined, hash?: string) => ({
    side: 'BUY' as const,
    price,
    size,
    hash,
    ms,
  });
  const rest = { asset_id: 'a', timestamp: 1_700_000_000, hash: 'H0', buys: [{ price: '0.4', size: '1' }] };

  it.each([
    ['no socket traffic keeps the book', undefined, rest],
    ['a socket book without a time beats any REST book', { bookMs: Infinity, changes: [] }, null],
    ['an older socket book does not', { bookMs: 1_600_000_000_000, changes: [] }, rest],
    [
      'without a hash match only changes not older than the book apply',
      { bookMs: undefined, changes: [changeAt('0.40', '5', 1_699_999_999_000), changeAt('0.41', '6', undefined)] },
      {
        asset_id: 'a',
        timestamp: 1_700_000_000,
        bids: [
          { price: '0.4', size: '1' },
          { price: '0.41', size: '6' },
        ],
        asks: [],
      },
    ],
    [
      'a hash match at the end replays nothing',
      { bookMs: undefined, changes: [changeAt('0.40', '5', undefined, 'H0')] },
      rest,
    ],
  ])('%s', (_name, seen, expected) => {
    expect(correctBook(rest, seen)).toEqual(expected);
  });
});

describe('registry wait', () => {
  it('answers true at once without a refresh, true when the market lands, false at 10.5 s', async () => {
    const registry = createBookRefreshRegistry();
    await expect(registry.waitForBookRefresh('m1')).resolves.toBe(true);

    registry.publish(
      new Map([
        ['m1', new Set(['a'])],
        ['m2', new Set(['c'])],
      ]),
    );
    const landed = registry.waitForBookRefresh('m1');
    const never = registry.waitForBookRefresh('m2');
    registry.clearTokens(['a']);
    await expect(landed).resolves.toBe(true);
    let answer: boolean | undefined;
    void never.then((value) => (answer = value));
    await vi.advanceTimersByTimeAsync(10_499);
    expect(answer).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBe(false);
  });
});

describe('selection and helpers', () => {
  const all = { open: { status: 'OPEN' }, closed: { status: 'CLOSED' }, flagged: { closed: true } };
  it.each([
    [{ isMainWindow: false, marketUndockView: true, collapsed: false }, ['open']],
    [{ isMainWindow: true, marketUndockView: true, collapsed: false }, []],
    [{ isMainWindow: true, marketUndockView: false, collapsed: false }, ['open']],
    [{ isMainWindow: false, marketUndockView: true, collapsed: true }, []],
  ])('%o selects %o', (flags, ids) => {
    expect(Object.keys(selectMarketsToRefresh({ markets: all, ...flags }))).toEqual(ids);
  });

  it('reads books through the facade without gap filling', async () => {
    const fetchActiveMarketsInfo = vi.fn(() => Promise.resolve([]));
    await fetchBooksForTokens({ fetchActiveMarketsInfo }, ['a']);
    expect(fetchActiveMarketsInfo).toHaveBeenCalledWith({ tokenIds: ['a'], gapFill: false });
  });

  it('finds the full-book tokens of messages and of nested lists', () => {
    const message = (ids: [unknown, boolean][]) => ({ rc: ids.map(([id, full]) => ({ id, __pmFullBook: full })) });
    expect(
      fullBookTokenIds([
        message([
          ['a', true],
          ['b', false],
        ]),
        [message([[7, true]])],
      ]),
    ).toEqual(['a', '7']);
  });

  it('runs resume callbacks on focus unless hidden, past a throwing one', () => {
    const calls: string[] = [];
    const offBad = onResume(() => {
      throw new Error('bad');
    });
    const off = onResume(() => calls.push('resumed'));
    window.dispatchEvent(new Event('focus'));
    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    window.dispatchEvent(new Event('focus'));
    hidden.mockRestore();
    off();
    offBad();
    window.dispatchEvent(new Event('focus'));
    expect(calls).toEqual(['resumed']);
  });
});
