// Gamma event sweeps: a resumable walk over keyset pages with a page
// time-out, retries, a page cap and a test for a cursor that stops moving;
// the feeds each navigator scope reads; and the slimming of gamma events into
// light rows so thousands can be held without their markets.

import type { QueryParams } from '../../session/requests/query';
import { amountOf, fieldsOf, present, textOf } from '../../streams/catalogue/read';
import type { BoardSeries, BoardTag, LightEvent } from '../boards/board-client';
import { NavigatorReadError } from '../gamma/read-error';
import { dayWindow, hasVersusTitle } from '../vocabulary/event-clock';

type Fields = Record<string, unknown>;

export const DEFAULT_MAX_PAGES = 150;
export const RETRY_DELAYS_MS: readonly number[] = Object.freeze([1_000, 3_000]);
export const PAGE_TIMEOUT_MS = 12_000;
export const LIVE_BUCKET_MS = 15_000;
export const GAME_TAG_ID = '100639';
export const SPORTS_TAG_ID = '1';
export const CRYPTO_EXCLUDED_TAG_ID = '102127';

const MINUTE = 60_000;
const DAY = 86_400_000;

// ---- the sweep -------------------------------------------------------------

export interface SweepPage {
  events: unknown[];
  nextCursor: string | null;
}

/** One keyset page: its events and next cursor, null when the read was aborted; throws on failure. */
export type PageRead = (query: QueryParams, cursor: string | null, signal: AbortSignal) => Promise<SweepPage | null>;

export type SweepReason = 'end' | 'cap' | 'stuck' | 'failed' | 'aborted';

export interface SweepResult {
  complete: boolean;
  pages: number;
  /** Where a later run resumes. */
  cursor: string | null;
  reason: SweepReason;
  error?: unknown;
}

export interface SweepOptions {
  query: QueryParams;
  maxPages?: number;
  signal: AbortSignal;
  readPage: PageRead;
  onPage?: (events: unknown[], pages: number, nextCursor: string | null) => void;
  onAttempt?: () => void;
  cursor?: string | null;
  pagesRead?: number;
  /** Ids met so far, shared by the resumptions of one sweep. */
  seen?: Set<string>;
  retryDelays?: readonly number[];
  pageTimeoutMs?: number;
  sleep?: (ms: number, signal: AbortSignal) => Promise<void>;
}

/** Waits `ms`, or less when the signal aborts first. */
export function abortableSleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener('abort', done, { once: true });
  });
}

type Attempt = { kind: 'page'; page: SweepPage } | { kind: 'aborted' } | { kind: 'error'; error: unknown };

async function attemptPage(
  readPage: PageRead,
  query: QueryParams,
  cursor: string | null,
  signal: AbortSignal,
  timeoutMs: number,
): Promise<Attempt> {
  const controller = new AbortController();
  const follow = () => controller.abort();
  signal.addEventListener('abort', follow, { once: true });
  let timedOut = false;
  let settle: (attempt: Attempt) => void = () => undefined;
  // The time-out and the sweep's abort end the attempt even if the read ignores its signal.
  const cut = new Promise<Attempt>((resolve) => (settle = resolve));
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
    settle({
      kind: 'error',
      error: new NavigatorReadError(`gamma page: no answer in ${timeoutMs} ms`, 0, 'timeout'),
    });
  }, timeoutMs);
  const onAbort = () => {
    if (!timedOut) settle({ kind: 'aborted' });
  };
  controller.signal.addEventListener('abort', onAbort, { once: true });
  try {
    const read = readPage(query, cursor, controller.signal).then(
      (page): Attempt => (page ? { kind: 'page', page } : { kind: 'aborted' }),
      (error: unknown): Attempt => ({ kind: 'error', error }),
    );
    const attempt = await Promise.race([read, cut]);
    if (signal.aborted) return { kind: 'aborted' };
    return attempt;
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', follow);
    controller.signal.removeEventListener('abort', onAbort);
  }
}

