import { describe, expect, it } from 'vitest';
import { tokenProtocol } from '../frontdoor/protocol-v2';
import { createRestRequest } from '../frontdoor/rest-request';
import { scheduleRates } from '../fees/fee-rates';
import { createGammaRequests, normalizeGammaEvent, normalizeGammaMarket } from './gamma';

const GAMMA = 'https://gamma.test';
const PAIR_FROM = Date.UTC(2026, 10, 2);

/** Builders on a clock of their own; the pair flag is the one of a real request function. */
function builders(at = PAIR_FROM - 1) {
  const clock = { t: at };
  const answers: number[] = [];
  const rest = createRestRequest({
    plugin: () => Promise.resolve(new Response('[]', { status: answers.shift() ?? 200 })),
    gammaHost: GAMMA,
    now: () => clock.t,
  });
  const gamma = createGammaRequests({ host: GAMMA, versionPairInForce: rest.versionPairInForce, now: () => clock.t });
  return { clock, answers, rest, gamma };
}

const query = (url: string) => {
  const parsed = new URL(url);
  return `${parsed.pathname}${parsed.search}`;
};

describe('version pair', () => {
  it('is added from its start date until the page has seen it refused', async () => {
    const { clock, answers, rest, gamma } = builders();
    const bySlug = () => query(gamma.eventBySlugRequest.get({ slug: 'x' }).url);
    expect(bySlug()).toBe('/events?slug=x');
    clock.t = PAIR_FROM;
    expect(bySlug()).toBe('/events?slug=x&version=v1&version=v2');
    answers.push(422, 200);
    await rest.restRequest(`${GAMMA}${bySlug()}`);
    expect(bySlug()).toBe('/events?slug=x');
  });

  it.each([
    [
      'markets',
      (g: ReturnType<typeof createGammaRequests>) => g.marketsRequest.get({ conditionId: ['0xa', '0xb'] }),
      '/markets?active=true&closed=false&limit=100&offset=0&condition_ids=0xa&condition_ids=0xb&version=v1&version=v2',
    ],
    [
      'tag or series',
      (g: ReturnType<typeof createGammaRequests>) => g.tagOrSeriesEventsRequest.get({ tagId: 3 }),
      '/events?tag_id=3&active=true&closed=false&limit=100&offset=0&version=v1&version=v2',
    ],
    [
      'series',
      (g: ReturnType<typeof createGammaRequests>) => g.seriesEventsRequest.get({ seriesSlugs: ['a', 'b'], limit: 5 }),
      '/events?series_slug=a&series_slug=b&closed=false&limit=5&version=v1&version=v2',
    ],
    [
      'events by tag carries none',
      (g: ReturnType<typeof createGammaRequests>) => g.eventsByTagRequest.get({ tagId: 3 }),
      '/events?tag_id=3&active=true&closed=false&limit=100&offset=0&ascending=false',
    ],
    [
      'search carries none',
      (g: ReturnType<typeof createGammaRequests>) => g.publicSearchRequest.get({ q: 'a b' }),
      '/public-search?q=a%20b&limit_per_type=20&events_status=active',
    ],
  ])('%s', (_, get, expected) => expect(query(get(builders(PAIR_FROM).gamma).url)).toBe(expected));
});

describe('board queries', () => {
  it('sends the board defaults in order, the related slug first', () => {
    const { gamma } = builders(PAIR_FROM);
    const request = gamma.boardEventsRequest.get({
      tagSlug: 'soccer',
      relatedSlug: 'epl',
      live: true,
      excludedTagIds: [' 12', '12', 'x', 7],
    });
    expect(query(request.url)).toBe(
      '/events?tag_slug=epl&related_tags=true&active=true&closed=false&limit=24&offset=0&order=volume24hr&ascending=false&live=true&exclude_tag_id=12&exclude_tag_id=7&version=v1&version=v2',
    );
  });

  it('pages by cursor without an offset', () => {
    const { gamma } = builders();
    const request = gamma.boardEventsKeysetRequest.get({
      tagSlug: 'soccer',
      offset: 48,
      live: false,
      excludedTagIds: ['x'],
      cursor: 'c1',
    });
    expect(query(request.url)).toBe(
      '/events/keyset?tag_slug=soccer&related_tags=true&active=true&closed=false&limit=24&order=volume24hr&ascending=false&after_cursor=c1',
    );
  });

  it('reads the keyset answer', () => {
    const { gamma } = builders();
    expect(gamma.boardEventsKeysetRequest.parse({ events: [{ id: 1 }], next_cursor: 'n' })).toEqual({
      events: [{ id: 1, markets: [] }],
      nextCursor: 'n',
    });
    expect(gamma.boardEventsKeysetRequest.parse({ next_cursor: '' })).toEqual({ events: [], nextCursor: null });
    expect(gamma.boardEventsKeysetRequest.parse('oops')).toBeNull();
  });
});

describe('raw keyset', () => {
  it.each([
    [
      'forces include_markets false in place and drops paging keys',
      { params: { include_markets: true, archived: false, offset: 5, after_cursor: 'old', tag_id: 1 } },
      '/events/keyset?include_markets=false&tag_id=1&version=v1&version=v2',
    ],
    [
      'keeps decimal excluded tags only and appends what is missing',
      { params: { exclude_tag_id: [' 4', 'x', '4', 9] }, cursor: 'c' },
      '/events/keyset?exclude_tag_id=4&exclude_tag_id=9&include_markets=false&version=v1&version=v2&after_cursor=c',
    ],
    [
      'leaves out excluded tags when none is decimal',
      { params: { exclude_tag_id: 'x' } },
      '/events/keyset?include_markets=false&version=v1&version=v2',
    ],
    [
      "keeps the caller's own version",
      { params: { version: 'v2', limit: 3 } },
      '/events/keyset?version=v2&limit=3&include_markets=false',
    ],
  ])('%s', (_, params, expected) =>
    expect(query(builders(PAIR_FROM).gamma.rawEventsKeysetRequest.get(params).url)).toBe(expected),
  );

  it('gives the events as they are, or null without an events list', () => {
    const { gamma } = builders();
    expect(gamma.rawEventsKeysetRequest.parse({ events: [{ id: 1 }], next_cursor: 'n' })).toEqual({
      events: [{ id: 1 }],
      nextCursor: 'n',
    });
    expect(gamma.rawEventsKeysetRequest.parse({ next_cursor: 'n' })).toBeNull();
  });
});

