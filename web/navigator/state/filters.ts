// The navigator's filter record: what the user chose (category, sport or
// topic, league, sort, day, view, search, hidden and excluded tags), its
// normal form, and what is derived from it (the event query, its page size
// and cache key, and which source serves the view). Stored under one key and
// shared by every window, so reading must survive anything left there.

export const FILTERS_KEY = 'homev2.filters.v1';
/** Window event sent after every change of the record (no detail). */
export const NAV_SPORT_CHANGE_EVENT = 'pm:nav-sport-change';

export type SortOrder = 'volume' | 'startTime' | 'title';
export type EventType = 'matches' | 'futures';
export type DateFilter = 'today' | 'tomorrow' | 'after' | 'all';
export type ViewMode = 'grid' | 'tree';
export type CryptoView = 'markets' | 'futures';
export type CryptoWindow = '5m' | '15m' | '1h' | '4h' | '1d' | '1w' | '1mo' | '1y';

export interface NavigatorFilters {
  v: 1;
  selectedTagSlug: string;
  selectedSubcategorySlug: string;
  selectedRelatedTagSlug: string;
  selectedSortOrder: SortOrder;
  selectedSortAscending: boolean;
  selectedFrequencySlug: string;
  selectedEventType: EventType;
  selectedDateFilter: DateFilter;
  todayDefaultSeeded: boolean;
  viewMode: ViewMode;
  excludedTagIds: string[];
  hiddenCategorySlugs: string[];
  hiddenSportSlugs: string[];
  hideInactiveMarkets: boolean;
  showWatchlistOnly: boolean;
  showLiveOnly: boolean;
  searchQuery: string;
  cryptoView: CryptoView;
  cryptoWindow: CryptoWindow;
  groupByCompetition: boolean;
  updatedAt: number;
}

const SORT_ORDERS: readonly SortOrder[] = ['volume', 'startTime', 'title'];
const EVENT_TYPES: readonly EventType[] = ['matches', 'futures'];
const DATE_FILTERS: readonly DateFilter[] = ['today', 'tomorrow', 'after', 'all'];
const VIEW_MODES: readonly ViewMode[] = ['grid', 'tree'];
const CRYPTO_VIEWS: readonly CryptoView[] = ['markets', 'futures'];
const CRYPTO_WINDOWS: readonly CryptoWindow[] = ['5m', '15m', '1h', '4h', '1d', '1w', '1mo', '1y'];

