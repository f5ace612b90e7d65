import { describe, expect, it, vi } from 'vitest';
import { line } from '../marketChannel/fixtures';
import { coalesce, divertTradePrints, dropRepeatedFullBooks } from './batching';
import { createIntake, orderCommitCount, QUEUE_LIMIT, type Batch, type WindowKind } from './intake';
import { isOrderBearing, markOrderBearing, splitStreamLines } from './lines';
import { NO_PAGE_PORTS } from './ports';
import { createActiveMarketsStore } from './store';
import { setTapeListener } from './tape';

const CRLF = '\r\n';

/** A market of two routed tokens, held under "c1". */
const market = () => ({
  id: 'c1',
  marketId: 'c1',
  conditionId: 'c1',
  tokenIds: ['t-y', 't-n'],
  displayKind: 'binary_two_runner',
  questionTokenIds: { yes: 't-y', no: 't-n' },
  runners: [
    {
      id: 't-y',
      selectionId: 't-y',
      canonicalQuestionSide: 'yes',
      backRoute: { tokenId: 't-y', routeType: 'yes_token' },
      layRoute: { tokenId: 't-n', routeType: 'no_token' },
    },
    {
      id: 't-n',
      selectionId: 't-n',
      canonicalQuestionSide: 'no',
      backRoute: { tokenId: 't-n', routeType: 'yes_token' },
      layRoute: { tokenId: 't-y', routeType: 'no_token' },
    },
  ],
});

const priceChange = (price: string, size: string, asset = 't-y', marketId = 'c1') =>
  line({
    event_type: 'price_change',
    market: marketId,
    price_changes: [{ asset_id: asset, price, side: 'BUY', size }],
  });
const book = (hash: string, asset = 't-y') =>
  line({ event_type: 'book', asset_id: asset, market: 'c1', bids: [{ price: '0.4', size: '10' }], asks: [], hash });
/** A user-channel line whose change message the sender built ahead. */
const userOrder = () =>
  line({ event_type: 'order', market: 'c1', _pb: [{ marketId: 'c1', orc: [{ id: 't-y', uo: [] }] }] }, 'user');

interface Options {
  kind?: WindowKind;
  hidden?: boolean;
  current?: string | null;
  map?: Record<string, unknown>;
  costMs?: number;
}

function harness({ kind = 'marketView', hidden = false, current = 'c1', map, costMs = 0 }: Options = {}) {
  let clock = 1_000;
  let timers: { at: number; run: () => void }[] = [];
  let state: Record<string, unknown> = map ?? { c1: market() };
  const applied: unknown[] = [];
  const renders: number[] = [];
  const handed: Batch[][] = [];
  const warn = vi.fn();
  const bookMissed = vi.fn();
  const intake = createIntake({
    kind,
    getMap: () => state,
    setMap: (next) => {
      state = next as Record<string, unknown>;
    },
    currentMarketId: () => current,
    isHidden: () => hidden,
    now: () => clock,
    setTimer: (run, ms) => timers.push({ at: clock + ms, run }),
    clearTimer: () => undefined,
    updateMarkets: () => (map0, changes) => {
      clock += costMs;
      applied.push(...changes);
      return { updated: { ...map0 }, actions: [] };
    },
    pushActions: () => undefined,
    requestRender: () => renders.push(applied.length),
    handOff: (batches) => handed.push(batches),
    ports: NO_PAGE_PORTS,
    warn,
    onBookMissedWhileHidden: bookMissed,
  });
  const advance = (ms: number) => {
    const until = clock + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers[0];
      if (!next || next.at > until) break;
      timers = timers.slice(1);
      clock = Math.max(clock, next.at);
      next.run();
    }
    clock = Math.max(clock, until);
  };
  const send = (...lines: string[]) => intake.addStreamUpdate({ payload: lines.map((l) => l + CRLF).join('') });
  return { intake, advance, send, applied, renders, handed, warn, bookMissed };
}