/** An event's id as text; null when it has none. */
export const eventIdText = (event: unknown): string | null => {
  const id = fieldsOf(event)?.id;
  if (typeof id === 'string') return id === '' ? null : id;
  return typeof id === 'number' && Number.isFinite(id) ? String(id) : null;
};

/** Walks the keyset pages from `cursor`; never throws for a page failure. */
export async function sweepPages({
  query,
  maxPages = DEFAULT_MAX_PAGES,
  signal,
  readPage,
  onPage,
  onAttempt,
  cursor: startCursor = null,
  pagesRead = 0,
  seen = new Set<string>(),
  retryDelays = RETRY_DELAYS_MS,
  pageTimeoutMs = PAGE_TIMEOUT_MS,
  sleep = abortableSleep,
}: SweepOptions): Promise<SweepResult> {
  let cursor = startCursor;
  let pages = pagesRead;
  const cursorsMet = new Set<string>();
  if (cursor !== null) cursorsMet.add(cursor);
  let barren = 0;
  const result = (reason: SweepReason, error?: unknown): SweepResult => ({
    complete: reason === 'end',
    pages,
    cursor,
    reason,
    ...(reason === 'failed' ? { error } : {}),
  });

  for (;;) {
    if (signal.aborted) return result('aborted');
    if (pages >= maxPages) return result('cap');
    let page: SweepPage | null = null;
    for (let attempt = 0; page === null; attempt++) {
      onAttempt?.();
      const answer = await attemptPage(readPage, query, cursor, signal, pageTimeoutMs);
      if (answer.kind === 'aborted') return result('aborted');
      if (answer.kind === 'page') {
        page = answer.page;
        break;
      }
      if (attempt >= retryDelays.length) return result('failed', answer.error);
      await sleep(retryDelays[attempt] ?? 0, signal);
      if (signal.aborted) return result('aborted');
    }
    pages++;
    const events = Array.isArray(page.events) ? page.events : [];
    let fresh = 0;
    for (const event of events) {
      const id = eventIdText(event);
      if (id === null || seen.has(id)) continue;
      seen.add(id);
      fresh++;
    }
    const next = typeof page.nextCursor === 'string' && page.nextCursor !== '' ? page.nextCursor : null;
    onPage?.(events, pages, next);
    if (next === null) return result('end');
    barren = fresh === 0 ? barren + 1 : 0;
    if (cursorsMet.has(next)) {
      cursor = next;
      return result('stuck');
    }
    cursor = next;
    cursorsMet.add(next);
    if (barren >= 2) return result('stuck');
  }
}

// ---- scopes and feeds ------------------------------------------------------

export type NavigatorScope =
  { kind: 'games'; date?: string; liveOnly?: boolean } | { kind: 'futures' } | { kind: 'topic'; slug: string };

export type FeedGroup = 'window' | 'live' | 'slice';

/** A light row as the sweeps make it: marked "v2" when the gamma event is. */
export type FeedRow = LightEvent & { version?: 'v2' };

export interface FeedPlan {
  key: string;
  group: FeedGroup;
  label: string;
  params: (now: number) => QueryParams;
  slim: (event: unknown) => FeedRow | null;
  maxPages: number;
  refreshMs: number;
}

export interface ScopeFeeds {
  windows: FeedPlan[];
  live: FeedPlan | null;
  liveOnly: boolean;
}

const WINDOW_NAMES = ['today', 'tomorrow', 'after'] as const;
type WindowName = (typeof WINDOW_NAMES)[number];

const gameDate = (date: unknown): WindowName | 'all' =>
  date === 'tomorrow' || date === 'after' || date === 'all' ? date : 'today';

export function scopeKey(scope: NavigatorScope | null | undefined): string | null {
  if (!scope) return null;
  switch (scope.kind) {
    case 'games':
      return scope.liveOnly ? 'games:live' : `games:${gameDate(scope.date)}`;
    case 'futures':
      return 'futures';
    case 'topic':
      return typeof scope.slug === 'string' && scope.slug !== '' ? `topic:${scope.slug}` : null;
    default:
      return null;
  }
}

