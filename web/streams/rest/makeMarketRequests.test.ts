import { describe, expect, it, vi } from 'vitest';
import { mainEvent, moreMarketsEvent } from '../catalogue/fixtures/football';
import { yesNo } from '../catalogue/fixtures/markets';
import type { DisplayMarket } from '../catalogue/types';
import { createMarketRequestsFactory, MARKET_TRADES_CACHE_MS, SIBLING_CACHE_MS } from './makeMarketRequests';
import { AUTH, CREDS, facade, fakeDeps, fakeTransport, ok, type Route } from './test-kit';

const conditionsOf = (markets: readonly DisplayMarket[] | undefined) =>
  (markets ?? []).flatMap((market) => [market.conditionId, ...(market.sourceConditionIds ?? [])]);

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

describe('getSingleEventInfo', () => {
  const eventRoute: Route = (url) => {
    const id = url.pathname.split('/').pop();
    if (id === '100') return ok(mainEvent);
    if (id === 'gone') return { status: 404, data: { error: 'not found' } };
    throw new Error('socket hang up');
  };

  it('gives no siblings when the probe loses its budget, and serves them from the cache for 60 s', async () => {
    let clock = 1_000_000;
    const gate = deferred<void>();
    const transport = fakeTransport({
      'GET /events/*': eventRoute,
      'GET /events': async (url) => {
        await gate.promise;
        return ok(url.searchParams.get('slug') === `${mainEvent.slug}-more-markets` ? [moreMarketsEvent] : []);
      },
    });
    const reads = facade(fakeDeps(transport.sendRequest, { now: () => clock }));

    const first = await reads.getSingleEventInfo({ eventId: '100', probeBudgetMs: 1 });
    expect(conditionsOf(first)).toContain('home');
    expect(conditionsOf(first)).not.toContain('ou25');

    gate.resolve();
    await vi.waitFor(() => expect(transport.paths().filter((p) => p === 'GET /events')).toHaveLength(9));
    const probes = () => transport.paths().filter((p) => p === 'GET /events').length;
    await new Promise((settle) => setTimeout(settle, 0));

    clock += SIBLING_CACHE_MS - 1;
    const second = await reads.getSingleEventInfo({ eventId: '100', probeBudgetMs: 1 });
    expect(conditionsOf(second)).toContain('ou25');
    expect(probes()).toBe(9);

    clock += 1;
    await reads.getSingleEventInfo({ eventId: '100' });
    expect(probes()).toBe(18);
  });

  it('skips an event answered with another status but rejects when a read fails', async () => {
    const transport = fakeTransport({ 'GET /events/*': eventRoute, 'GET /events': () => ok([]) });
    const reads = facade(fakeDeps(transport.sendRequest));

    const markets = await reads.getSingleEventInfo({ eventId: '100', eventIds: ['gone', '100', ''] });
    expect(conditionsOf(markets)).toContain('home');
    expect(transport.paths().filter((p) => p.startsWith('GET /events/'))).toEqual([
      'GET /events/100',
      'GET /events/gone',
    ]);

    await expect(reads.getSingleEventInfo({ eventId: '100', eventIds: ['broken'] })).rejects.toThrow(
      new Error('socket hang up'),
    );
    await expect(reads.getSingleEventInfo({ eventId: 'gone' })).resolves.toBeUndefined();
    await expect(reads.getSingleEventInfo({ eventId: ' ' })).resolves.toEqual([]);
  });
});

describe('get-style reads', () => {
  it.each([
    ['a thrown text', () => Promise.reject('offline'), 'offline'],
    ['a thrown Error', () => Promise.reject(new Error('reset')), 'reset'],
  ])('reject with an Error for %s', async (_what, send, text) => {
    const reads = facade(fakeDeps(send));
    await expect(reads.getNavigationMarketsInfo()).rejects.toEqual(new Error(text));
    await expect(reads.getSportsEvents({ tagId: '1' })).rejects.toEqual(new Error(text));
  });

  it('resolve to nothing on another status and keep the sports list as sent', async () => {
    const sports = [{ sport: 'epl', tags: '1,2' }];
    const transport = fakeTransport({ 'GET /sports': () => ok(sports), 'GET /events': () => ({ status: 503 }) });
    const reads = facade(fakeDeps(transport.sendRequest));
    await expect(reads.getNavigationMarketsInfo()).resolves.toBe(sports);
    await expect(reads.getSportsEvents({ tagId: '1' })).resolves.toBeUndefined();
    const query = transport.sent[1]?.query;
    expect(Object.fromEntries(query ?? [])).toEqual({
      tag_id: '1',
      active: 'true',
      closed: 'false',
      limit: '50',
      offset: '0',
    });
  });
});

