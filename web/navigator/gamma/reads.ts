// The navigator's list reads of gamma: board pages, keyset pages, events by
// slug or series, the carousel tags and the live sports sweep. None of them
// throws or retries: trouble goes to the caller's callback and the read
// answers what it has, an empty list when it has nothing. Aborts are silent.

import type { BoardParams } from '../../session/requests/gamma';
import type { GetRequest } from '../../session/requests/query';
import { bagOf } from '../../session/requests/query';
import { slimEvents } from '../cache/slim';
import { isMatchEvent } from '../vocabulary/event-clock';
import { leagueSlugAliases, topCategories } from '../vocabulary/sports';
import {
  appendNew,
  isAbortFailure,
  keysOf,
  responseStatusOf,
  type GammaEventRecord,
  type NavigatorReadDeps,
} from './shared';

type TagId = string | number;

/** What a board read asks for; the related slug, when given, wins over the tag slug. */
export interface NavigatorQuery {
  tagSlug?: string;
  relatedSlug?: string;
  searchText?: string;
  order?: string;
  ascending?: boolean;
  limit?: number;
  offset?: number;
  excludedTagIds?: readonly TagId[];
  frequencySlug?: string;
  endDateMin?: string;
  live?: boolean;
  signal?: AbortSignal;
  /** Told "public-search:", "gamma:" or "gamma-keyset:" and the status, or the failure's name. */
  onTransportError?: (label: string) => void;
}

export type KeysetQuery = Omit<NavigatorQuery, 'searchText' | 'offset'> & { cursor?: string | null };

export interface KeysetPage {
  events: GammaEventRecord[];
  nextCursor: string | null;
}

export interface SlugQuery {
  slug: string | readonly string[];
  signal?: AbortSignal;
  onTransportError?: (status: number | undefined) => void;
}

export interface SeriesQuery {
  seriesSlugs?: string | readonly string[];
  endDateMin?: string;
  endDateMax?: string;
  limit?: number;
  signal?: AbortSignal;
  onTransportError?: (status: number | undefined) => void;
}

export type LiveSweepQuery = Omit<
  NavigatorQuery,
  'tagSlug' | 'relatedSlug' | 'searchText' | 'live' | 'limit' | 'offset'
>;

export interface LiveSweep {
  events: GammaEventRecord[];
  failed: boolean;
}

const SEARCH_MIN_PER_TYPE = 30;
const LIVE_LOOKBACK_MS = 6 * 60 * 60 * 1000;
const SWEEP_PAGES = 6;
const SWEEP_PAGE_SIZE = 100;

type Answer<R> =
  | { kind: 'ok'; value: R }
  | { kind: 'status'; status: number }
  | { kind: 'failed'; error: unknown }
  | { kind: 'aborted' };

/** The label of a failed answer: the prefix and the status, or the failure's name. */
function failureLabel(prefix: string, answer: Answer<unknown>): string | undefined {
  if (answer.kind === 'status') return prefix + (answer.status > 0 ? String(answer.status) : 'no-status');
  if (answer.kind !== 'failed') return undefined;
  const name = bagOf(answer.error)?.name;
  return prefix + (typeof name === 'string' && name !== '' ? name : 'error');
}

/** Answers that must be an object holding an `events` list; anything else is a malformed page. */
const withEventsList =
  <R>(parse: (answer: unknown) => R | null) =>
  (answer: unknown): R | null =>
    Array.isArray(bagOf(answer)?.events) ? parse(answer) : null;

function cleanTexts(value: string | readonly string[] | undefined): string[] {
  const list: readonly unknown[] = Array.isArray(value) ? value : [value];
  return list.filter((text): text is string => typeof text === 'string' && text.trim() !== '');
}