const listing = { active: true, closed: false, include_markets: false } as const;
const sportsListing = { tag_slug: 'sports', related_tags: true, ...listing } as const;
const iso = (ms: number) => new Date(ms).toISOString();

function windowFeed(name: WindowName, now: number): FeedPlan {
  const window = dayWindow(name, now) ?? { min: now, max: null };
  const { min, max } = window;
  return {
    key: `games|${iso(min)}|${max === null ? '' : iso(max)}`,
    group: 'window',
    label: name,
    params: () => ({
      ...sportsListing,
      order: 'startTime',
      ascending: true,
      limit: 100,
      start_time_min: iso(min),
      ...(max === null ? {} : { start_time_max: iso(max - 1) }),
    }),
    slim: slimGame,
    maxPages: 150,
    refreshMs: max === null ? 30 * MINUTE : 10 * MINUTE,
  };
}

export const liveFeed: FeedPlan = Object.freeze({
  key: 'live',
  group: 'live',
  label: 'live',
  params: (now: number) => ({ ...sportsListing, live: true, limit: 100, _: Math.floor(now / LIVE_BUCKET_MS) }),
  slim: slimGame,
  maxPages: 3,
  refreshMs: 15_000,
});

const sliceFeed = (slice: 'A' | 'B'): FeedPlan => ({
  key: `futures|${slice}`,
  group: 'slice',
  label: `futures-${slice}`,
  params:
    slice === 'A'
      ? (now) => ({
          ...sportsListing,
          exclude_tag_id: [GAME_TAG_ID],
          end_date_min: iso(now - 2 * DAY),
          limit: 100,
        })
      : (now) => ({ tag_id: GAME_TAG_ID, ...listing, end_date_min: iso(now + 45 * DAY), limit: 100 }),
  slim: (event) => slimFutureSlice(event, slice),
  maxPages: 60,
  refreshMs: 15 * MINUTE,
});

const topicFeed = (slug: string): FeedPlan => ({
  key: `topic|${slug}`,
  group: 'slice',
  label: slug,
  params: (now) => ({
    tag_slug: slug,
    related_tags: true,
    ...(slug === 'crypto' ? { exclude_tag_id: [CRYPTO_EXCLUDED_TAG_ID] } : {}),
    ...listing,
    end_date_min: iso(now - 2 * DAY),
    limit: 100,
  }),
  slim: slimFuture,
  maxPages: 60,
  refreshMs: 15 * MINUTE,
});

const NO_FEEDS: ScopeFeeds = Object.freeze({ windows: [], live: null, liveOnly: false });

export function feedsForScope(scope: NavigatorScope | null | undefined, now: number): ScopeFeeds {
  if (scopeKey(scope) === null || !scope) return NO_FEEDS;
  if (scope.kind === 'futures') return { windows: [sliceFeed('A'), sliceFeed('B')], live: null, liveOnly: false };
  if (scope.kind === 'topic') return { windows: [topicFeed(scope.slug)], live: null, liveOnly: false };
  if (scope.liveOnly) return { windows: [windowFeed('today', now)], live: liveFeed, liveOnly: true };
  const date = gameDate(scope.date);
  if (date === 'all')
    return { windows: WINDOW_NAMES.map((name) => windowFeed(name, now)), live: liveFeed, liveOnly: false };
  return { windows: [windowFeed(date, now)], live: date === 'today' ? liveFeed : null, liveOnly: false };
}

// ---- slimming --------------------------------------------------------------

// One shared object per tag and per series for the life of the page, so that
// thousands of rows hold references rather than copies.
const tagTable = new Map<string, BoardTag>();
const seriesTable = new Map<string, BoardSeries>();

const text = textOf;
const amount = amountOf;

const isoDate = (value: unknown): string | null => {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  if (typeof value === 'string' && value.trim() === '') return null;
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) ? new Date(ms).toISOString() : null;
};

const optionalText = (value: unknown): string | null => {
  const t = text(value);
  return t === '' ? null : t;
};