describe('reads by id', () => {
  const ids = Array.from({ length: 25 }, (_, i) => String(i + 1));

  it('asks for the first 20 ids with limit 20 and a shared cache-buster', () => {
    const { gamma, clock } = builders(PAIR_FROM - 1);
    clock.t = 90_000;
    const url = gamma.eventsByIdsRequest.get({ ids, freshEvery: 60_000 }).url;
    const params = new URL(url).searchParams;
    expect(params.getAll('id')).toEqual(ids.slice(0, 20));
    expect([params.get('include_markets'), params.get('limit'), params.get('_')]).toEqual(['false', '20', '1']);
    expect(new URL(gamma.marketsByIdsRequest.get({ ids }).url).search).toBe(
      `?${ids
        .slice(0, 20)
        .map((id) => `id=${id}`)
        .join('&')}&limit=20`,
    );
  });

  it('keeps an event id to one path segment', () => {
    const { gamma } = builders();
    expect(gamma.eventRequest.get({ eventId: 'a/../b?x=1' }).url).toBe(`${GAMMA}/events/a%2F..%2Fb%3Fx%3D1`);
    expect(new URL(gamma.eventRequest.get({ eventId: '..' }).url).pathname).toBe('/events/');
    expect(gamma.eventRequest.get({ eventId: 42 }).url).toBe(`${GAMMA}/events/42`);
  });

  it.each([
    [
      'an event',
      (g: ReturnType<typeof createGammaRequests>) => g.eventRequest.parse({ id: 1 }),
      { id: 1, markets: [] },
    ],
    ['an event that is not an object', (g: ReturnType<typeof createGammaRequests>) => g.eventRequest.parse([]), null],
    [
      'events by id that are not a list',
      (g: ReturnType<typeof createGammaRequests>) => g.eventsByIdsRequest.parse({}),
      null,
    ],
    [
      'markets by id that are not a list',
      (g: ReturnType<typeof createGammaRequests>) => g.marketsByIdsRequest.parse('x'),
      null,
    ],
    ['markets that are not a list', (g: ReturnType<typeof createGammaRequests>) => g.marketsRequest.parse({}), []],
    [
      'carousel tags that are not a list',
      (g: ReturnType<typeof createGammaRequests>) => g.carouselTagsRequest.parse({}),
      [],
    ],
    [
      'search without events',
      (g: ReturnType<typeof createGammaRequests>) => g.publicSearchRequest.parse({ profiles: [] }),
      [],
    ],
    [
      'profiles',
      (g: ReturnType<typeof createGammaRequests>) => g.profileSearchRequest.parse({ profiles: [{ name: 'a' }] }),
      [{ name: 'a' }],
    ],
    [
      'profiles of a malformed answer',
      (g: ReturnType<typeof createGammaRequests>) => g.profileSearchRequest.parse(null),
      null,
    ],
  ])('parses %s', (_, parse, expected) => expect(parse(builders().gamma)).toEqual(expected));
});

describe('normalisers', () => {
  it('decodes JSON texts and leaves other values alone', () => {
    const market = { id: 'm', clobTokenIds: '["101","102"]', outcomes: 'Yes or no', outcomePrices: ['0.4', '0.6'] };
    const copy = normalizeGammaMarket(market);
    expect(copy).toEqual({
      id: 'm',
      clobTokenIds: ['101', '102'],
      outcomes: 'Yes or no',
      outcomePrices: ['0.4', '0.6'],
    });
    expect(market.clobTokenIds).toBe('["101","102"]');
    expect(normalizeGammaMarket({ clobTokenIds: '123456789012345678901234567890' }).clobTokenIds).toBe(
      '123456789012345678901234567890',
    );
  });

  it('registers the tokens of a V2 market and records its schedule under the lower-cased condition id', () => {
    normalizeGammaMarket({
      conditionId: '0xABCDEF',
      version: 'V2',
      clobTokenIds: '["9001"]',
      positionIds: ['9002'],
      feesEnabled: true,
      feeSchedule: { rate: 0.02, exponent: 1, takerOnly: true },
    });
    normalizeGammaMarket({ conditionId: '0xbeef', version: 'v1', clobTokenIds: ['9003'] });
    expect([tokenProtocol('9001'), tokenProtocol('9002'), tokenProtocol('9003')]).toEqual(['v2', 'v2', undefined]);
    expect(scheduleRates(['0xabcdef'])).toEqual({ '0xabcdef': 0.02 });
  });

  it('normalises the markets of an event, with none when absent', () => {
    expect(normalizeGammaEvent({ id: 'e', markets: [{ outcomes: '["A","B"]' }, null] })).toEqual({
      id: 'e',
      markets: [{ outcomes: ['A', 'B'] }, null],
    });
    expect(normalizeGammaEvent({ id: 'e' })).toEqual({ id: 'e', markets: [] });
    expect([normalizeGammaEvent(null), normalizeGammaEvent(undefined)]).toEqual([null, undefined]);
  });
});
