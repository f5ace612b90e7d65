// The filter pipeline every navigator list passes its events through: sub-
// events folded into their game, re-listed duplicates hidden, decided games
// dropped, events without a line to show dropped, then the view's own
// filters (search tag, matches or futures, day, live, watchlist).

import { fieldsOf, marketsOf, outcomesOf, parseList, textOf, type Fields } from '../../streams/catalogue/read';
import { learnSiblingSuffixes } from '../../streams/catalogue/text';
import { deriveFeedQuery, normaliseFilters, type DateFilter, type EventType } from '../state/filters';
import { isLiveEvent, isMatchEvent, onDayBoard, parseTime } from '../vocabulary/event-clock';
import {
  familyBySportSlug,
  familyByLeague,
  familyByTagId,
  leaguesByFamily,
  normaliseKey,
  topicsOfCategory,
} from '../vocabulary/sports';
import { eventLineCount, isPlaceholderLabel, marketLabel, marketPrice, memoPerEvent } from './lines';

export interface FilterContext {
  isSportsCategory: boolean;
  isSearching: boolean;
  effectiveTagSlug: string;
  eventType: EventType;
  dateFilter: DateFilter;
  liveOnly: boolean;
  watchlistOnly: boolean;
  /** The watchlist's event ids, as text. */
  watchedIds: ReadonlySet<string>;
}

export const RELIST_CUTOVER_MS = Date.UTC(2026, 10, 9);
const RELIST_PREFIX = /^ridiv2-?(?=[^-])/;
const DECIDED_HIGH = 0.99;
const DECIDED_LOW = 0.01;
const MAX_MATCH_LINES = 3;
const MOTORSPORT_WINNER_TAGS: ReadonlySet<string> = new Set(['formula1', 'f1', 'motorsport', 'grand-prix']);
const DATED_TAIL = /-\d{4}-\d{2}-\d{2}$/;
const DATED_WITH_SUFFIX = /-\d{4}-\d{2}-\d{2}-./;
const DASHED_TITLE = /\S\s-\s\S/;

/** The context of a list: the filters, patched by the overrides, and the watchlist. */
export function filterContext(
  filters: unknown,
  watchlist: readonly { eventId?: unknown }[] | null | undefined,
  overrides: Record<string, unknown> = {},
): FilterContext {
  const f = normaliseFilters({ ...normaliseFilters(filters), ...overrides });
  const query = deriveFeedQuery(f);
  const watchedIds = new Set<string>();
  for (const entry of Array.isArray(watchlist) ? watchlist : []) {
    const id = textOf(fieldsOf(entry)?.eventId);
    if (id !== '') watchedIds.add(id);
  }
  return {
    isSportsCategory: f.selectedTagSlug === 'sports',
    isSearching: query.isSearching,
    effectiveTagSlug: query.effectiveTagSlug,
    eventType: f.selectedEventType,
    dateFilter: f.selectedDateFilter,
    liveOnly: f.showLiveOnly,
    watchlistOnly: f.showWatchlistOnly,
    watchedIds,
  };
}

const slugOf = (event: unknown) => textOf(fieldsOf(event)?.slug).trim();

function tagsOf(event: unknown): Fields[] {
  const tags = fieldsOf(event)?.tags;
  return Array.isArray(tags) ? tags.map(fieldsOf).filter((tag): tag is Fields => tag !== null) : [];
}

/**
 * Sub-events (a game's slug plus a suffix) folded into their game: they are
 * dropped, and their suffix is learnt so that reads of the game's markets
 * read them too. The same list comes back when nothing was dropped.
 */
export function foldSubEvents<T>(events: readonly T[]): readonly T[] {
  if (!Array.isArray(events)) return [];
  const slugs = new Set(events.map(slugOf).filter((slug) => slug !== ''));
  const parentOf = (slug: string): string | null => {
    for (let at = slug.lastIndexOf('-'); at > 0; at = slug.lastIndexOf('-', at - 1)) {
      const prefix = slug.slice(0, at);
      if (slugs.has(prefix) && DATED_TAIL.test(prefix)) return prefix;
    }
    return null;
  };
  const rootOf = (slug: string): string => {
    const seen = new Set([slug]);
    let root = slug;
    for (let parent = parentOf(root); parent !== null && !seen.has(parent); parent = parentOf(root)) {
      seen.add(parent);
      root = parent;
    }
    return root;
  };
  const kept = events.filter((event) => {
    const slug = slugOf(event);
    if (slug === '') return true;
    const root = rootOf(slug);
    if (root !== slug) {
      learnSiblingSuffixes(root, [slug.slice(root.length + 1)]);
      return false;
    }
    return !(DATED_WITH_SUFFIX.test(slug) && DASHED_TITLE.test(textOf(fieldsOf(event)?.title)));
  });
  return kept.length === events.length ? events : kept;
}

/** Whether an event is a re-listed copy under the new contract version that the list should not show. */
export function isRelistedDuplicate(event: unknown, slugsPresent: ReadonlySet<string>, now: number): boolean {
  const slug = slugOf(event);
  if (!RELIST_PREFIX.test(slug)) return false;
  if (now < RELIST_CUTOVER_MS) return true;
  const fields = fieldsOf(event);
  const created = parseTime(fields?.createdAt) ?? parseTime(fields?.creationDate);
  if (created !== null && created < RELIST_CUTOVER_MS) return true;
  return slugsPresent.has(slug.replace(/^ridiv2-?/, ''));
}

