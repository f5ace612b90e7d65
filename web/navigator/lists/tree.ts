// The tree view's shape: each event placed under a sport and a competition
// (or, outside sports, under the category's topics), and the two filter-and-
// sort pipelines every list of the page passes first.

import { fieldsOf, textOf, type Fields } from '../../streams/catalogue/read';
import type { NavigatorFilters } from '../state/filters';
import { eventStartMs, isLiveEvent, onDayBoard, parseTime } from '../vocabulary/event-clock';
import { isGenericTag, leagueFlag, leagueOf } from '../vocabulary/marks';
import {
  describeLeague,
  familyByLeague,
  familyBySportSlug,
  familyByTagId,
  familyIds,
  hasTag,
  leaguePills,
  leagueSlugAliases,
  leaguesByFamily,
  normaliseKey,
  sportGroups,
  sportSlugs,
  topicsOfCategory,
} from '../vocabulary/sports';
import { foldSubEvents, hideRelistedDuplicates } from './filter-events';

export interface SportDescriptor {
  readonly key: string;
  readonly label: string;
  /** The sport pill whose emoji marks the sport. */
  readonly iconSlug: string | null;
  /** Only for sports without a pill. */
  readonly icon: string | null;
  readonly order: number;
}

export interface LeafDescriptor {
  readonly key: string;
  readonly label: string;
  readonly flag: string | null;
  readonly order: number;
}

export interface TreeLeaf<T = unknown> extends LeafDescriptor {
  readonly kind: 'leaf';
  readonly events: T[];
}

export interface SportNode<T = unknown> extends SportDescriptor {
  readonly kind: 'sport';
  readonly children: TreeLeaf<T>[];
}

export type TreeNode<T = unknown> = SportNode<T> | TreeLeaf<T>;

// ---------------------------------------------------------------------------
// Tables

const familyLabels: Readonly<Record<string, string>> = {
  football: 'Soccer',
  basketball: 'Basketball',
  tennis: 'Tennis',
  esports: 'Esports',
};

/** Tag slug -> sport family. */
export const sportTagFamilies: ReadonlyMap<string, string> = new Map(
  (
    [
      ['football', 'soccer'],
      ['basketball', 'basketball ncaa-basketball'],
      ['tennis', 'tennis'],
      ['american_football', 'nfl cfb football american-football'],
      ['baseball', 'mlb baseball'],
      ['ice_hockey', 'nhl hockey ice-hockey'],
      ['combat_sports', 'mma ufc boxing combat-sports'],
      ['motorsport', 'f1 formula1 formula-1 motorsport motorsports motor-sports'],
      ['cricket', 'cricket'],
      ['golf', 'golf'],
      ['esports', 'esports counter-strike-2 counter-strike cs2 league-of-legends lol dota-2 dota2 valorant'],
      ['rugby', 'rugby rugby-league rugby-union'],
    ] as const
  ).flatMap(([family, slugs]) => slugs.split(' ').map((slug) => [slug, family] as [string, string])),
);

export const minorSports: ReadonlySet<string> = new Set(
  'table-tennis handball volleyball darts lacrosse snooker badminton cycling chess aussie-rules field-hockey'.split(
    ' ',
  ),
);

const MINOR_SPORT_ORDER = 1000;
const UNPILLED_SPORT_ORDER = 500;
const LISTED_LEAGUE_ORDER = 1000;
const LABEL_LEAF_ORDER = 10000;

// The tennis pill carries no league pills, so the pill table leaves it out.
const familyOfPill = (slug: string): string | undefined =>
  familyBySportSlug.get(slug) ?? (slug === 'tennis' ? 'tennis' : undefined);

interface PillOfFamily {
  readonly slug: string;
  readonly label: string;
  readonly index: number;
}

const pillByFamily: ReadonlyMap<string, PillOfFamily> = (() => {
  const map = new Map<string, PillOfFamily>();
  sportSlugs.forEach((pill, index) => {
    const family = familyOfPill(pill.slug);
    if (family !== undefined && !map.has(family)) map.set(family, { slug: pill.slug, label: pill.label, index });
  });
  return map;
})();

const sportGroupById = new Map(sportGroups.map((group) => [group.id as string, group]));

