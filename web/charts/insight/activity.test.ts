import { describe, expect, it } from 'vitest';

import {
  bigTradeFloor,
  coveredFrom,
  coveredMinutes,
  HISTORY_CAP,
  historyPage,
  LIST_MAX,
  mergeFlow,
  mergeTrades,
  moneyFlow,
  QUEUE_MAX,
  setSmart,
  shownTrades,
  slugFrom,
  startHistory,
  toggleHistory,
  tradeAge,
  tradeRow,
  tradeRows,
  type TradeRow,
} from './activity';
import { openLiveFeed, PING_EVERY_MS, RECONNECT_MS, subscribeText } from './live-feed';
import type { PageWebSocket } from '../../streams/traded/pageSocket';

const COND = '0xcond';
const YES = 'yes-token';
const ctx = { condition: COND, yes: YES };
const W = (n: number) => `0x${n.toString(16).padStart(40, '0')}`;

const trade = (over: Partial<TradeRow> = {}): TradeRow => ({
  wallet: W(1),
  name: 'T',
  side: 'back',
  direction: 'BUY',
  price: 0.5,
  shares: 10,
  value: 5,
  ts: 1_000,
  tx: '0xaa',
  slug: 's',
  ...over,
});

describe('trade rows', () => {
  it.each([
    ['yes asset is back', { asset: YES }, 'back'],
    ['other asset is lay', { asset: 'no-token' }, 'lay'],
    ['no asset: outcome 0 is back', { outcomeIndex: 0 }, 'back'],
    ['no asset: outcome 1 is lay', { outcomeIndex: 1 }, 'lay'],
  ])('%s', (_, extra, side) => {
    const row = tradeRow({ proxyWallet: W(2), side: 'buy', price: 0.4, size: 10, timestamp: 5, ...extra }, ctx);
    expect(row?.side).toBe(side);
    expect(row?.direction).toBe('BUY');
    expect(row?.value).toBeCloseTo(4);
  });

  it('drops other conditions and malformed records one by one, newest first', () => {
    const rows = tradeRows(
      [
        { proxyWallet: W(1), side: 'SELL', price: 0.3, size: 1, timestamp: 10, conditionId: COND },
        { proxyWallet: W(2), side: 'BUY', price: 0.3, size: 1, timestamp: 20, conditionId: '0xother' },
        { proxyWallet: W(3), side: 'HOLD', price: 0.3, size: 1, timestamp: 30 },
        { side: 'BUY', price: 0.3, size: 1, timestamp: 40 },
        'not a record',
        null,
        { proxyWallet: W(4), side: 'BUY', usdcSize: 12, timestamp: 50_000_000_000_000 },
      ],
      ctx,
    );
    expect(rows.map((r) => r.wallet)).toEqual([W(4), W(1)]);
    // Without price and size the value is the USDC size; a stamp in ms is read as seconds.
    expect(rows[0]).toMatchObject({ value: 12, ts: 50_000_000_000 });
  });

  it('takes the slug of the record, else of the first trade of the condition, else of the first trade', () => {
    const trades = [
      { conditionId: '0xother', slug: 'other' },
      { conditionId: COND.toUpperCase(), slug: 'mine' },
    ];
    expect(slugFrom('record', trades, COND)).toBe('record');
    expect(slugFrom('', trades, COND)).toBe('mine');
    expect(slugFrom('', [trades[0]], COND)).toBe('other');
    expect(slugFrom('', [], COND)).toBe('');
  });
});

describe('merging trades', () => {
  it('lists a trade from the feed and from the reload once', () => {
    const payload = { proxyWallet: W(1).toUpperCase(), side: 'buy', price: 0.123456789, size: 10, timestamp: 7 };
    const fromFeed = tradeRow({ ...payload, transactionHash: '0xABC' }, ctx)!;
    const fromRead = tradeRow({ ...payload, price: 0.1234567, transactionHash: '0xabc' }, ctx)!;
    const other = tradeRow({ ...payload, size: 11, transactionHash: '0xabc' }, ctx)!;
    expect(mergeTrades([fromFeed], [fromRead, other], LIST_MAX)).toHaveLength(2);
  });

  it('keeps the newest within the cap: a queue of a minimised hour holds the newest 5,000', () => {
    const hour = Array.from({ length: 3_600 * 2 }, (_, i) => trade({ ts: i, tx: `0x${i}` }));
    let queue: TradeRow[] = [];
    for (let i = 0; i < hour.length; i += 600) queue = mergeTrades(queue, hour.slice(i, i + 600), QUEUE_MAX);
    expect(queue).toHaveLength(QUEUE_MAX);
    expect(queue[0]?.ts).toBe(hour.length - 1);
    expect(queue.at(-1)?.ts).toBe(hour.length - QUEUE_MAX);
  });

  it('keeps only the last hour in the money-flow list', () => {
    const now = 10_000;
    const flow = mergeFlow([trade({ ts: now - 3_601, tx: 'old' })], [trade({ ts: now - 3_600, tx: 'edge' })], now);
    expect(flow.map((t) => t.tx)).toEqual(['edge']);
  });

  it.each([
    ['a full answer covers back to its oldest trade', 500, null, 100],
    ['an earlier covered time stays', 500, 50, 50],
    ['a shorter answer clears it', 499, 50, null],
  ])('%s', (_, count, previous, expected) => {
    const answer = Array.from({ length: count }, (_, i) => trade({ ts: 100 + i, tx: `0x${i}` }));
    expect(coveredFrom(answer, count, previous)).toBe(expected);
  });
});