export function hideRelistedDuplicates<T>(events: readonly T[], now: number): readonly T[] {
  if (!Array.isArray(events)) return [];
  const slugs = new Set(events.map(slugOf));
  const kept = events.filter((event) => !isRelistedDuplicate(event, slugs, now));
  return kept.length === events.length ? events : kept;
}

const PERIOD_MARKET =
  /\bset\s*\d|\bset\s+\w+\s+winner\b|\b1h\b|\b2h\b|halftime|first half|second half|\b(?:period|game|quarter|inning|map|round)\s*\d/;
const PLAYER_PROP =
  /:\s*(?:points \+ rebounds|points|rebounds|assists|steals|blocks|threes|3pm|made threes|free throws|turnovers|goals?|shots?|saves?|pra|to score|to record|first to)\b/;
const HANDICAP = /handicap|spread|run line|puck line/;

function isWinnerMarket(market: Fields): boolean {
  const text = `${textOf(market.groupItemTitle)} ${textOf(market.question)}`.toLowerCase();
  if (PERIOD_MARKET.test(text) || PLAYER_PROP.test(text) || HANDICAP.test(text)) return false;
  const outcomes = outcomesOf(market);
  return !(outcomes.length === 2 && outcomes.every((outcome) => /^(?:over|under)/i.test(outcome)));
}

const isYesNoMarket = (market: Fields) => {
  const outcomes = outcomesOf(market).map((outcome) => outcome.toLowerCase());
  return outcomes.length === 2 && outcomes.every((outcome) => outcome === 'yes' || outcome === 'no');
};

function prices(market: Fields): number[] {
  return parseList(market.outcomePrices)
    .map((value) => Number(value))
    .filter((value) => Number.isFinite(value));
}

const isDecided = (market: Fields) => {
  const price = marketPrice(market);
  return price <= DECIDED_LOW || price >= DECIDED_HIGH;
};

const isDecidedWon = (market: Fields) => {
  if (outcomesOf(market).length !== 2) return false;
  if (isYesNoMarket(market)) return marketPrice(market) >= DECIDED_HIGH;
  return prices(market).some((price) => price >= DECIDED_HIGH);
};

function resolved(event: Fields, isSports: boolean): boolean {
  if (!isSports) return event.closed === true;
  if (event.live === true) return false;
  const markets = marketsOf(event).filter(isWinnerMarket);
  const only = markets.length === 1 ? markets[0] : undefined;
  if (markets.length === 0) return false;
  if (only) return !isYesNoMarket(only) && prices(only).some((price) => price >= DECIDED_HIGH);
  const named = markets.filter((market) => !isPlaceholderLabel(marketLabel(market)));
  if (named.length > 0 && named.length < markets.length && named.every(isDecided)) return true;
  return markets.some(isDecidedWon);
}

/** Whether an event is decided; remembered per event object and flag. */
export const isResolvedEvent: (event: unknown, isSports: boolean) => boolean = memoPerEvent(resolved, false);

/** Whether an event belongs under a tag slug: its own tag, a league of the sport, or a topic of the category. */
export function matchesTag(event: unknown, slug: unknown): boolean {
  const wanted = normaliseKey(slug);
  if (wanted === '') return true;
  const tags = tagsOf(event);
  const tagSlugs = tags.map((tag) => normaliseKey(tag.slug)).filter((tag) => tag !== '');
  const tagIds = tags.map((tag) => textOf(tag.id).trim()).filter((id) => id !== '');
  if (tagSlugs.includes(wanted)) return true;
  if (wanted === 'sports')
    return tagSlugs.some((tag) => familyByLeague.has(tag)) || tagIds.some((id) => familyByTagId.has(id));
  const family = familyBySportSlug.get(wanted);
  if (family) {
    const leagues = leaguesByFamily[family];
    return tagSlugs.some((tag) => leagues.includes(tag)) || tagIds.some((id) => familyByTagId.get(id) === family);
  }
  const topics = topicsOfCategory(wanted).map((pill) => normaliseKey(pill.slug));
  return topics.some((topic) => tagSlugs.includes(topic));
}

function isMotorsportWinner(event: unknown): boolean {
  return (
    tagsOf(event).some((tag) => MOTORSPORT_WINNER_TAGS.has(normaliseKey(tag.slug))) &&
    /\bwinner\b/i.test(textOf(fieldsOf(event)?.title))
  );
}

/** The events a list shows, in their order. */
export function filterEvents<T>(events: readonly T[], context: FilterContext, now: number): T[] {
  const sports = context.isSportsCategory;
  const searching = context.isSearching;
  const futures = context.eventType === 'futures';
  let list = [...hideRelistedDuplicates(foldSubEvents(events), now)];
  if (!searching) list = list.filter((event) => !isResolvedEvent(event, sports));
  list = list.filter((event) => {
    if (isMotorsportWinner(event)) return true;
    const lines = eventLineCount(event, sports);
    if (!sports || futures || searching) return lines >= 1;
    return lines >= 1 && lines <= MAX_MATCH_LINES;
  });
  if (searching) list = list.filter((event) => matchesTag(event, context.effectiveTagSlug));
  if (!searching && sports) {
    list = list.filter((event) => (futures ? !isMatchEvent(event) : isMatchEvent(event)));
    if (!futures && !context.liveOnly && context.dateFilter !== 'all') {
      list = list.filter((event) => onDayBoard(event, context.dateFilter, now));
    }
    if (!futures && context.liveOnly) list = list.filter((event) => isLiveEvent(event, now));
  }
  if (context.watchlistOnly) list = list.filter((event) => context.watchedIds.has(textOf(fieldsOf(event)?.id)));
  return list;
}