export function createListReads({ restRequest, requests, now, slim = slimEvents }: NavigatorReadDeps) {
  /** One GET; a 200 the parser refuses counts as a failed read, so garbage never passes for an empty page. */
  async function fetchParsed<R>(
    request: GetRequest,
    parse: (answer: unknown) => R | null,
    signal?: AbortSignal,
  ): Promise<Answer<R>> {
    if (signal?.aborted) return { kind: 'aborted' };
    try {
      const result = await restRequest(request.url, { headers: request.headers, ...(signal ? { signal } : {}) });
      if (result.status !== 200) return { kind: 'status', status: result.status };
      const value = parse(result.data);
      return value === null ? { kind: 'status', status: 200 } : { kind: 'ok', value };
    } catch (error) {
      return isAbortFailure(error) || signal?.aborted ? { kind: 'aborted' } : { kind: 'failed', error };
    }
  }

  async function listOrReport<R>(
    answer: Promise<Answer<R>>,
    prefix: string,
    report: ((label: string) => void) | undefined,
  ): Promise<R | null> {
    const settled = await answer;
    if (settled.kind === 'ok') return settled.value;
    const label = failureLabel(prefix, settled);
    if (label !== undefined) report?.(label);
    return null;
  }

  const boardRead = async (
    params: BoardParams,
    signal: AbortSignal | undefined,
    report: ((label: string) => void) | undefined,
  ) =>
    (await listOrReport(
      fetchParsed(requests.boardEventsRequest.get(params), requests.boardEventsRequest.parse, signal),
      'gamma:',
      report,
    )) ?? [];

  function boardParams(q: NavigatorQuery | KeysetQuery): BoardParams {
    return {
      tagSlug: q.relatedSlug || q.tagSlug,
      order: q.order,
      ascending: q.ascending,
      limit: q.limit ?? 24,
      excludedTagIds: q.excludedTagIds,
      frequencySlug: q.frequencySlug,
      endDateMin: q.endDateMin,
    };
  }

  async function readNavigatorEvents(q: NavigatorQuery = {}): Promise<GammaEventRecord[]> {
    const { signal, onTransportError: report } = q;
    const limit = q.limit ?? 24;
    const search = (q.searchText ?? '').trim();
    if (search !== '') {
      const request = requests.publicSearchRequest.get({
        q: search,
        limit: Math.max(limit, SEARCH_MIN_PER_TYPE),
        eventsStatus: 'active',
      });
      const found = await listOrReport(
        fetchParsed(request, withEventsList(requests.publicSearchRequest.parse), signal),
        'public-search:',
        report,
      );
      const events: GammaEventRecord[] = [];
      appendNew(events, found ?? [], new Set());
      return events;
    }

    const offset = q.offset ?? 0;
    const base = { ...boardParams(q), offset };
    const slug = base.tagSlug;
    let events = await boardRead({ ...base, live: q.live }, signal, report);

    const alias = offset === 0 && slug ? leagueSlugAliases.get(slug) : undefined;
    if (alias !== undefined) {
      if (events.length === 0) events = await boardRead({ ...base, tagSlug: alias, live: q.live }, signal, report);
      else if (!events.some(isMatchEvent)) {
        const more = await boardRead({ ...base, tagSlug: alias, live: q.live }, signal, report);
        events = [...events];
        appendNew(events, more, keysOf(events));
      }
    }

    if (q.live && offset === 0) {
      // Gamma's live flag lags behind kick-off; games that started lately are asked for by start time.
      const at = now();
      const started = await boardRead(
        {
          ...base,
          live: false,
          startTimeMin: new Date(at - LIVE_LOOKBACK_MS).toISOString(),
          startTimeMax: new Date(at).toISOString(),
        },
        signal,
        undefined,
      );
      events = [...events];
      appendNew(events, started, keysOf(events));
    }
    return events;
  }

  async function readEventsKeyset(q: KeysetQuery = {}): Promise<KeysetPage> {
    const request = requests.boardEventsKeysetRequest.get({ ...boardParams(q), live: q.live, cursor: q.cursor });
    const page = await listOrReport(
      fetchParsed(request, withEventsList(requests.boardEventsKeysetRequest.parse), q.signal),
      'gamma-keyset:',
      q.onTransportError,
    );
    // The builder's events are normalised as the list reads' are; only its type is looser.
    return page
      ? { events: page.events as GammaEventRecord[], nextCursor: page.nextCursor }
      : { events: [], nextCursor: null };
  }

  /** A read whose callback hears the status alone: the answer's, else the failure's response's. */
  async function statusReported(
    answer: Promise<Answer<GammaEventRecord[]>>,
    report: ((status: number | undefined) => void) | undefined,
  ): Promise<GammaEventRecord[]> {
    const settled = await answer;
    if (settled.kind === 'ok') return settled.value;
    if (settled.kind === 'status') report?.(settled.status);
    else if (settled.kind === 'failed') report?.(responseStatusOf(settled.error));
    return [];
  }

  async function readEventsBySlug({ slug, signal, onTransportError }: SlugQuery): Promise<GammaEventRecord[]> {
    const slugs = cleanTexts(slug);
    if (slugs.length === 0) return [];
    const request = requests.eventBySlugRequest.get({ slug: slugs.length === 1 ? (slugs[0] ?? '') : slugs });
    return statusReported(fetchParsed(request, requests.eventBySlugRequest.parse, signal), onTransportError);
  }

  async function readEventsBySeries(q: SeriesQuery): Promise<GammaEventRecord[]> {
    const seriesSlugs = cleanTexts(q.seriesSlugs);
    if (seriesSlugs.length === 0) return [];
    const request = requests.seriesEventsRequest.get({
      seriesSlugs,
      endDateMin: q.endDateMin,
      endDateMax: q.endDateMax,
      limit: q.limit,
    });
    return statusReported(fetchParsed(request, requests.seriesEventsRequest.parse, q.signal), q.onTransportError);
  }

  async function readCarouselTags({ signal }: { signal?: AbortSignal } = {}): Promise<readonly unknown[]> {
    const answer = await fetchParsed(
      requests.carouselTagsRequest.get({}),
      (data): unknown[] | null => (Array.isArray(data) ? data : null),
      signal,
    );
    return answer.kind === 'ok' && answer.value.length > 0 ? answer.value : topCategories;
  }

  async function readLiveSweep(q: LiveSweepQuery = {}): Promise<LiveSweep> {
    const { signal, onTransportError } = q;
    const events: GammaEventRecord[] = [];
    const seen = new Set<string>();
    let failed = false;
    for (let page = 0; page < SWEEP_PAGES && !signal?.aborted; page += 1) {
      const found = await readNavigatorEvents({
        ...q,
        tagSlug: 'sports',
        relatedSlug: undefined,
        searchText: undefined,
        live: true,
        limit: SWEEP_PAGE_SIZE,
        offset: SWEEP_PAGE_SIZE * page,
        onTransportError: (label) => {
          failed = true;
          onTransportError?.(label);
        },
      });
      appendNew(events, found, seen);
      if (found.length < SWEEP_PAGE_SIZE) break;
    }
    return { events: slim(events), failed };
  }

  return {
    readNavigatorEvents,
    readEventsKeyset,
    readEventsBySlug,
    readEventsBySeries,
    readCarouselTags,
    readLiveSweep,
  };
}