function familyDescriptor(family: string): SportDescriptor {
  const pill = pillByFamily.get(family);
  const group = sportGroupById.get(family);
  return {
    key: family,
    label: familyLabels[family] ?? group?.name ?? pill?.label ?? family,
    iconSlug: pill?.slug ?? null,
    icon: pill ? null : (group?.icon ?? null),
    order: pill ? pill.index : UNPILLED_SPORT_ORDER,
  };
}

const sportDescriptors = new Map<string, SportDescriptor>();
function sportOfFamily(family: string): SportDescriptor {
  let descriptor = sportDescriptors.get(family);
  if (!descriptor) {
    descriptor = familyDescriptor(family);
    sportDescriptors.set(family, descriptor);
  }
  return descriptor;
}

function minorSport(slug: string, label: string): SportDescriptor {
  const name = label.trim() !== '' ? label.trim() : slug;
  return {
    key: slug,
    label: name.charAt(0).toUpperCase() + name.slice(1),
    iconSlug: null,
    icon: null,
    order: MINOR_SPORT_ORDER,
  };
}

interface Competition extends LeafDescriptor {
  readonly family: string;
  readonly slug: string;
}

let index: ReadonlyMap<string, Competition> | null = null;

/** The competitions by lower-case slug: pill leagues first, then the league lists; first registration wins. */
function competitionIndex(): ReadonlyMap<string, Competition> {
  if (index) return index;
  const map = new Map<string, Competition>();
  const register = (name: string | undefined, competition: Competition) => {
    const key = normaliseKey(name);
    if (key !== '' && !map.has(key)) map.set(key, competition);
  };
  for (const [family, pill] of pillByFamily) {
    leaguePills(pill.slug).forEach((league, order) => {
      const slug = normaliseKey(league.slug);
      const competition = map.get(slug) ?? {
        key: `${family}:${slug}`,
        label: league.label,
        flag: leagueFlag(slug),
        order,
        family,
        slug,
      };
      register(slug, competition);
      register(leagueSlugAliases.get(slug), competition);
    });
  }
  for (const family of familyIds) {
    leaguesByFamily[family].forEach((league, at) => {
      if (league === family) return;
      const slug = normaliseKey(leagueSlugAliases.get(league) ?? league);
      const competition = map.get(slug) ?? {
        key: `${family}:${slug}`,
        label: describeLeague(league).name,
        flag: leagueFlag(slug),
        order: LISTED_LEAGUE_ORDER + at,
        family,
        slug,
      };
      register(league, competition);
      register(slug, competition);
      register(leagueSlugAliases.get(slug), competition);
    });
  }
  index = map;
  return map;
}

// ---------------------------------------------------------------------------
// Classification

interface Tag {
  readonly id: string;
  readonly slug: string;
  readonly label: string;
}

function tagsOf(event: Fields): Tag[] {
  const tags = Array.isArray(event.tags) ? event.tags : [];
  return tags
    .map(fieldsOf)
    .filter((tag): tag is Fields => tag !== null)
    .map((tag) => ({ id: textOf(tag.id).trim(), slug: normaliseKey(tag.slug), label: textOf(tag.label) }));
}

function seriesOf(event: Fields): Fields[] {
  const series = Array.isArray(event.series) ? event.series : [];
  return series.map(fieldsOf).filter((row): row is Fields => row !== null);
}

const isSpecificTag = (slug: string) =>
  slug !== '' && !isGenericTag(slug) && !sportTagFamilies.has(slug) && !minorSports.has(slug);

const slugPrefix = (event: Fields) => normaliseKey(textOf(event.slug).split('-')[0]);

const BARE_SLUG = /^[a-z0-9-]+$/;
const TRAILING_YEAR = /\s*\b\d{4}\s*$/;

const otherLeaf = (family: string): LeafDescriptor => ({
  key: `${family}:other`,
  label: 'Other',
  flag: null,
  order: Number.POSITIVE_INFINITY,
});

export const OTHER_LEAF: LeafDescriptor = Object.freeze({
  key: 'other',
  label: 'Other',
  flag: null,
  order: Number.POSITIVE_INFINITY,
});

export interface SportAndLeaf {
  readonly sport: SportDescriptor | null;
  readonly leaf: LeafDescriptor;
}

