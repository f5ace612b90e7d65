// Request builders of the exchange's gamma API (events, markets, tags,
// search) and the normalisers of its event and market records, which is
// where fee schedules and V2 token ids are learnt.

import { HOSTS } from '../frontdoor/endpoints';
import { registerV2Tokens } from '../frontdoor/protocol-v2';
import { versionPairInForce as pageVersionPairInForce } from '../frontdoor/rest-request';
import { recordFeeSchedule } from '../fees/fee-rates';
import { bagOf, cacheBuster, requestBuilder, requestUrl, type Bag, type QueryParams, type QueryValue } from './query';

// --- normalisers --------------------------------------------------------------

/** The value of a JSON text that holds a list or an object; anything else unchanged. */
function decodedJson(value: unknown): unknown {
  if (typeof value !== 'string') return value;
  try {
    const parsed: unknown = JSON.parse(value);
    // A bare number would lose the digits of a long token id.
    return typeof parsed === 'object' && parsed !== null ? parsed : value;
  } catch {
    return value;
  }
}

export function normalizeGammaMarket<T>(market: T): T {
  const bag = bagOf(market);
  if (!bag) return market;
  if (typeof bag.conditionId === 'string' && bag.conditionId !== '') {
    recordFeeSchedule(bag.conditionId.toLowerCase(), { feesEnabled: bag.feesEnabled, feeSchedule: bag.feeSchedule });
  }
  const copy: Bag = { ...bag };
  for (const key of ['outcomes', 'outcomePrices', 'clobTokenIds'] as const) {
    if (Object.hasOwn(copy, key)) copy[key] = decodedJson(copy[key]);
  }
  for (const ids of [copy.clobTokenIds, decodedJson(bag.positionIds)]) {
    if (Array.isArray(ids)) registerV2Tokens(ids, bag.version);
  }
  return copy as T;
}

export function normalizeGammaEvent<T>(event: T): T {
  const bag = bagOf(event);
  if (!bag) return event;
  const markets = Array.isArray(bag.markets) ? (bag.markets as unknown[]).map(normalizeGammaMarket) : [];
  return { ...bag, markets } as T;
}

const events = (answer: unknown): Bag[] | null =>
  Array.isArray(answer) ? ((answer as unknown[]).map(normalizeGammaEvent) as Bag[]) : null;
const markets = (answer: unknown): Bag[] | null =>
  Array.isArray(answer) ? ((answer as unknown[]).map(normalizeGammaMarket) as Bag[]) : null;

// --- builders -----------------------------------------------------------------

const DECIMAL = /^\d+$/;