describe('money flow and big trades', () => {
  const now = 100_000;
  it('a SELL of 100 at 0.30 on the back side adds $70 to the lay side', () => {
    const flow = moneyFlow(
      [
        trade({ direction: 'SELL', side: 'back', price: 0.3, shares: 100, value: 30, ts: now }),
        trade({ direction: 'BUY', side: 'back', price: 0.5, shares: 60, value: 30, ts: now }),
      ],
      15,
      now,
    );
    expect(flow).toEqual({ back: 30, lay: 70, backPct: 30, layPct: 70 });
  });

  it('ignores trades outside the window and sales without a sound price or shares', () => {
    const list = [
      trade({ ts: now - 5 * 60 - 1, value: 99 }),
      trade({ direction: 'SELL', price: 1.2, ts: now }),
      trade({ direction: 'SELL', shares: 0, ts: now }),
    ];
    expect(moneyFlow(list, 5, now)).toBeNull();
    expect(moneyFlow(list, 15, now)?.back).toBe(99);
  });

  it.each([
    ['covered time inside the window', now - 7 * 60 - 30, 15, 7],
    ['covered time before the window', now - 20 * 60, 15, null],
    ['nothing missing', null, 15, null],
  ])('%s', (_, covered, minutes, expected) => {
    expect(coveredMinutes(covered, minutes, now)).toBe(expected);
  });

  it.each([
    ['10% of 25 keeps the third largest and above', 25, { mode: 'pct', pct: 10, minUsd: 1 }, 23],
    ['5% of 3 keeps at least the largest', 3, { mode: 'pct', pct: 5, minUsd: 1 }, 3],
    ['usd mode is the minimum itself', 25, { mode: 'usd', pct: 10, minUsd: 12 }, 12],
  ] as const)('%s', (_, count, choice, floor) => {
    const list = Array.from({ length: count }, (_, i) => trade({ value: i + 1, tx: `0x${i}` }));
    list.push(trade({ value: null, tx: 'none' }), trade({ value: -5, tx: 'neg' }));
    expect(bigTradeFloor(list, choice)).toBe(floor);
  });
});

describe('shown trades', () => {
  const list = Array.from({ length: 60 }, (_, i) => trade({ wallet: W(i), value: i, ts: 1_000 - i, tx: `0x${i}` }));
  const look = {
    label: (w: string) => (w === W(3) || w === W(40) ? ('blue' as const) : null),
    tags: (t: TradeRow) => ({ smart: Number.parseInt(t.wallet.slice(2), 16) % 10 === 0, bot: t.wallet === W(1) }),
  };
  const off = { label: 'all' as const, big: false, smart: false, hideBots: false };
  const big = { mode: 'usd' as const, pct: 10, minUsd: 50 };

  it.each([
    ['no filter: the first 25', off, false, 25, W(0)],
    ['smart money counts through the list', { ...off, smart: true }, false, 6, W(0)],
    ['label filter first', { ...off, label: 'blue' as const }, false, 2, W(3)],
    ['big trades over the labelled rows', { ...off, label: 'blue' as const, big: true }, false, 0, undefined],
    ['hide bots', { ...off, hideBots: true }, false, 25, W(0)],
    ['history mode has no row limit', off, true, 60, W(0)],
  ])('%s', (_, filters, history, length, first) => {
    const shown = shownTrades(list, filters, big, look, 25, history);
    expect(shown.rows).toHaveLength(length);
    expect(shown.rows[0]?.wallet).toBe(first);
  });

  it('with the smart filter every candidate is looked up, not only the rows shown', () => {
    const shown = shownTrades(list, { ...off, smart: true }, big, look, 3, false);
    expect(shown.rows).toHaveLength(3);
    expect(shown.candidates).toHaveLength(60);
  });
});