describe('stream lines', () => {
  it.each([
    ['', '', [], ''],
    ['', 'a\r\nb\r\n', ['a', 'b'], ''],
    ['', 'a\r\nb', ['a'], 'b'],
    ['par', 'tial\r\n', ['partial'], ''],
    ['', 'one line without end', [], 'one line without end'],
    ['', 'a\nb\r\n', ['a\nb'], ''],
  ])('tail %j + %j', (tail, text, frames, rest) => {
    expect(splitStreamLines(tail, text)).toEqual({ frames, tail: rest });
  });

  it('keeps the part after the last CR LF for the next payload', () => {
    const { intake, advance, applied } = harness();
    const whole = priceChange('0.41', '10') + CRLF;
    intake.addStreamUpdate({ payload: whole.slice(0, 20) });
    advance(100);
    expect(applied).toHaveLength(0);
    intake.addStreamUpdate({ payload: whole.slice(20) });
    advance(100);
    expect(applied).toHaveLength(1);
  });

  it('maps only the last book of an asset in a payload, and the tape sees both', () => {
    const seen: string[] = [];
    setTapeListener({
      wants: () => true,
      onBook: (asset) => seen.push(String(asset)),
      onLevel: () => undefined,
      onTrade: () => undefined,
    });
    try {
      const { send, advance, applied } = harness();
      send(book('h1'), book('h2'));
      advance(100);
      expect(seen).toEqual(['t-y', 't-y']);
      expect(JSON.stringify(applied)).toContain('h2');
      expect(JSON.stringify(applied)).not.toContain('h1');
    } finally {
      setTapeListener(null);
    }
  });

  it.each([
    ['a hidden market view', { hidden: true }, [true, false, true]],
    ['the main window', { kind: 'main' as const }, [true, false, true]],
    ['a visible market view', {}, [true, true, true]],
  ])('%s takes trades, prices and user lines as %j', (_, options, taken) => {
    const lines = [
      line({ event_type: 'last_trade_price', market: 'c1', asset_id: 't-y', price: '0.4', size: '3', side: 'BUY' }),
      priceChange('0.41', '10'),
      userOrder(),
    ];
    const got = lines.map((text) => {
      const { send, advance, applied, handed } = harness(options);
      send(text);
      advance(1_000);
      return applied.length + handed.length > 0;
    });
    expect(got).toEqual(taken);
  });

  // The socket sends a book only on subscribing: one let go is not sent again.
  it.each([
    ['a hidden market view, a book of its market', { hidden: true }, book('h1'), true],
    ['a hidden market view, a price change', { hidden: true }, priceChange('0.41', '10'), false],
    [
      'a hidden market view, a book of a market not held',
      { hidden: true },
      line({ event_type: 'book', asset_id: 'x-y', market: 'other', bids: [], asks: [], hash: 'h' }),
      false,
    ],
    ['a hidden market view with no market yet', { hidden: true, map: {} }, book('h1'), false],
    ['a visible market view, a book', {}, book('h1'), false],
    ['the main window, a book', { kind: 'main' as const, hidden: true }, book('h1'), false],
  ])('%s', (_, options, text, told) => {
    const { send, bookMissed } = harness(options);
    send(text);
    expect(bookMissed.mock.calls.length > 0).toBe(told);
  });

  it('drops heartbeats, unheld markets and unparsable lines; passes lines naming no id', () => {
    const { send, advance, applied } = harness();
    send(
      line({ event_type: 'heartbeat' }),
      'PONG',
      priceChange('0.41', '10', 'other-token', 'other-market'),
      '{"_channel":"market","market":"c1",',
      priceChange('0.42', '10'),
    );
    advance(100);
    expect(applied).toHaveLength(1);
  });

  it('with an empty map passes only order traffic', () => {
    const { send, advance, handed } = harness({ kind: 'main', map: {} });
    send(priceChange('0.41', '10'), line({ event_type: 'last_trade_price', market: 'c1' }));
    advance(1_000);
    expect(handed).toHaveLength(0);
  });
});

