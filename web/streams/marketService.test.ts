import { describe, expect, it, vi } from 'vitest';
import { buildEventDisplayMarkets } from './catalogue/eventMarkets';
import { mainEvent } from './catalogue/fixtures/football';
import { tennisMatch } from './catalogue/fixtures/tennis';
import { makeMarketReducer, createFeeRateCache } from './market';
import { CANNOT_RESTORE, makeMarketService } from './marketService';
import { reducer as runnerReducer } from './runner/test-kit';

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