describe('books', () => {
  const book = (token: string) => ({ asset_id: token, market: 'm', bids: [{ price: '0.4', size: '10' }], asks: [] });
  const routes = (): Record<string, Route> => ({
    // The batch answers t1 and an entry that does not say whose book it is.
    'POST /books': () => ok([book('t1'), { market: 'm', bids: [] }, 'junk']),
    'GET /book': (url) => {
      const token = url.searchParams.get('token_id') ?? '';
      if (token === 't3') throw new Error('down');
      return token === 't4' ? { status: 404, data: { error: 'no book' } } : ok(book(token));
    },
  });

  it('reads the batch first, fills the gaps one by one and keeps the input order', async () => {
    const transport = fakeTransport(routes());
    const reads = facade(fakeDeps(transport.sendRequest));
    const found = await reads.fetchActiveMarketsInfo({ tokenIds: ['t2', 't1', 't3', 't4'] });
    expect(found.map((entry) => Object.keys(entry)[0])).toEqual(['tokenId', 'tokenId']);
    expect(found.map((entry) => entry.tokenId)).toEqual(['t2', 't1']);
    expect(transport.sent[0]?.body).toEqual([
      { token_id: 't2' },
      { token_id: 't1' },
      { token_id: 't3' },
      { token_id: 't4' },
    ]);
    expect(transport.paths().filter((p) => p === 'GET /book')).toHaveLength(3);

    const books = await reads.getNewMarketInfo({ tokenIds: ['t2', 't1'] });
    expect(books?.map((entry) => entry.asset_id)).toEqual(['t2', 't1']);
    await expect(reads.getNewMarketInfo({ tokenIds: [] })).resolves.toBeNull();
  });

  it('asks nothing more without gap filling', async () => {
    const transport = fakeTransport(routes());
    const reads = facade(fakeDeps(transport.sendRequest));
    const found = await reads.fetchActiveMarketsInfo({ tokenIds: ['t2', 't1'], gapFill: false });
    expect(found.map((entry) => entry.tokenId)).toEqual(['t1']);
    expect(transport.paths()).toEqual(['POST /books']);
  });
});

describe('fetchClobMarketInfo', () => {
  it.each([
    ['a synthetic id', '100::match_odds', () => ok({ fd: { r: 0.02 } })],
    ['a missing id', '', () => ok({ fd: { r: 0.02 } })],
    ['another status', 'c1', () => ({ status: 500, data: { fd: { r: 0.02 } } })],
    ['a failure', 'c1', () => Promise.reject(new Error('down'))],
    ['a body that is text', 'c1', () => ok('<html>')],
  ])('gives null for %s', async (_what, id, route) => {
    const transport = fakeTransport({ 'GET /clob-markets/*': route });
    const reads = facade(fakeDeps(transport.sendRequest));
    await expect(reads.fetchClobMarketInfo({ conditionId: id })).resolves.toBeNull();
    if (id === '' || id.includes('::')) expect(transport.sent).toEqual([]);
  });

  it('reads the record of the condition, its id encoded in the path', async () => {
    const transport = fakeTransport({ 'GET /clob-markets/*': () => ok({ data: [{ condition_id: 'c 1', tbf: 200 }] }) });
    const reads = facade(fakeDeps(transport.sendRequest));
    await expect(reads.fetchClobMarketInfo({ conditionId: 'c 1' })).resolves.toMatchObject({ feeRate: 0.02 });
    expect(transport.sent[0]?.path).toBe('/clob-markets/c%201');
  });
});