describe('queue and flush', () => {
  it('keeps at most 4,000 batches by dropping the oldest price batch, never an order-bearing one', () => {
    const { intake, advance, handed } = harness({ kind: 'main' });
    intake.queueMarketUpdates([{ marketId: 'c1', tag: 'order' }]);
    for (let i = 0; i <= QUEUE_LIMIT; i += 1)
      intake.addStreamUpdate({
        payload: `${line({ event_type: 'last_trade_price', market: 'c1', asset_id: 't-y', price: '0.4', size: String(i + 1) })}${CRLF}`,
      });
    expect(intake.queued()).toBe(QUEUE_LIMIT);
    advance(100);
    const batches = handed.flat();
    expect(batches).toHaveLength(QUEUE_LIMIT);
    expect(batches[0]?.orderBearing).toBe(true);
    // The first price batch (size 1) went; the second (size 2) is the oldest kept.
    expect(JSON.stringify(batches[1]?.messages)).toContain('"ltp"');
    expect(JSON.stringify(batches.slice(1).map((b) => b.messages))).not.toContain('[0.4,1]');

    const orders = harness({ kind: 'main' });
    for (let i = 0; i <= QUEUE_LIMIT; i += 1) orders.intake.queueMarketUpdates([{ marketId: 'c1', n: i }]);
    expect(orders.intake.queued()).toBe(QUEUE_LIMIT + 1);
  });

  it('queues nothing in a window that reduces no markets, and says so once', () => {
    const { intake, send, warn } = harness({ kind: 'other' });
    send(priceChange('0.41', '10'));
    intake.queueMarketUpdates([{ marketId: 'c1' }]);
    expect(intake.queued()).toBe(0);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('hands every batch of a flush to the worker as one group, in order', () => {
    const { send, advance, handed } = harness({ kind: 'main' });
    send(userOrder());
    send(line({ event_type: 'last_trade_price', market: 'c1', asset_id: 't-y', price: '0.4', size: '3' }));
    advance(99);
    expect(handed).toHaveLength(0);
    advance(1);
    expect(handed).toHaveLength(1);
    expect(handed[0]?.map((batch) => batch.orderBearing)).toEqual([true, false]);
  });

  it('applies an order message that arrives during a long run next, and commits right after it', () => {
    const { send, advance, applied, renders } = harness({ costMs: 3 });
    const before = orderCommitCount();
    // Tick changes are never merged, so the run has twelve messages to apply.
    const tick = (i: number) =>
      line({ event_type: 'tick_size_change', market: 'c1', asset_id: 't-y', new_tick_size: i % 2 ? '0.01' : '0.001' });
    send(...Array.from({ length: 12 }, (_, i) => tick(i)));
    advance(30);
    const firstSlice = applied.length;
    expect(firstSlice).toBeGreaterThan(0);
    expect(firstSlice).toBeLessThan(12);
    send(userOrder());
    advance(0);
    const orderAt = applied.findIndex((message) => isOrderBearing(message));
    expect(orderAt).toBe(firstSlice);
    expect(renders).toContain(orderAt + 1);
    advance(200);
    expect(applied).toHaveLength(13);
    expect(orderCommitCount()).toBe(before + 1);
  });
});

describe('batching', () => {
  it('merges three price messages of one market into one with one level per price', () => {
    const message = (levels: [string, string][], bestBid?: number) => ({
      marketId: 'c1',
      conditionId: 'c1',
      rc: [{ id: 't-y', atb: levels, ...(bestBid === undefined ? {} : { bestBid }) }],
    });
    const merged = coalesce([
      message(
        [
          ['0.4', '1'],
          ['0.41', '2'],
        ],
        0.41,
      ),
      message([['0.4', '5']]),
      message([['0.42', '1']], 0.42),
      { marketId: 'c2', rc: [{ id: 'x', atb: [] }] },
    ]);
    expect(merged).toEqual([
      {
        marketId: 'c1',
        conditionId: 'c1',
        rc: [
          {
            id: 't-y',
            atb: [
              ['0.4', '5'],
              ['0.41', '2'],
              ['0.42', '1'],
            ],
            bestBid: 0.42,
          },
        ],
        orc: [],
      },
      { marketId: 'c2', rc: [{ id: 'x', atb: [] }] },
    ]);
  });

  it('does not merge across order-bearing state and keeps full books apart', () => {
    const plain = { marketId: 'c1', rc: [{ id: 't-y', atb: [['0.4', '1']] }] };
    const marked = markOrderBearing({ marketId: 'c1', rc: [{ id: 't-y', atb: [['0.4', '2']] }] });
    const full = { marketId: 'c1', rc: [{ id: 't-y', atb: [], __pmFullBook: true }] };
    expect(coalesce([plain, marked, full, plain])).toHaveLength(4);
  });

  it('drops a full book whose hash was let through before, and an earlier full book of a token', () => {
    const hashes = new Map<string, string>();
    const full = (hash: string) => ({ marketId: 'c1', rc: [{ id: 't-y', __pmFullBook: true, __pmBookHash: hash }] });
    expect(dropRepeatedFullBooks([full('a'), full('b')], hashes)).toEqual([full('b')]);
    expect(dropRepeatedFullBooks([full('b')], hashes)).toEqual([]);
    hashes.delete('t-y');
    expect(dropRepeatedFullBooks([full('b')], hashes)).toEqual([full('b')]);
  });

  it('sends trade prints to the traded store and drops what is left empty', () => {
    const record = vi.fn();
    const messages = [
      { marketId: 'c1', rc: [{ id: 't-y', trd: [[0.4, 3]] }], orc: [] },
      {
        marketId: 'c1',
        rc: [
          { id: 't-y', trd: [[0.4, 1]], ltp: 0.4 },
          { id: 't-n', atb: [] },
        ],
      },
      { marketId: 'c1', rc: [{ id: 't-y', trd: [[0.4, 2]] }], orc: [{ id: 't-y' }] },
    ];
    expect(divertTradePrints(messages, record)).toEqual([
      {
        marketId: 'c1',
        rc: [
          { id: 't-y', ltp: 0.4 },
          { id: 't-n', atb: [] },
        ],
      },
      { marketId: 'c1', rc: [], orc: [{ id: 't-y' }] },
    ]);
    expect(record.mock.calls.map(([token, prints]) => [token, prints])).toEqual([
      ['t-y', [[0.4, 3]]],
      ['t-y', [[0.4, 1]]],
      ['t-y', [[0.4, 2]]],
    ]);
  });
});

describe('active-markets store', () => {
  it('tells a runner key of its own runner only, and everyone when a market arrives', () => {
    const { store, notify } = createActiveMarketsStore();
    const calls: string[] = [];
    store.subscribe(() => calls.push('all'));
    store.subscribe(() => calls.push('yes'), 'c1::t-y');
    store.subscribe(() => calls.push('no'), 'c1::t-n');
    store.subscribe(() => {
      throw new Error('broken reader');
    }, 'c1');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const first = market();
    notify({ c1: first });
    expect(calls.sort()).toEqual(['all', 'no', 'yes']);
    calls.length = 0;
    const changed = { ...first, runners: [{ ...first.runners[0] }, first.runners[1]] };
    notify({ c1: changed });
    expect(calls).toEqual(['all', 'yes']);
    expect(errors).toHaveBeenCalledWith('ActiveMarketsStore subscriber error:', expect.any(Error));
    errors.mockRestore();
    expect(store.getSnapshot()).toEqual({ c1: changed });
  });
});