function findSport(event: Fields, tags: readonly Tag[]): SportDescriptor | null {
  const byTag = tags.find((tag) => sportTagFamilies.has(tag.slug));
  if (byTag) return sportOfFamily(sportTagFamilies.get(byTag.slug) as string);
  const byId = tags.find((tag) => familyByTagId.has(tag.id));
  if (byId) return sportOfFamily(familyByTagId.get(byId.id) as string);
  const minor = tags.find((tag) => minorSports.has(tag.slug));
  if (minor) return minorSport(minor.slug, minor.label !== '' ? minor.label : minor.slug.replace(/-/g, ' '));
  const candidates = [...seriesOf(event).map((row) => normaliseKey(row.slug)), slugPrefix(event)];
  const league = candidates.find((slug) => familyByLeague.has(slug));
  return league ? sportOfFamily(familyByLeague.get(league) as string) : null;
}

function leafLabel(event: Fields, specific: boolean): string {
  const competition = leagueOf(event).label;
  if (specific && competition) return competition;
  for (const row of seriesOf(event)) {
    const title = textOf(row.title).trim();
    if (title !== '' && !BARE_SLUG.test(title)) {
      const stripped = title.replace(TRAILING_YEAR, '').trim();
      return stripped !== '' ? stripped : title;
    }
  }
  return competition ?? 'Other';
}

function classify(event: Fields): SportAndLeaf {
  const competitions = competitionIndex();
  const tags = tagsOf(event);
  let found: Competition | undefined;
  for (const tag of tags) {
    const competition = competitions.get(tag.slug);
    if (competition && (!found || competition.order < found.order)) found = competition;
  }
  const specific = tags.some((tag) => isSpecificTag(tag.slug));
  if (!found && !specific) {
    const bySeries = seriesOf(event)
      .map((row) => competitions.get(normaliseKey(row.slug)))
      .find((competition) => competition !== undefined);
    found = bySeries ?? competitions.get(slugPrefix(event));
  }
  if (found) {
    return {
      sport: sportOfFamily(found.family),
      leaf: { key: found.key, label: found.label, order: found.order, flag: found.flag ?? leagueFlag(found.slug) },
    };
  }
  const sport = findSport(event, tags);
  if (!sport) return { sport: null, leaf: OTHER_LEAF };
  const label = leafLabel(event, specific);
  if (label === 'Other') return { sport, leaf: otherLeaf(sport.key) };
  return {
    sport,
    leaf: {
      key: `${sport.key}:~${label.toLowerCase()}`,
      label,
      flag: leagueOf(event).flagCode,
      order: LABEL_LEAF_ORDER,
    },
  };
}

const placed = new WeakMap<object, SportAndLeaf>();

/** The sport and competition an event sits under; remembered per event object. */
export function sportAndLeafOf(event: unknown): SportAndLeaf {
  const fields = fieldsOf(event);
  if (!fields) return { sport: null, leaf: OTHER_LEAF };
  let answer = placed.get(fields);
  if (!answer) {
    answer = classify(fields);
    placed.set(fields, answer);
  }
  return answer;
}

// ---------------------------------------------------------------------------
// Tree

export const treeCollator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

function byStart<T>(events: readonly T[]): T[] {
  return events
    .map((event, at) => ({ event, at, start: eventStartMs(event) }))
    .sort((a, b) => {
      if (a.start === null || b.start === null) return a.start === b.start ? a.at - b.at : a.start === null ? 1 : -1;
      return a.start - b.start || a.at - b.at;
    })
    .map((row) => row.event);
}

const otherNode = <T>(events: T[]): TreeLeaf<T> => ({ kind: 'leaf', ...OTHER_LEAF, events });

function buildSportsTree<T>(events: readonly T[]): TreeNode<T>[] {
  const sports = new Map<string, { sport: SportDescriptor; leaves: Map<string, TreeLeaf<T>> }>();
  const rest: T[] = [];
  for (const event of events) {
    const { sport, leaf } = sportAndLeafOf(event);
    if (!sport) {
      rest.push(event);
      continue;
    }
    let entry = sports.get(sport.key);
    if (!entry) {
      entry = { sport, leaves: new Map() };
      sports.set(sport.key, entry);
    }
    let node = entry.leaves.get(leaf.key);
    if (!node) {
      node = { kind: 'leaf', ...leaf, events: [] };
      entry.leaves.set(leaf.key, node);
    }
    node.events.push(event);
  }
  const nodes: TreeNode<T>[] = [...sports.values()]
    .sort((a, b) => a.sport.order - b.sport.order)
    .map(({ sport, leaves }) => ({
      kind: 'sport',
      ...sport,
      children: [...leaves.values()]
        .sort((a, b) => {
          const aLast = a.order === Number.POSITIVE_INFINITY;
          const bLast = b.order === Number.POSITIVE_INFINITY;
          if (aLast !== bLast) return aLast ? 1 : -1;
          return treeCollator.compare(a.label, b.label);
        })
        .map((leaf) => ({ ...leaf, events: byStart(leaf.events) })),
    }));
  if (rest.length > 0) nodes.push(otherNode(byStart(rest)));
  return nodes;
}

