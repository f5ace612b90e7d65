import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SweepEngine, SweepEngineOptions, SweepTrigger } from './sweep-engine';
import { deriveWatches, startSweepProtection, type SweepProtectionDeps } from './sweep-protection';

type Bag = Record<string, unknown>;

const runner = (id: string, yes: string, no: string, unmatched: Bag[] = [], extra: Bag = {}) => ({
  selectionId: id,
  runnerName: `Runner ${id}`,
  backRoute: { tokenId: yes, routeType: 'yes_token' },
  layRoute: { tokenId: no, routeType: 'no_token' },
  activeOrders: { unmatched },
  ...extra,
});
const order = (id: string, side: string, tokenId: string, price: number, size: number, extra: Bag = {}): Bag => ({
  orderId: id,
  rawSide: side,
  tokenId,
  rawPrice: price,
  size,
  sizeMatched: 0,
  ...extra,
});

describe('the watches of a market', () => {
  it('puts each order on its display side and price, with its shares read from the raw fields', () => {
    const market = {
      marketId: 'm',
      runners: [
        runner('r', 'Y', 'N', [
          order('b1', 'BUY', 'Y', 0.4, 25),
          order('s1', 'SELL', 'Y', 0.6, 10), // a sell of the back token shows as a lay
          order('l1', 'BUY', 'N', 0.45, 20, { sizeMatched: 5 }), // a lay: the no token at 1 − p
          order('c1', 'SELL', 'N', 0.3, 8), // a sell of the lay token shows as a back
          order('rest', 'BUY', 'Y', 0.41, 5, { rawSize: 12, rawSizeMatched: 2 }), // dollars in size
          order('done', 'BUY', 'Y', 0.4, 10, { sizeMatched: 10 }),
          { rawSide: 'BUY', tokenId: 'Y', rawPrice: 0.4, size: 3 },
        ]),
      ],
    };
    const { pairs, watches } = deriveWatches(market);
    expect(pairs).toEqual([{ yes: 'Y', no: 'N' }]);
    expect(watches).toEqual([
      {
        tokenId: 'Y',
        bookSide: 'bids',
        orders: [
          { id: 'b1', price: 0.4, shares: 25 },
          { id: 'c1', price: 0.7, shares: 8 },
          { id: 'rest', price: 0.41, shares: 10 },
        ],
        meta: { marketId: 'm', selectionId: 'r', side: 'back', runnerName: 'Runner r' },
      },
      {
        tokenId: 'Y',
        bookSide: 'asks',
        orders: [
          { id: 's1', price: 0.6, shares: 10 },
          { id: 'l1', price: 0.55, shares: 15 },
        ],
        meta: { marketId: 'm', selectionId: 'r', side: 'lay', runnerName: 'Runner r' },
      },
    ]);
  });

  it('mirrors orders onto the runner whose back token is this one’s lay token, at the complement', () => {
    const market = {
      marketId: 'm',
      runners: [runner('a', 'A', 'B', [order('x', 'BUY', 'A', 0.3, 10)]), runner('b', 'B', 'A')],
    };
    const { watches } = deriveWatches(market);
    expect(watches.map((w) => [w.tokenId, w.bookSide, w.orders])).toEqual([
      ['A', 'bids', [{ id: 'x', price: 0.3, shares: 10 }]],
      ['B', 'asks', [{ id: 'x~mirror', sourceId: 'x', price: 0.7, shares: 10 }]],
    ]);
  });

  it('uses the short window on crypto up/down markets only', () => {
    const orders = [order('b', 'BUY', 'Y', 0.5, 10)];
    const plain = deriveWatches({ marketId: 'm', slug: 'rovers-win', runners: [runner('r', 'Y', 'N', orders)] });
    const crypto = deriveWatches({
      marketId: 'm',
      slug: 'btc-updown-15m-1765900000',
      runners: [runner('r', 'Y', 'N', orders)],
    });
    const titled = deriveWatches({
      marketId: 'm',
      question: 'Bitcoin Up or Down - Dec 16',
      runners: [runner('r', 'Y', 'N', orders)],
    });
    expect(plain.watches[0]).not.toHaveProperty('windowMs');
    expect(crypto.watches[0]?.windowMs).toBe(300);
    expect(titled.watches[0]?.windowMs).toBe(300);
  });
});

/** An engine double: what it was given, the books it lacks, and its trigger callback. */
function fakeEngine(missing: string[] = []) {
  const given = { tokens: [] as unknown[], watches: [] as unknown[], seeded: [] as string[], disposed: false };
  let options: SweepEngineOptions | null = null;
  let watching = false;
  const engine: SweepEngine = {
    setTokens: (pairs) => void given.tokens.push(pairs),
    setWatches: (watches) => {
      given.watches.push(watches);
      watching = watches.length > 0;
    },
    wants: () => true,
    isWatching: () => watching,
    tokensWithoutBook: () => [...missing],
    seedBook: (token) => {
      given.seeded.push(token);
      return true;
    },
    onBook: () => {},
    onLevel: () => {},
    onTrade: () => {},
    dispose: () => {
      given.disposed = true;
    },
  };
  return {
    given,
    create: (o: SweepEngineOptions) => {
      options = o;
      return engine;
    },
    fire: (trigger: Partial<SweepTrigger>) => options!.onTrigger(trigger as SweepTrigger),
  };
}