function internTags(tags: unknown): BoardTag[] {
  const out: BoardTag[] = [];
  for (const raw of Array.isArray(tags) ? tags : []) {
    const tag = fieldsOf(raw);
    const slug = text(tag?.slug);
    if (!tag || slug === '') continue;
    const id = text(tag.id);
    const key = `${id}\u0000${slug}`;
    let shared = tagTable.get(key);
    if (!shared) {
      const label = text(tag.label);
      shared = Object.freeze({ id, slug, label: label === '' ? slug : label });
      tagTable.set(key, shared);
    }
    out.push(shared);
  }
  return out;
}

function internSeries(series: unknown): BoardSeries[] {
  const out: BoardSeries[] = [];
  for (const raw of Array.isArray(series) ? series : []) {
    const entry = fieldsOf(raw);
    const slug = text(entry?.slug);
    if (!entry || slug === '') continue;
    let shared = seriesTable.get(slug);
    if (!shared) {
      const title = text(entry.title);
      shared = Object.freeze({ slug, title: title === '' ? slug : title });
      seriesTable.set(slug, shared);
    }
    out.push(shared);
  }
  return out;
}

/** The event's fields when every slimmer may keep it: an object with an id and a slug, not closed. */
function keepable(event: unknown): Fields | null {
  const fields = fieldsOf(event);
  if (!fields || fields.closed === true) return null;
  if (text(fields.id) === '' || text(fields.slug) === '') return null;
  return fields;
}

const hasTagId = (fields: Fields, id: string): boolean =>
  Array.isArray(fields.tags) && fields.tags.some((tag) => text(fieldsOf(tag)?.id) === id);

const DATED_SLUG = /-\d{4}-\d{2}-\d{2}$/;

function isGame(fields: Fields): boolean {
  if (hasTagId(fields, GAME_TAG_ID)) return true;
  const title = text(fields.title);
  if (!hasVersusTitle(title) || title.trimEnd().endsWith('?')) return false;
  return present(fields.gameId) || DATED_SLUG.test(text(fields.slug));
}

const versionMark = (fields: Fields): { version?: 'v2' } => (fields.version === 'v2' ? { version: 'v2' } : {});

export function slimGame(event: unknown): FeedRow | null {
  const fields = keepable(event);
  if (!fields || !isGame(fields)) return null;
  return {
    id: text(fields.id),
    slug: text(fields.slug),
    title: text(fields.title),
    tags: internTags(fields.tags),
    series: internSeries(fields.series),
    gameStartTime: isoDate(fields.startTime),
    endDate: isoDate(fields.endDate),
    volume: amount(fields.volume),
    volume24hr: amount(fields.volume24hr),
    negRisk: fields.negRisk === true,
    gameId: present(fields.gameId) ? fields.gameId : null,
    live: fields.live === true,
    ended: fields.ended === true,
    score: optionalText(fields.score),
    period: optionalText(fields.period),
    elapsed: optionalText(fields.elapsed),
    markets: [],
    _board: true,
    ...versionMark(fields),
  };
}

function futureRow(fields: Fields): FeedRow {
  return {
    id: text(fields.id),
    slug: text(fields.slug),
    title: text(fields.title),
    tags: internTags(fields.tags),
    series: [],
    startDate: isoDate(fields.startDate),
    endDate: isoDate(fields.endDate),
    volume: amount(fields.volume),
    volume24hr: amount(fields.volume24hr),
    liquidity: amount(fields.liquidity),
    competitive: amount(fields.competitive),
    negRisk: fields.negRisk === true,
    live: false,
    ended: false,
    markets: [],
    _board: true,
    ...versionMark(fields),
  };
}

export function slimFuture(event: unknown): FeedRow | null {
  const fields = keepable(event);
  return fields ? futureRow(fields) : null;
}

export function slimFutureSlice(event: unknown, slice: 'A' | 'B'): FeedRow | null {
  const fields = keepable(event);
  if (!fields || hasVersusTitle(text(fields.title))) return null;
  if (slice === 'B' && (present(fields.startTime) || !hasTagId(fields, SPORTS_TAG_ID))) return null;
  if (slice === 'A' && present(fields.gameId)) return null;
  return futureRow(fields);
}