function buildTopicTree<T>(events: readonly T[], tagSlug: unknown): TreeNode<T>[] {
  const topics = topicsOfCategory(tagSlug);
  const positions = new Map(topics.map((topic, at) => [normaliseKey(topic.slug), at]));
  const groups = new Map<number, T[]>();
  const rest: T[] = [];
  for (const event of events) {
    const fields = fieldsOf(event);
    let best: number | undefined;
    for (const tag of fields ? tagsOf(fields) : []) {
      const at = positions.get(tag.slug);
      if (at !== undefined && (best === undefined || at < best)) best = at;
    }
    if (best === undefined) rest.push(event);
    else groups.set(best, [...(groups.get(best) ?? []), event]);
  }
  const nodes: TreeNode<T>[] = [...groups.entries()]
    .sort(([a], [b]) => a - b)
    .map(([at, list]) => {
      const topic = topics[at] as { slug: string; label: string };
      return { kind: 'leaf', key: topic.slug, label: topic.label, flag: null, order: at, events: list };
    });
  if (rest.length > 0) nodes.push(otherNode(rest));
  return nodes;
}

/** The ordered nodes of a list: sports and competitions, or the category's topics. */
export function buildEventTree<T>(events: readonly T[], isSports = true, tagSlug?: unknown): TreeNode<T>[] {
  const list = Array.isArray(events) ? events : [];
  return isSports ? buildSportsTree(list) : buildTopicTree(list, tagSlug);
}

export function treeLeaves<T>(nodes: readonly TreeNode<T>[]): TreeLeaf<T>[] {
  return nodes.flatMap((node) => (node.kind === 'sport' ? node.children : [node]));
}

export function treeCounts(node: TreeNode, now: number = Date.now()): { total: number; live: number } {
  const events = node.kind === 'sport' ? node.children.flatMap((leaf) => leaf.events) : node.events;
  return { total: events.length, live: events.filter((event) => isLiveEvent(event, now)).length };
}

/** The sport family a sport pill stands for, when it is one that the tree groups whole. */
const WHOLE_FAMILY_PILLS: ReadonlySet<string> = new Set([
  'soccer',
  'basketball',
  'tennis',
  'esports',
  'cricket',
  'golf',
]);

/** The sport key of the tree that a sport pill maps to. */
export const sportKeyOfPill = (slug: unknown): string | undefined => familyOfPill(normaliseKey(slug));

/** The sport-pill filter. */
export function matchesSubcategory(event: unknown, slug: unknown): boolean {
  const wanted = normaliseKey(slug);
  if (wanted === '') return true;
  const fields = fieldsOf(event);
  if (!fields) return false;
  if (tagsOf(fields).some((tag) => tag.slug === wanted)) return true;
  if (!WHOLE_FAMILY_PILLS.has(wanted)) return false;
  const sport = sportAndLeafOf(fields).sport;
  return sport !== null && sport.key === familyOfPill(wanted);
}

// ---------------------------------------------------------------------------
// Pipelines

type WatchlistInput = readonly unknown[] | null | undefined;

function watchedIds(watchlist: WatchlistInput): Set<string> {
  const ids = new Set<string>();
  for (const entry of Array.isArray(watchlist) ? watchlist : []) {
    const fields = fieldsOf(entry);
    const id = fields ? textOf(fields.eventId ?? fields.id) : textOf(entry);
    if (id.trim() !== '') ids.add(id.trim());
  }
  return ids;
}

const idOf = (event: unknown) => textOf(fieldsOf(event)?.id).trim();

function withoutExcluded<T>(events: readonly T[], excluded: readonly string[]): T[] {
  if (excluded.length === 0) return [...events];
  const ids = new Set(excluded.map(String));
  return events.filter((event) => {
    const fields = fieldsOf(event);
    return !(fields ? tagsOf(fields) : []).some((tag) => ids.has(tag.id));
  });
}

