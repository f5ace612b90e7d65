import { describe, expect, it, vi } from 'vitest';
import { buildEventDisplayMarkets } from './catalogue/eventMarkets';
import { mainEvent } from './catalogue/fixtures/football';
import { tennisMatch } from './catalogue/fixtures/tennis';
import type { GammaMarket } from './catalogue/types';
import { booksToChanges, groupStreamChanges } from './marketChannel';
import { line } from './marketChannel/fixtures';
import { makeMarketReducer, createFeeRateCache } from './market';
import { CANNOT_RESTORE, makeMarketService } from './marketService';
import { cells, reducer as runnerReducer } from './runner/test-kit';

const football = buildEventDisplayMarkets(mainEvent);
const tennis = buildEventDisplayMarkets(tennisMatch);
const book = (token: string, market: string) => ({
  asset_id: token,
  market,
  bids: [{ price: '0.4', size: '10' }],
  asks: [{ price: '0.45', size: '10' }],
});

interface Timed {
  ms?: number;
}

/** A facade whose answers arrive after the given delays (fake timers). */
function facade({ booksMs = 0, clobMs = 0 }: { booksMs?: number; clobMs?: number } & Timed = {}) {
  const later = <T>(ms: number, value: T) =>
    new Promise<T>((resolve) => (ms > 0 ? setTimeout(() => resolve(value), ms) : resolve(value)));
  const calls: string[] = [];
  const reads = {
    getSingleEventInfo: vi.fn(async ({ eventId }: { eventId?: unknown }) => {
      calls.push(`event:${String(eventId)}`);
      return String(eventId) === '100' ? football : tennis;
    }),
    fetchMarketCatalogueByIds: vi.fn(async ({ marketIds = [] }: { marketIds?: readonly unknown[] }) => {
      calls.push(`catalogue:${marketIds.join(',')}`);
      return [...tennis, ...football].filter((m) => marketIds.includes(m.conditionId));
    }),
    getNewMarketInfo: vi.fn(({ tokenIds = [] }: { tokenIds?: readonly unknown[] }) => {
      calls.push(`books:${tokenIds.join(',')}`);
      return later(
        booksMs,
        tokenIds.map((token) => book(String(token), String(token).replace(/-[yn]$/, ''))),
      );
    }),
    fetchClobMarketInfo: vi.fn(({ conditionId }: { conditionId?: unknown }) => {
      calls.push(`clob:${String(conditionId)}`);
      return later(clobMs, { feeRate: 0.02, mts: '0.001', v: 'V2 ' });
    }),
    fetchMarketTrades: vi.fn(async () => [
      { asset_id: 'tmatch-y', price: '0.4', size: '5', timestamp: 1_700_000_000 },
      { asset_id: 'tmatch-y', price: '0.41', size: '2' },
      { asset_id: 'tmatch-y', price: '0.4', size: '1' },
      { asset_id: 'elsewhere', price: '0.5', size: '9' },
      { asset_id: 'tmatch-n', price: '0.6', size: '0' },
    ]),
  };
  return { reads, calls };
}

function service(reads: Record<string, unknown>, traded = { seedTradedVolume: vi.fn(), seedTradedHistory: vi.fn() }) {
  const reducer = makeMarketReducer({ runners: runnerReducer(), feeRates: createFeeRateCache() });
  return makeMarketService({ makeMarketRequests: () => reads, reducer, traded });
}