describe('fetchMarketCatalogueByIds', () => {
  const withEvent = yesNo('home', { question: 'Will Arsenal win?', events: [{ id: '100' }] });
  const loose = yesNo('solo', { question: 'Will it rain?', groupItemTitle: 'Rain', endDate: '2026-06-01T00:00:00Z' });

  it('places markets through their event, and by themselves when the event cannot be read', async () => {
    const transport = fakeTransport({
      'GET /markets': (url) => {
        const id = url.searchParams.get('condition_ids');
        return ok(id === 'home' || id === 'draw' ? [{ ...withEvent, conditionId: id }] : id === 'solo' ? [loose] : []);
      },
      'GET /events/*': () => ok(mainEvent),
    });
    const reads = facade(fakeDeps(transport.sendRequest));
    const markets = await reads.fetchMarketCatalogueByIds({
      marketIds: ['home', 'draw', 'home', 'x::y', 'none', 'solo'],
    });

    // Both components resolve to the one three-way market, read once.
    expect(markets.map((market) => market.marketId)).toEqual(['100::match_odds', 'solo']);
    expect(transport.paths().filter((p) => p === 'GET /events/100')).toHaveLength(1);
    expect(transport.sent.map((r) => r.query.get('condition_ids')).filter(Boolean)).toEqual([
      'home',
      'draw',
      'none',
      'solo',
    ]);
    expect(markets[1]).toMatchObject({ id: 'solo', conditionId: 'solo', marketStartTime: '2026-06-01T00:00:00Z' });

    const failingEvent = fakeTransport({
      'GET /markets': () => ok([withEvent]),
      'GET /events/*': () => Promise.reject(new Error('down')),
    });
    const alone = await facade(fakeDeps(failingEvent.sendRequest)).fetchMarketCatalogueByIds({ marketIds: ['home'] });
    expect(alone.map((market) => [market.marketId, market.tokenIds])).toEqual([['home', ['home-y', 'home-n']]]);
  });

  it('gives [] when a market read fails', async () => {
    const transport = fakeTransport({
      'GET /markets': (url) =>
        url.searchParams.get('condition_ids') === 'bad' ? Promise.reject(new Error('x')) : ok([loose]),
    });
    const reads = facade(fakeDeps(transport.sendRequest));
    await expect(reads.fetchMarketCatalogueByIds({ marketIds: ['solo', 'bad'] })).resolves.toEqual([]);
  });
});

describe('fetchMarketTrades', () => {
  it('caches per id and limit for five minutes, never a failed answer, and keeps only the market', async () => {
    let clock = 5_000_000;
    let status = 500;
    const transport = fakeTransport({
      'GET /v2/trades': () => ({
        status,
        data: {
          data: [
            { condition_id: 'c1', token_id: 't', size: 1, price: 0.5 },
            { condition_id: 'other', token_id: 'u', size: 1, price: 0.5 },
          ],
        },
      }),
    });
    const reads = facade(fakeDeps(transport.sendRequest, { now: () => clock }));

    await expect(reads.fetchMarketTrades({ conditionId: 'c1' })).resolves.toEqual([]);
    status = 200;
    const rows = await reads.fetchMarketTrades({ conditionId: 'c1' });
    expect(rows.map((row) => row.conditionId)).toEqual(['c1']);
    expect(Object.fromEntries(transport.sent[1]?.query ?? [])).toMatchObject({
      condition: 'c1',
      limit: '1000',
      taker_only: 'true',
    });
    await reads.fetchMarketTrades({ conditionId: 'c1' });
    await reads.fetchMarketTrades({ conditionId: 'c1', limit: 50 });
    await reads.fetchMarketTrades({ conditionId: 'c1', limit: 50 });
    expect(transport.sent).toHaveLength(3);

    clock += MARKET_TRADES_CACHE_MS;
    await reads.fetchMarketTrades({ conditionId: 'c1' });
    expect(transport.sent).toHaveLength(4);
    await expect(reads.fetchMarketTrades({ conditionId: 'a::b' })).resolves.toEqual([]);
    expect(transport.sent).toHaveLength(4);
  });
});

describe('window hooks', () => {
  it('are set by each facade and replaced by the next', () => {
    const target: Record<string, unknown> = {};
    const make = createMarketRequestsFactory(
      fakeDeps(() => Promise.reject(new Error('unused')), { hookTarget: target }),
    );
    make(CREDS, '0xAbC', AUTH);
    const owner = target.__pmMatchesOwner as (owner: unknown) => boolean;
    const address = target.__pmMatchesUserAddress as (address: unknown) => boolean;
    expect(target.__pmWalletAddress).toBe('0xAbC');
    expect([owner('key-1'), owner('key-2'), owner('')]).toEqual([true, false, false]);
    expect([
      address('0xabc'),
      address(AUTH.funderAddress.toUpperCase()),
      address(AUTH.signerAddress),
      address(''),
    ]).toEqual([true, true, true, false]);

    make(null, '', { signerAddress: '' });
    expect((target.__pmMatchesOwner as (owner: unknown) => boolean)('key-1')).toBe(false);
    expect((target.__pmMatchesUserAddress as (address: unknown) => boolean)('')).toBe(false);
  });
});