function protect(market: Bag, engine = fakeEngine(), deps: Partial<SweepProtectionDeps> = {}) {
  const snapshot = { m: market };
  const tape = { listener: null as unknown, watching: [] as boolean[] };
  const unsubscribed = vi.fn();
  const cancelBet = vi.fn(async ({ bets }: { bets: unknown[] }) =>
    bets.map((b) => ({ success: true, orderId: (b as Bag).orderId })),
  );
  const warn = vi.fn();
  const fetchActiveMarketsInfo = vi.fn(async ({ tokenIds }: { tokenIds: string[] }) =>
    tokenIds.map((asset_id) => ({ asset_id, bids: [], asks: [] })),
  );
  const stop = startSweepProtection({
    marketId: 'm',
    store: { subscribe: () => unsubscribed, getSnapshot: () => snapshot },
    isOwnCancelled: (id) => id === 'gone',
    cancelBet,
    warn,
    text: (key, runnerName) => `${key}:${runnerName}`,
    fetchActiveMarketsInfo,
    setTapeListener: (l) => void (tape.listener = l),
    setTapeWatching: (flag) => void tape.watching.push(flag),
    now: () => Date.now(),
    createEngine: engine.create,
    ...deps,
  });
  return { stop, engine, tape, unsubscribed, cancelBet, warn, fetchActiveMarketsInfo };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('sweep protection of a market window', () => {
  it('a market without resting orders: tokens set, no watch, nothing seeded; stopping undoes everything', () => {
    const p = protect({ marketId: 'm', runners: [runner('r', 'Y', 'N')] });
    expect(p.engine.given.tokens).toEqual([[{ yes: 'Y', no: 'N' }]]);
    expect(p.engine.given.watches).toEqual([[]]);
    expect(p.tape.listener).not.toBeNull();
    vi.advanceTimersByTime(120_000);
    expect(p.fetchActiveMarketsInfo).not.toHaveBeenCalled();

    p.stop();
    expect(p.tape.listener).toBeNull();
    expect(p.tape.watching.at(-1)).toBe(false);
    expect(p.unsubscribed).toHaveBeenCalled();
    expect(p.engine.given.disposed).toBe(true);
  });

  it('seeds a missing book over REST after 1 s, then backs off 5, 10, 20, 40 and 60 s', async () => {
    const p = protect(
      { marketId: 'm', runners: [runner('r', 'Y', 'N', [order('b', 'BUY', 'Y', 0.4, 10)])] },
      fakeEngine(['Y']),
    );
    const at: number[] = [];
    p.fetchActiveMarketsInfo.mockImplementation(async ({ tokenIds }) => {
      at.push(Date.now());
      return tokenIds.map((asset_id) => ({ asset_id, bids: [], asks: [] }));
    });
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(200_000);
    const times = at.map((t) => t - start);
    expect(times.slice(0, 7)).toEqual([1_000, 6_000, 16_000, 36_000, 76_000, 136_000, 196_000]);
    expect(p.fetchActiveMarketsInfo).toHaveBeenCalledWith({ tokenIds: ['Y'], gapFill: false });
    expect(p.engine.given.seeded[0]).toBe('Y');
    p.stop();
  });

  it('never seeds the books of a closed market', async () => {
    const p = protect(
      { marketId: 'm', status: 'CLOSED', runners: [runner('r', 'Y', 'N', [order('b', 'BUY', 'Y', 0.4, 10)])] },
      fakeEngine(['Y']),
    );
    await vi.advanceTimersByTimeAsync(10_000);
    expect(p.fetchActiveMarketsInfo).not.toHaveBeenCalled();
    p.stop();
  });

  const twoRunners = () => ({
    marketId: 'm',
    runners: [
      runner('a', 'A', 'B', [
        order('back1', 'BUY', 'A', 0.4, 10),
        order('gone', 'BUY', 'A', 0.39, 10),
        order('lay1', 'BUY', 'B', 0.5, 10),
      ]),
      runner('b', 'B', 'A'),
    ],
  });

  it('a back trigger cancels only the runner’s own back orders not already being cancelled, then warns', async () => {
    const p = protect(twoRunners());
    p.engine.fire({ selectionId: 'a', side: 'back', runnerName: 'Rovers' });
    expect(p.cancelBet).not.toHaveBeenCalled(); // handled in a microtask, never inside the intake
    await vi.advanceTimersByTimeAsync(0);
    expect(p.cancelBet).toHaveBeenCalledWith({ bets: [expect.objectContaining({ orderId: 'back1' })], marketId: 'm' });
    expect(p.warn).toHaveBeenCalledWith('market.sweepProtection.firedBack:Rovers');
    p.stop();
  });

  it.each([
    ['a mirror-only side of the other runner', { selectionId: 'b', side: 'lay' }, undefined],
    ['a gone runner', { selectionId: 'zz', side: 'back' }, undefined],
    ['a cancel that cancelled nothing', { selectionId: 'a', side: 'lay' }, [{ success: false, orderId: 'lay1' }]],
    ['a cancel that throws', { selectionId: 'a', side: 'lay' }, new Error('boom')],
  ])('%s: no warning', async (_name, trigger, answer) => {
    const p = protect(twoRunners());
    if (answer instanceof Error) p.cancelBet.mockRejectedValueOnce(answer);
    else if (answer) p.cancelBet.mockResolvedValueOnce(answer);
    p.engine.fire(trigger);
    await vi.advanceTimersByTimeAsync(0);
    if (trigger.selectionId !== 'a') expect(p.cancelBet).not.toHaveBeenCalled();
    expect(p.warn).not.toHaveBeenCalled();
    p.stop();
  });
});