export function defaultFilters(): NavigatorFilters {
  return {
    v: 1,
    selectedTagSlug: 'sports',
    selectedSubcategorySlug: '',
    selectedRelatedTagSlug: '',
    selectedSortOrder: 'volume',
    selectedSortAscending: false,
    selectedFrequencySlug: '',
    selectedEventType: 'matches',
    selectedDateFilter: 'today',
    todayDefaultSeeded: true,
    viewMode: 'grid',
    excludedTagIds: [],
    hiddenCategorySlugs: [],
    hiddenSportSlugs: [],
    hideInactiveMarkets: true,
    showWatchlistOnly: false,
    showLiveOnly: false,
    searchQuery: '',
    cryptoView: 'markets',
    cryptoWindow: '15m',
    groupByCompetition: false,
    updatedAt: 0,
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function oneOf<T extends string>(allowed: readonly T[], value: unknown, fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

function texts(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const item of value) {
    if (typeof item !== 'string' && typeof item !== 'number') continue;
    const id = String(item);
    if (id !== '' && !out.includes(id)) out.push(id);
  }
  return out;
}

export function sortAscendingFor(order: SortOrder): boolean {
  return order !== 'volume';
}

/** Any stored value (or nothing) as a complete, valid record; never throws. */
export function normaliseFilters(stored: unknown): NavigatorFilters {
  const d = defaultFilters();
  const s = isRecord(stored) ? stored : {};
  const seeded = s.todayDefaultSeeded === true;
  const sortOrder = oneOf(SORT_ORDERS, s.selectedSortOrder, d.selectedSortOrder);
  const tag = text(s.selectedTagSlug, d.selectedTagSlug);
  const updatedAt = typeof s.updatedAt === 'number' && Number.isFinite(s.updatedAt) ? s.updatedAt : d.updatedAt;
  return {
    v: 1,
    selectedTagSlug: tag,
    selectedSubcategorySlug: text(s.selectedSubcategorySlug, d.selectedSubcategorySlug),
    selectedRelatedTagSlug: tag === 'crypto' ? '' : text(s.selectedRelatedTagSlug, d.selectedRelatedTagSlug),
    selectedSortOrder: sortOrder,
    selectedSortAscending: sortAscendingFor(sortOrder),
    selectedFrequencySlug: seeded ? text(s.selectedFrequencySlug, d.selectedFrequencySlug) : '',
    selectedEventType: oneOf(EVENT_TYPES, s.selectedEventType, d.selectedEventType),
    // Records from before the seeding flag had "all" as their day: they
    // start on today once, and keep whatever the user picks after that.
    selectedDateFilter: seeded ? oneOf(DATE_FILTERS, s.selectedDateFilter, d.selectedDateFilter) : 'today',
    todayDefaultSeeded: true,
    viewMode: oneOf(VIEW_MODES, s.viewMode, d.viewMode),
    excludedTagIds: texts(s.excludedTagIds),
    hiddenCategorySlugs: texts(s.hiddenCategorySlugs),
    hiddenSportSlugs: texts(s.hiddenSportSlugs),
    hideInactiveMarkets: flag(s.hideInactiveMarkets, d.hideInactiveMarkets),
    showWatchlistOnly: flag(s.showWatchlistOnly, d.showWatchlistOnly),
    showLiveOnly: s.showLiveOnly === true,
    searchQuery: text(s.searchQuery, d.searchQuery),
    cryptoView: oneOf(CRYPTO_VIEWS, s.cryptoView, d.cryptoView),
    cryptoWindow: oneOf(CRYPTO_WINDOWS, s.cryptoWindow, d.cryptoWindow),
    groupByCompetition: s.groupByCompetition === true,
    updatedAt,
  };
}

// ---- operations: each is a change laid over the normalised stored record ----

export type FiltersChange = (current: NavigatorFilters) => Partial<NavigatorFilters>;

function added(list: readonly string[], value: unknown): string[] {
  const id = typeof value === 'string' || typeof value === 'number' ? String(value) : '';
  return id === '' || list.includes(id) ? [...list] : [...list, id];
}

function removed(list: readonly string[], value: unknown): string[] {
  const id = typeof value === 'string' || typeof value === 'number' ? String(value) : '';
  return list.filter((item) => item !== id);
}

/** The record after a change: normalise(stored), the change, the time, normalised again. */
export function applyFiltersChange(stored: unknown, change: FiltersChange, now: number): NavigatorFilters {
  const current = normaliseFilters(stored);
  return normaliseFilters({ ...current, ...change(current), updatedAt: now });
}

export const filterChanges = {
  setTagSlug:
    (slug: unknown): FiltersChange =>
    () => ({
      selectedTagSlug: text(slug, ''),
      selectedSubcategorySlug: '',
      selectedRelatedTagSlug: '',
    }),
  setSubcategorySlug:
    (slug: unknown): FiltersChange =>
    () => ({
      selectedSubcategorySlug: text(slug, ''),
      selectedRelatedTagSlug: '',
    }),
  setRelatedSlug:
    (slug: unknown): FiltersChange =>
    () => ({ selectedRelatedTagSlug: text(slug, '') }),
  setSortOrder:
    (order: unknown): FiltersChange =>
    () => {
      const selectedSortOrder = oneOf(SORT_ORDERS, order, 'volume');
      return { selectedSortOrder, selectedSortAscending: sortAscendingFor(selectedSortOrder) };
    },
  setGroupByCompetition:
    (on: unknown): FiltersChange =>
    () => ({ groupByCompetition: on === true }),
  setFrequencySlug:
    (slug: unknown): FiltersChange =>
    () => ({ selectedFrequencySlug: text(slug, '') }),
  setSearchQuery:
    (query: unknown): FiltersChange =>
    () => ({ searchQuery: text(query, '') }),
  setEventType:
    (type: unknown): FiltersChange =>
    () => ({ selectedEventType: oneOf(EVENT_TYPES, type, 'matches') }),
  setDateFilter:
    (day: unknown): FiltersChange =>
    () => ({
      selectedDateFilter: oneOf(DATE_FILTERS, day, 'today'),
    }),
  setViewMode:
    (mode: unknown): FiltersChange =>
    () => ({ viewMode: mode === 'tree' ? 'tree' : 'grid' }),
  setCryptoView:
    (view: unknown): FiltersChange =>
    () => ({ cryptoView: view === 'futures' ? 'futures' : 'markets' }),
  setCryptoWindow:
    (window: unknown): FiltersChange =>
    () => ({
      cryptoWindow: oneOf(CRYPTO_WINDOWS, window, '15m'),
    }),
  hideCategory:
    (slug: unknown): FiltersChange =>
    (f) => ({ hiddenCategorySlugs: added(f.hiddenCategorySlugs, slug) }),
  restoreCategory:
    (slug: unknown): FiltersChange =>
    (f) => ({
      hiddenCategorySlugs: removed(f.hiddenCategorySlugs, slug),
    }),
  hideSport:
    (slug: unknown): FiltersChange =>
    (f) => ({ hiddenSportSlugs: added(f.hiddenSportSlugs, slug) }),
  restoreSport:
    (slug: unknown): FiltersChange =>
    (f) => ({ hiddenSportSlugs: removed(f.hiddenSportSlugs, slug) }),
  addExcludedTag:
    (id: unknown): FiltersChange =>
    (f) => ({ excludedTagIds: added(f.excludedTagIds, id) }),
  removeExcludedTag:
    (id: unknown): FiltersChange =>
    (f) => ({ excludedTagIds: removed(f.excludedTagIds, id) }),
  toggleHideInactive: (): FiltersChange => (f) => ({ hideInactiveMarkets: !f.hideInactiveMarkets }),
  toggleShowWatchlistOnly: (): FiltersChange => (f) => ({ showWatchlistOnly: !f.showWatchlistOnly }),
  toggleShowLiveOnly: (): FiltersChange => (f) => ({ showLiveOnly: !f.showLiveOnly }),
  updateFilters:
    (partial: unknown): FiltersChange =>
    () =>
      (isRecord(partial) ? partial : {}) as Partial<NavigatorFilters>,
};

// ---- the event feed's query ----

export interface FeedQueryParams {
  tagSlug: string;
  search: string;
  order: string;
  ascending: boolean;
  excludedTagIds: string[];
  frequencySlug: string;
  live?: true;
}

export interface FeedQuery {
  isSearching: boolean;
  effectiveTagSlug: string;
  queryParams: FeedQueryParams;
  pageSize: number;
  isFamilyLevelFiltered: boolean;
  /** Keys stored pages across restarts, so its text is built in one fixed key order. */
  queryKey: string;
}

const MIN_SEARCH = 2;

export function searchText(filters: NavigatorFilters): string | null {
  const search = filters.searchQuery.trim();
  return search.length >= MIN_SEARCH ? search : null;
}

export function deriveFeedQuery(stored: unknown): FeedQuery {
  const f = normaliseFilters(stored);
  const search = searchText(f);
  const isSearching = search !== null;
  const category = f.selectedTagSlug;
  const effectiveTagSlug = isSearching ? category : f.selectedRelatedTagSlug || f.selectedSubcategorySlug || category;
  const crypto = category === 'crypto';
  const live = !isSearching && category === 'sports' && f.selectedEventType !== 'futures' && f.showLiveOnly;
  const queryParams: FeedQueryParams = {
    tagSlug: effectiveTagSlug,
    search: search ?? '',
    order: crypto ? 'volume24hr' : f.selectedSortOrder,
    ascending: crypto ? false : f.selectedSortAscending,
    excludedTagIds: [...f.excludedTagIds],
    frequencySlug: f.selectedFrequencySlug,
  };
  if (live) queryParams.live = true;
  const isFamilyLevelFiltered = category === 'sports' && f.selectedRelatedTagSlug === '';
  const pageSize = isFamilyLevelFiltered ? (f.selectedEventType === 'futures' ? 100 : 72) : 24;
  const keyed: Record<string, unknown> = {
    tagSlug: queryParams.tagSlug,
    search: queryParams.search,
    order: queryParams.order,
    ascending: queryParams.ascending,
    excludedTagIds: queryParams.excludedTagIds,
    frequencySlug: queryParams.frequencySlug,
  };
  if (live) keyed.live = true;
  keyed._pageSize = pageSize;
  return {
    isSearching,
    effectiveTagSlug,
    queryParams,
    pageSize,
    isFamilyLevelFiltered,
    queryKey: JSON.stringify(keyed),
  };
}

// ---- which source serves the view ----

export function isCryptoBoard(stored: unknown): boolean {
  const f = normaliseFilters(stored);
  return f.selectedTagSlug === 'crypto' && f.cryptoView !== 'futures';
}

export function isGamesTree(stored: unknown): boolean {
  const f = normaliseFilters(stored);
  return (
    f.viewMode === 'tree' &&
    f.selectedTagSlug === 'sports' &&
    f.selectedEventType === 'matches' &&
    searchText(f) === null
  );
}

export function treeTopicSlug(stored: unknown): string | null {
  const f = normaliseFilters(stored);
  if (f.viewMode !== 'tree' || searchText(f) !== null || f.selectedFrequencySlug !== '') return null;
  if (f.selectedTagSlug === 'sports') return f.selectedEventType === 'futures' ? 'sports-futures' : null;
  if (isCryptoBoard(f)) return null;
  if (f.selectedTagSlug === 'crypto') return 'crypto';
  return f.selectedRelatedTagSlug || f.selectedTagSlug || null;
}

export function isBoardServed(stored: unknown): boolean {
  return isGamesTree(stored) || treeTopicSlug(stored) !== null;
}

export type BoardRequest =
  { kind: 'futures' } | { kind: 'games'; dateFilter: DateFilter; liveOnly: boolean } | { kind: 'topic'; slug: string };

export function boardRequest(stored: unknown): BoardRequest | null {
  const f = normaliseFilters(stored);
  if (f.viewMode !== 'tree' || searchText(f) !== null) return null;
  if (f.selectedTagSlug === 'sports') {
    return f.selectedEventType === 'futures'
      ? { kind: 'futures' }
      : { kind: 'games', dateFilter: f.selectedDateFilter, liveOnly: f.showLiveOnly };
  }
  if (isCryptoBoard(f)) return null;
  if (f.selectedTagSlug === 'crypto') return { kind: 'topic', slug: 'crypto' };
  const slug = f.selectedRelatedTagSlug || f.selectedTagSlug;
  return slug ? { kind: 'topic', slug } : null;
}