describe('openMarketById', () => {
  it('opens a market from its condition id alone: catalogue by id, books and trading information', async () => {
    const { reads, calls } = facade();
    const market = await service(reads).openMarketById({ id: 'tmatch', marketId: 'tmatch', conditionId: 'tmatch' });
    expect(calls).toContain('catalogue:tmatch');
    expect(market.runners.map((runner) => runner.runnerName)).toEqual(['Sinner', 'Alcaraz']);
    expect(market).toMatchObject({ marketId: 'tmatch', feeRate: 0.02, marketVersion: 'v2' });
    expect(market._pendingOpenReads).toBeUndefined();
    expect(calls.some((call) => call.startsWith('books:'))).toBe(true);
  });

  it('opens a synthetic three-way id through its event and reads the first component', async () => {
    const { reads, calls } = facade();
    const market = await service(reads).openMarketById({ id: '100::match_odds', marketId: '100::match_odds' });
    expect(calls[0]).toBe('event:100');
    expect(market).toMatchObject({ marketId: '100::match_odds', displayKind: 'match_odds_3way' });
    expect(calls).toContain('clob:home');
    expect(market.runners).toHaveLength(3);
  });

  it('rebuilds a single market that turns out to be part of the three-way market', async () => {
    const { reads } = facade();
    const market = await service(reads).openMarketById({
      conditionId: 'home',
      event: { id: '100' },
      runners: [{ selectionId: 'home-y', runnerName: 'Arsenal' }],
    });
    expect(market.marketId).toBe('100::match_odds');
  });

  it('owes the reads its budget gave up, in the order given up, and applies no late books', async () => {
    vi.useFakeTimers();
    try {
      const { reads } = facade({ booksMs: 5_000, clobMs: 3_000 });
      // Without its event the market reads its books itself, so both reads race the budget.
      const market0 = { ...tennis[0], event: undefined };
      const opening = service(reads).openMarketById(market0, { readBudgetMs: 1_000, tradedStore: false });
      await vi.advanceTimersByTimeAsync(2_500);
      const market = await opening;
      expect(market._pendingOpenReads).toEqual(['books', 'clobInfo']);
      expect(reads.getNewMarketInfo).toHaveBeenCalledTimes(2);
      expect(reads.fetchClobMarketInfo).toHaveBeenCalledTimes(1);
      expect(market.runners.every((runner) => runner.rawBestBackBid === undefined)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('rejects a market it cannot place, and counts failed reads as no answer', async () => {
    const { reads } = facade();
    await expect(service(reads).openMarketById({ runnerName: 'x' })).rejects.toThrow(CANNOT_RESTORE);
    const failing = { ...reads, fetchClobMarketInfo: () => Promise.reject(new Error('down')) };
    const market = await service(failing).openMarketById(tennis[0], { tradedStore: false });
    expect(market.marketId).toBe(tennis[0]?.marketId);
    expect(market._pendingOpenReads).toBeUndefined();
  });
});

describe('reads and updates', () => {
  it('turns CLOB information into a change: V2, and the tick only where the market has none', async () => {
    const { reads } = facade();
    const svc = service(reads);
    const change = await svc.readClobInfoUpdate({ marketId: 'm', conditionId: 'c1', sourceConditionIds: ['c1'] });
    expect(change).toEqual({
      marketId: 'm',
      id: 'm',
      feeRate: 0.02,
      orderPriceMinTickSize: 0.001,
      marketVersion: 'v2',
    });
    const ticked = await svc.readClobInfoUpdate({ marketId: 'm', tickSize: 0.01, sourceConditionIds: ['c1'] });
    expect(ticked).not.toHaveProperty('orderPriceMinTickSize');
  });

  it('applies only the later of two changes for one market', () => {
    const { reads } = facade();
    const svc = service(reads);
    const market = svc.marketFromMenu({ conditionId: 'tmatch' }, tennisMatch);
    expect(market?._pendingOpenReads).toEqual(['catalogue', 'books', 'clobInfo']);
    const map = { tmatch: market };
    const { updated, actions } = svc.updateMarkets(map, [
      { marketId: 'tmatch', status: 'SUSPENDED' },
      { marketId: 'tmatch', status: 'CLOSED' },
    ]);
    expect((updated.tmatch as { status: string }).status).toBe('CLOSED');
    expect(actions).toEqual([{ scope: 'market', type: 'market_became_closed', marketId: 'tmatch' }]);
    expect(svc.reprojectMarketsDisplay(updated).changed).toBe(false);
  });

  it('seeds the traded store with the market tokens only, each token once', async () => {
    const { reads } = facade();
    const traded = { seedTradedVolume: vi.fn(), seedTradedHistory: vi.fn() };
    const seeded = await service(reads, traded).hydrateTradedStore(tennis[0]);
    expect(seeded).toBe(1);
    expect(traded.seedTradedVolume).toHaveBeenCalledWith('tmatch-y', [
      [0.4, 6],
      [0.41, 2],
    ]);
    expect(traded.seedTradedHistory).toHaveBeenCalledWith('tmatch-y', [[1_700_000_000_000, 2]]);
  });
});

describe('a market window opened from the menu', () => {
  // The source markets carry their own best prices and last trade, as the
  // exchange's catalogue gives them; the three-way market takes the first one's.
  const priced = {
    ...mainEvent,
    markets: (mainEvent.markets as GammaMarket[]).map((m) => ({
      ...m,
      bestBid: 0.47,
      bestAsk: 0.49,
      lastTradePrice: 0.48,
    })),
  };
  const tokens = ['home', 'draw', 'away'].flatMap((c) => [`${c}-y`, `${c}-n`]);
  const books = tokens.map((token) => ({
    asset_id: token,
    market: token.slice(0, -2),
    bids: [{ price: '0.3', size: '10' }],
    asks: [{ price: '0.6', size: '10' }],
    hash: `h-${token}`,
  }));
  type Step = 'stream' | 'rest' | 'catalogue' | 'clob';
  const bothSides = (runner: { rawState: never }) => {
    const shown = Object.values(cells(runner.rawState)) as number[][];
    return [shown.some(([lay]) => (lay ?? 0) > 0), shown.some(([, back]) => (back ?? 0) > 0)];
  };

  it.each<[string, Step[]]>([
    ['catalogue and trading information after the stream books', ['stream', 'catalogue', 'clob']],
    ['catalogue and trading information before the stream books', ['catalogue', 'clob', 'stream']],
    ['REST books between the stream books and the catalogue', ['stream', 'rest', 'catalogue']],
    ['REST books first, the stream books after', ['rest', 'stream', 'catalogue', 'clob']],
  ])('keeps both sides of every runner: %s', async (_name, steps) => {
    const reads = {
      getSingleEventInfo: vi.fn(async () => buildEventDisplayMarkets(priced)),
      fetchClobMarketInfo: vi.fn(async () => ({ feeRate: 0, mts: '0.01' })),
    };
    const svc = service(reads);
    const menu = svc.marketFromMenu({ conditionId: 'home', event: { id: '100' } }, priced);
    // The opener leaves it in web storage: the window reads it back from text, books still empty.
    const { _pendingOpenReads: owed, ...seed } = JSON.parse(JSON.stringify(menu)) as Record<string, unknown>;
    expect(owed).toEqual(['catalogue', 'books', 'clobInfo']);
    const key = String(seed.marketId);
    let map: Record<string, unknown> = svc.updateMarkets({ [key]: seed }, []).updated;
    const runners = () => (map[key] as { runners: { rawState: never }[] }).runners;
    expect(runners().map(bothSides)).toEqual(runners().map(() => [false, false]));

    const catalogue = await svc.readCatalogueUpdate(seed);
    const clob = await svc.readClobInfoUpdate(seed);
    expect(catalogue).toMatchObject({ bestBid: 0.47, bestAsk: 0.49, lastTradePrice: 0.48 });
    // The window reduces one message at a time.
    const apply = (messages: readonly unknown[]) => {
      for (const message of messages) map = svc.updateMarkets(map, [message]).updated;
    };
    for (const step of steps) {
      const before = runners().map((runner) => runner.rawState);
      if (step === 'stream')
        apply(
          books.flatMap((book) =>
            groupStreamChanges({ streamUpdate: JSON.parse(line({ event_type: 'book', ...book })), activeMarkets: map }),
          ),
        );
      else if (step === 'rest') apply(booksToChanges({ books, activeMarkets: map }));
      else apply([step === 'catalogue' ? catalogue : clob]);
      // Market-level fields never reach a ladder.
      if (step === 'catalogue' || step === 'clob') expect(runners().map((r) => r.rawState)).toEqual(before);
    }
    expect(runners().map(bothSides)).toEqual([
      [true, true],
      [true, true],
      [true, true],
    ]);
  });
});