describe('history mode', () => {
  const page = (n: number, from: number, cursor: string | null) => ({
    rows: Array.from({ length: n }, (_, i) => trade({ ts: from - i, tx: `0x${from - i}` })),
    count: n,
    cursor,
  });

  it('stops with the cap once more than 10,000 trades were read, though a cursor remains', () => {
    let s = startHistory(page(500, 100_000, null).rows, 500, 'c1');
    expect(s.status).toBe('loading');
    let ts = 99_500;
    while (s.status === 'loading' || s.status === 'more') {
      s = historyPage(s, page(100, ts, 'next'));
      ts -= 100;
    }
    expect(s.status).toBe('cap');
    expect(s.read).toBe(HISTORY_CAP + 100);
    expect(s.cursor).toBe('next');
  });

  it.each([
    ['no next cursor is the start of the market', page(100, 10, null), 'end'],
    ['a failed page offers to try again', null, 'failed'],
  ])('%s', (_, next, status) => {
    expect(historyPage(startHistory([], 500, 'c'), next).status).toBe(status);
  });

  it('turns the smart filter on and restores it after, unless the user changed it meanwhile', () => {
    const start = { smart: false, before: null, touched: false };
    expect(toggleHistory(toggleHistory(start, true), false).smart).toBe(false);
    const changed = setSmart(setSmart(toggleHistory(start, true), false), true);
    expect(toggleHistory(changed, false).smart).toBe(true);
    expect(toggleHistory(setSmart(toggleHistory(start, true), false), false).smart).toBe(false);
  });
});

it.each([
  [59, '59s', true],
  [60, '1m', false],
  [3_599, '59m', false],
  [3_600, '1h', false],
  [86_400, '1d', false],
])('a trade %i s old reads %s', (age, textOut, fresh) => {
  expect(tradeAge(1_000_000 - age, 1_000_000)).toEqual({ text: textOut, fresh });
});

class FakeSocket implements PageWebSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  closed = false;
  onopen: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: unknown) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(t: string) {
    this.sent.push(t);
  }
  close() {
    this.closed = true;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop() {
    this.onclose?.({});
  }
}

function feedRig() {
  FakeSocket.all = [];
  let now = 0;
  const timers: { fn: () => void; at: number; id: number }[] = [];
  let id = 0;
  const trades: unknown[] = [];
  let connects = 0;
  const feed = openLiveFeed(
    'wss://live.test',
    'a-slug',
    { trade: (p) => trades.push(p), connected: () => connects++ },
    {
      WebSocket: FakeSocket,
      now: () => now,
      setTimer: (fn, ms) => {
        timers.push({ fn, at: now + ms, id: ++id });
        return id;
      },
      clearTimer: (h) => {
        const i = timers.findIndex((t) => t.id === h);
        if (i >= 0) timers.splice(i, 1);
      },
    },
  );
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers[0];
      if (!next || next.at > end) break;
      timers.shift();
      now = Math.max(now, next.at);
      next.fn();
    }
    now = end;
  };
  return {
    feed,
    trades,
    connects: () => connects,
    advance,
    jump: (ms: number) => (now += ms),
    timers,
  };
}

describe('live feed', () => {
  it('subscribes to the market slug, pings every 30 s and passes activity payloads only', () => {
    const rig = feedRig();
    const ws = FakeSocket.all[0]!;
    expect(ws.url).toBe('wss://live.test');
    ws.open();
    expect(JSON.parse(ws.sent[0] ?? '')).toEqual({
      action: 'subscribe',
      subscriptions: [{ topic: 'activity', type: 'orders_matched', filters: '{"market_slug":"a-slug"}' }],
    });
    expect(rig.connects()).toBe(1);
    rig.advance(PING_EVERY_MS);
    expect(ws.sent.at(-1)).toBe('ping');
    for (const data of [
      'pong',
      '{"topic":"activity"}',
      '{"topic":"other","payload":{"a":1}}',
      '{"topic":"activity","payload":"text"}',
      'payload but not json',
      '{"topic":"activity","payload":{"proxyWallet":"0x1"}}',
    ])
      ws.onmessage?.({ data });
    expect(rig.trades).toEqual([{ proxyWallet: '0x1' }]);
  });

  it('reconnects 2 s after a close and reports each open; stop ends it', () => {
    const rig = feedRig();
    FakeSocket.all[0]!.open();
    FakeSocket.all[0]!.drop();
    rig.advance(RECONNECT_MS - 1);
    expect(FakeSocket.all).toHaveLength(1);
    rig.advance(1);
    expect(FakeSocket.all).toHaveLength(2);
    FakeSocket.all[1]!.open();
    expect(rig.connects()).toBe(2);
    rig.feed.stop();
    expect(FakeSocket.all[1]!.closed).toBe(true);
    FakeSocket.all[1]!.onclose?.({});
    rig.advance(60_000);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it('closes, and so reconnects, when two ticks are more than 120 s apart (the machine slept)', () => {
    const rig = feedRig();
    const ws = FakeSocket.all[0]!;
    ws.open();
    rig.jump(PING_EVERY_MS + 125_000);
    rig.advance(0);
    expect(ws.closed).toBe(true);
    expect(ws.sent).not.toContain('ping');
  });

  it('an error closes the socket', () => {
    feedRig();
    FakeSocket.all[0]!.onerror?.({});
    expect(FakeSocket.all[0]!.closed).toBe(true);
  });

  it('writes filters as JSON text', () => {
    expect(JSON.parse(JSON.parse(subscribeText('x"y')).subscriptions[0].filters)).toEqual({ market_slug: 'x"y' });
  });
});