/** The decimal ids of a list (or one id), trimmed, without repeats. */
function decimalIds(value: unknown): string[] {
  const list = Array.isArray(value) ? (value as unknown[]) : [value];
  const ids: string[] = [];
  for (const raw of list) {
    const id = typeof raw === 'number' || typeof raw === 'string' ? String(raw).trim() : '';
    if (DECIMAL.test(id) && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

/**
 * One path segment from outside data: "/" and the rest are percent-encoded,
 * and a segment of dots alone (which URL parsers resolve, encoded or not)
 * is left empty, so an id never reaches another path.
 */
function pathSegment(value: unknown): string {
  const text = typeof value === 'string' || typeof value === 'number' ? String(value) : '';
  return text === '.' || text === '..' ? '' : encodeURIComponent(text);
}

type Id = string | number | undefined | null;
type Num = number | string | undefined | null;

export interface BoardParams {
  tagSlug?: string;
  relatedSlug?: string;
  order?: string;
  ascending?: boolean;
  limit?: Num;
  offset?: Num;
  active?: boolean;
  closed?: boolean;
  excludedTagIds?: readonly Id[];
  frequencySlug?: string;
  endDateMin?: string;
  startTimeMin?: string;
  startTimeMax?: string;
  live?: boolean;
}

export interface GammaDeps {
  host?: string;
  /** The page's one version-pair flag, asked at the time of each request. */
  versionPairInForce?: (at: number) => boolean;
  now?: () => number;
}

export function createGammaRequests({
  host = HOSTS.gamma,
  versionPairInForce = pageVersionPairInForce,
  now = Date.now,
}: GammaDeps = {}) {
  const url = (path: string, params: QueryParams = {}) => requestUrl(host, path, params);
  const version = (): QueryValue => (versionPairInForce(now()) ? ['v1', 'v2'] : undefined);

  function boardQuery(p: BoardParams): QueryParams {
    const excluded = decimalIds(p.excludedTagIds ?? []);
    return {
      tag_slug: p.relatedSlug || p.tagSlug,
      related_tags: true,
      active: p.active ?? true,
      closed: p.closed ?? false,
      limit: p.limit ?? 24,
      offset: p.offset,
      order: p.order ?? 'volume24hr',
      ascending: p.ascending ?? false,
      live: p.live ? true : undefined,
      frequency_tag_slug: p.frequencySlug,
      end_date_min: p.endDateMin,
      start_time_min: p.startTimeMin,
      start_time_max: p.startTimeMax,
      exclude_tag_id: excluded.length > 0 ? excluded : undefined,
      version: version(),
    };
  }

  const keysetAnswer = (answer: unknown, convert: (list: unknown[]) => unknown[]) => {
    const bag = bagOf(answer);
    if (!bag) return null;
    const cursor = bag.next_cursor;
    return {
      events: Array.isArray(bag.events) ? convert(bag.events as unknown[]) : [],
      nextCursor: typeof cursor === 'string' && cursor !== '' ? cursor : null,
    };
  };

  const sportsRequest = requestBuilder(
    () => url('/sports'),
    (answer) => answer,
  );

  const carouselTagsRequest = requestBuilder(
    (p: { limit?: Num } = {}) => url('/tags', { is_carousel: true, limit: p.limit ?? 50 }),
    (answer): unknown[] => (Array.isArray(answer) ? answer : []),
  );

  const eventsByTagRequest = requestBuilder(
    (p: {
      tagId?: Id;
      active?: boolean;
      closed?: boolean;
      limit?: Num;
      offset?: Num;
      ascending?: boolean;
      tag?: string;
      relatedTags?: boolean;
      excludeTagId?: QueryValue;
      seriesId?: Id;
    }) =>
      url('/events', {
        tag_id: p.tagId,
        active: p.active ?? true,
        closed: p.closed ?? false,
        limit: p.limit ?? 100,
        offset: p.offset ?? 0,
        ascending: p.ascending ?? false,
        tag: p.tag,
        related_tags: p.relatedTags,
        exclude_tag_id: p.excludeTagId,
        series_id: p.seriesId,
      }),
    (answer) => events(answer) ?? [],
  );

  const eventRequest = requestBuilder(
    (p: { eventId: Id }) => url(`/events/${pathSegment(p.eventId)}`),
    (answer): Bag | null => {
      const bag = bagOf(answer);
      return bag ? normalizeGammaEvent(bag) : null;
    },
  );

  const marketsRequest = requestBuilder(
    (p: { active?: boolean; closed?: boolean; limit?: Num; offset?: Num; conditionId?: QueryValue }) =>
      url('/markets', {
        active: p.active ?? true,
        closed: p.closed ?? false,
        limit: p.limit ?? 100,
        offset: p.offset ?? 0,
        condition_ids: p.conditionId,
        version: version(),
      }),
    (answer) => markets(answer) ?? [],
  );

  const boardEventsRequest = requestBuilder(
    (p: BoardParams) => url('/events', boardQuery({ ...p, offset: p.offset ?? 0 })),
    events,
  );

  const boardEventsKeysetRequest = requestBuilder(
    (p: BoardParams & { cursor?: string | null }) => {
      const query = boardQuery(p);
      delete query.offset;
      return url('/events/keyset', { ...query, after_cursor: p.cursor });
    },
    (answer) => keysetAnswer(answer, (list) => list.map(normalizeGammaEvent)),
  );

  const rawEventsKeysetRequest = requestBuilder(
    ({ params = {}, cursor }: { params?: QueryParams; cursor?: string | null }) => {
      const query: QueryParams = {};
      for (const [key, value] of Object.entries(params)) {
        if (key === 'archived' || key === 'offset' || key === 'after_cursor') continue;
        if (key === 'exclude_tag_id') {
          const ids = decimalIds(value);
          if (ids.length > 0) query[key] = ids;
        } else if (key === 'include_markets') query[key] = false;
        else query[key] = value;
      }
      query.include_markets = false;
      if (!Object.hasOwn(params, 'version')) query.version = version();
      query.after_cursor = cursor;
      return url('/events/keyset', query);
    },
    (answer) => {
      const bag = bagOf(answer);
      return bag && Array.isArray(bag.events) ? keysetAnswer(bag, (list) => list) : null;
    },
  );

  const MAX_IDS = 20;

  const eventsByIdsRequest = requestBuilder(
    (p: { ids: readonly Id[]; freshEvery?: number }) =>
      url('/events', {
        id: p.ids.slice(0, MAX_IDS),
        include_markets: false,
        limit: MAX_IDS,
        version: version(),
        _: cacheBuster(now(), p.freshEvery),
      }),
    (answer): unknown[] | null => (Array.isArray(answer) ? answer : null),
  );

  const marketsByIdsRequest = requestBuilder(
    (p: { ids: readonly Id[]; freshEvery?: number }) =>
      url('/markets', {
        id: p.ids.slice(0, MAX_IDS),
        limit: MAX_IDS,
        version: version(),
        _: cacheBuster(now(), p.freshEvery),
      }),
    markets,
  );

  const eventBySlugRequest = requestBuilder(
    // A list of slugs asks for them all at once, one `slug` pair each.
    (p: { slug: string | readonly string[] }) => url('/events', { slug: p.slug, version: version() }),
    events,
  );

  const seriesEventsRequest = requestBuilder(
    (p: { seriesSlugs?: QueryValue; endDateMin?: string; endDateMax?: string; limit?: Num }) =>
      url('/events', {
        series_slug: p.seriesSlugs,
        closed: false,
        end_date_min: p.endDateMin,
        end_date_max: p.endDateMax,
        limit: p.limit,
        version: version(),
      }),
    events,
  );

  const publicSearchRequest = requestBuilder(
    (p: { q: string; limit?: Num; eventsStatus?: string }) =>
      url('/public-search', { q: p.q, limit_per_type: p.limit ?? 20, events_status: p.eventsStatus ?? 'active' }),
    (answer): Bag[] | null => {
      const bag = bagOf(answer);
      return bag ? (events(bag.events) ?? []) : null;
    },
  );

  const profileSearchRequest = requestBuilder(
    (p: { q: string; limit?: Num }) =>
      url('/public-search', { q: p.q, limit_per_type: p.limit ?? 10, search_profiles: true, search_tags: false }),
    (answer): unknown[] | null => {
      const bag = bagOf(answer);
      if (!bag) return null;
      return Array.isArray(bag.profiles) ? bag.profiles : [];
    },
  );

  const tagOrSeriesEventsRequest = requestBuilder(
    (p: { tagId?: Id; seriesId?: Id; limit?: Num; offset?: Num }) =>
      url('/events', {
        tag_id: p.tagId,
        series_id: p.seriesId,
        active: true,
        closed: false,
        limit: p.limit ?? 100,
        offset: p.offset ?? 0,
        version: version(),
      }),
    events,
  );

  return Object.freeze({
    boardQuery,
    sportsRequest,
    carouselTagsRequest,
    eventsByTagRequest,
    eventRequest,
    marketsRequest,
    boardEventsRequest,
    boardEventsKeysetRequest,
    rawEventsKeysetRequest,
    eventsByIdsRequest,
    marketsByIdsRequest,
    eventBySlugRequest,
    seriesEventsRequest,
    publicSearchRequest,
    profileSearchRequest,
    tagOrSeriesEventsRequest,
  });
}

export type GammaRequests = ReturnType<typeof createGammaRequests>;

/** The page's builders, on its gamma host, clock and version-pair flag. */
export const gammaRequests: GammaRequests = createGammaRequests();

export const {
  boardQuery,
  sportsRequest,
  carouselTagsRequest,
  eventsByTagRequest,
  eventRequest,
  marketsRequest,
  boardEventsRequest,
  boardEventsKeysetRequest,
  rawEventsKeysetRequest,
  eventsByIdsRequest,
  marketsByIdsRequest,
  eventBySlugRequest,
  seriesEventsRequest,
  publicSearchRequest,
  profileSearchRequest,
  tagOrSeriesEventsRequest,
} = gammaRequests;