type SortKey = (event: unknown) => number | string | null;

const numberKey =
  (field: string): SortKey =>
  (event) => {
    const value = fieldsOf(event)?.[field];
    if (value === null || value === undefined || value === '') return null;
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  };

const titleKey: SortKey = (event) => {
  const title = textOf(fieldsOf(event)?.title).trim();
  return title === '' ? null : title;
};

const eventStartKey: SortKey = (event) => {
  const fields = fieldsOf(event);
  return parseTime(fields?.startTime) ?? parseTime(fields?.startDate);
};

function sortBy<T>(events: readonly T[], key: SortKey, ascending: boolean): T[] {
  const direction = ascending ? 1 : -1;
  return events
    .map((event, at) => ({ event, at, key: key(event) }))
    .sort((a, b) => {
      if (a.key === null || b.key === null) return a.key === b.key ? a.at - b.at : a.key === null ? 1 : -1;
      const order =
        typeof a.key === 'number' && typeof b.key === 'number'
          ? a.key - b.key
          : treeCollator.compare(String(a.key), String(b.key));
      return order * direction || a.at - b.at;
    })
    .map((row) => row.event);
}

function sortKeyOf(order: unknown, games: boolean): { key: SortKey; fallback: boolean } {
  if (order === 'volume24hr' || order === 'volume') return { key: numberKey(order), fallback: false };
  if (order === 'startTime') return { key: games ? eventStartMs : eventStartKey, fallback: false };
  if (order === 'title') return { key: titleKey, fallback: false };
  return { key: numberKey('volume'), fallback: true };
}

function sorted<T>(events: readonly T[], filters: Partial<NavigatorFilters>, games: boolean): T[] {
  const { key, fallback } = sortKeyOf(filters.selectedSortOrder, games);
  return sortBy(events, key, !fallback && filters.selectedSortAscending === true);
}

function narrowed<T>(events: T[], filters: Partial<NavigatorFilters>): T[] {
  let list = events;
  const sport = filters.selectedSubcategorySlug ?? '';
  if (sport !== '') list = list.filter((event) => matchesSubcategory(event, sport));
  const related = filters.selectedRelatedTagSlug ?? '';
  if (related !== '') list = list.filter((event) => hasTag(event, related));
  return list;
}

function onWatchlist<T>(events: T[], filters: Partial<NavigatorFilters>, watchlist: WatchlistInput): T[] {
  if (filters.showWatchlistOnly !== true) return events;
  const ids = watchedIds(watchlist);
  return events.filter((event) => ids.has(idOf(event)));
}

/** Game lists (the home board and the gamma day windows). */
export function filterSortGames<T>(
  events: readonly T[],
  filters: Partial<NavigatorFilters>,
  watchlist?: WatchlistInput,
  now: number = Date.now(),
): T[] {
  let list = [...hideRelistedDuplicates(Array.isArray(events) ? events : [], now)];
  list = list.filter((event) => {
    const fields = fieldsOf(event);
    return fields !== null && fields.ended !== true && fields.closed !== true;
  });
  list = withoutExcluded(list, filters.excludedTagIds ?? []);
  list = narrowed(list, filters);
  if (filters.showLiveOnly === true) list = list.filter((event) => isLiveEvent(event, now));
  else if (filters.selectedDateFilter && filters.selectedDateFilter !== 'all')
    list = list.filter((event) => onDayBoard(event, filters.selectedDateFilter, now));
  list = onWatchlist(list, filters, watchlist);
  return sorted(list, filters, true);
}

/** Event lists (topic and futures boards, gamma slices). */
export function filterSortEvents<T>(
  events: readonly T[],
  filters: Partial<NavigatorFilters>,
  watchlist?: WatchlistInput,
  now: number = Date.now(),
): T[] {
  let list = [...hideRelistedDuplicates(foldSubEvents(Array.isArray(events) ? events : []), now)];
  list = withoutExcluded(list, filters.excludedTagIds ?? []);
  if (filters.selectedTagSlug === 'sports') list = narrowed(list, filters);
  list = onWatchlist(list, filters, watchlist);
  if (filters.selectedTagSlug === 'crypto') return sortBy(list, numberKey('volume24hr'), false);
  return sorted(list, filters, false);
}
