import { describe, expect, it } from 'vitest';

import {
  applyFiltersChange,
  boardRequest,
  defaultFilters,
  deriveFeedQuery,
  filterChanges,
  isBoardServed,
  isCryptoBoard,
  isGamesTree,
  normaliseFilters,
  treeTopicSlug,
} from './filters';

describe('normaliseFilters', () => {
  it.each([
    ['nothing stored', undefined, {}],
    ['a list', [1, 2], {}],
    ['a text', 'sports', {}],
    [
      'a record from before the day default: "all" and a frequency give way to today, once',
      { selectedDateFilter: 'all', selectedFrequencySlug: 'weekly' },
      { selectedDateFilter: 'today', selectedFrequencySlug: '', todayDefaultSeeded: true },
    ],
    [
      'a seeded record keeps its day and frequency',
      { todayDefaultSeeded: true, selectedDateFilter: 'all', selectedFrequencySlug: 'weekly' },
      { selectedDateFilter: 'all', selectedFrequencySlug: 'weekly' },
    ],
    [
      'values outside their sets fall back',
      {
        todayDefaultSeeded: true,
        selectedDateFilter: 'yesterday',
        selectedEventType: 'props',
        viewMode: 'list',
        selectedSortOrder: 'random',
        cryptoView: 'x',
        cryptoWindow: '2m',
      },
      {
        selectedDateFilter: 'today',
        selectedEventType: 'matches',
        viewMode: 'grid',
        selectedSortOrder: 'volume',
        selectedSortAscending: false,
        cryptoView: 'markets',
        cryptoWindow: '15m',
      },
    ],
    [
      'title ascending false loads ascending',
      { selectedSortOrder: 'title', selectedSortAscending: false },
      { selectedSortAscending: true },
    ],
    [
      'volume ascending true loads descending',
      { selectedSortOrder: 'volume', selectedSortAscending: true },
      { selectedSortAscending: false },
    ],
    [
      'truthy but not true toggles stay off',
      { showLiveOnly: 'yes', groupByCompetition: 1 },
      { showLiveOnly: false, groupByCompetition: false },
    ],
    [
      'crypto clears the related slug',
      { selectedTagSlug: 'crypto', selectedRelatedTagSlug: 'bitcoin' },
      { selectedRelatedTagSlug: '' },
    ],
    ['tag lists become unique texts', { excludedTagIds: [5, '5', '', null, 'x'] }, { excludedTagIds: ['5', 'x'] }],
  ])('%s', (_name, stored, expected) => {
    const result = normaliseFilters(stored);
    expect(result).toMatchObject({ ...expected });
    expect(Object.keys(result).sort()).toEqual(Object.keys(defaultFilters()).sort());
  });
});

describe('operations', () => {
  const seeded = { todayDefaultSeeded: true };
  it.each([
    [
      'setTagSlug clears subcategory and related',
      { selectedSubcategorySlug: 'nba', selectedRelatedTagSlug: 'x' },
      filterChanges.setTagSlug('politics'),
      { selectedTagSlug: 'politics', selectedSubcategorySlug: '', selectedRelatedTagSlug: '' },
    ],
    [
      'setSubcategorySlug clears related only',
      { selectedTagSlug: 'sports', selectedRelatedTagSlug: 'x' },
      filterChanges.setSubcategorySlug('nba'),
      { selectedTagSlug: 'sports', selectedSubcategorySlug: 'nba', selectedRelatedTagSlug: '' },
    ],
    [
      'setSortOrder fixes the direction',
      {},
      filterChanges.setSortOrder('startTime'),
      { selectedSortOrder: 'startTime', selectedSortAscending: true },
    ],
    [
      'setDateFilter empty is today',
      { selectedDateFilter: 'all' },
      filterChanges.setDateFilter(''),
      { selectedDateFilter: 'today' },
    ],
    [
      'setEventType empty is matches',
      { selectedEventType: 'futures' },
      filterChanges.setEventType(undefined),
      { selectedEventType: 'matches' },
    ],
    [
      'setViewMode anything but tree is grid',
      { viewMode: 'tree' },
      filterChanges.setViewMode('list'),
      { viewMode: 'grid' },
    ],
    [
      'hideSport adds once',
      { hiddenSportSlugs: ['golf'] },
      filterChanges.hideSport('golf'),
      { hiddenSportSlugs: ['golf'] },
    ],
    ['hideCategory ignores empty', {}, filterChanges.hideCategory(''), { hiddenCategorySlugs: [] }],
    [
      'addExcludedTag stores text',
      { excludedTagIds: ['1'] },
      filterChanges.addExcludedTag(7),
      { excludedTagIds: ['1', '7'] },
    ],
    [
      'removeExcludedTag compares as text',
      { excludedTagIds: ['1', '7'] },
      filterChanges.removeExcludedTag(7),
      { excludedTagIds: ['1'] },
    ],
    ['toggles flip', { showLiveOnly: true }, filterChanges.toggleShowLiveOnly(), { showLiveOnly: false }],
    [
      'setTagSlug crypto still drops a related slug laid over it',
      {},
      filterChanges.updateFilters({ selectedTagSlug: 'crypto', selectedRelatedTagSlug: 'eth' }),
      { selectedRelatedTagSlug: '' },
    ],
  ])('%s', (_name, stored, change, expected) => {
    const next = applyFiltersChange({ ...seeded, ...stored }, change, 1234);
    expect(next).toMatchObject({ ...expected, updatedAt: 1234 });
  });
});

describe('deriveFeedQuery', () => {
  const base = { todayDefaultSeeded: true };
  it.each([
    ['sports matches at family level', { selectedTagSlug: 'sports' }, 72, true],
    ['sports futures at family level', { selectedTagSlug: 'sports', selectedEventType: 'futures' }, 100, true],
    [
      'a league',
      { selectedTagSlug: 'sports', selectedSubcategorySlug: 'basketball', selectedRelatedTagSlug: 'nba' },
      24,
      false,
    ],
    ['a search', { selectedTagSlug: 'politics', searchQuery: 'iran' }, 24, false],
  ])('page size: %s', (_name, stored, pageSize, family) => {
    const q = deriveFeedQuery({ ...base, ...stored });
    expect(q.pageSize).toBe(pageSize);
    expect(q.isFamilyLevelFiltered).toBe(family);
    expect(JSON.parse(q.queryKey)._pageSize).toBe(pageSize);
  });

  it('a one-character search does not search and keeps the tag slug', () => {
    const q = deriveFeedQuery({
      ...base,
      selectedTagSlug: 'sports',
      selectedSubcategorySlug: 'tennis',
      searchQuery: ' a ',
    });
    expect(q.isSearching).toBe(false);
    expect(q.queryParams).toMatchObject({ tagSlug: 'tennis', search: '' });
  });

  it('a search uses the category and the trimmed text, and never asks for live', () => {
    const q = deriveFeedQuery({
      ...base,
      selectedTagSlug: 'sports',
      selectedRelatedTagSlug: 'nba',
      searchQuery: '  lakers ',
      showLiveOnly: true,
    });
    expect(q).toMatchObject({ isSearching: true, effectiveTagSlug: 'sports' });
    expect(q.queryParams.search).toBe('lakers');
    expect(q.queryParams.live).toBeUndefined();
  });

  it.each([
    ['sports matches with live only', { selectedTagSlug: 'sports', showLiveOnly: true }, true],
    ['sports futures', { selectedTagSlug: 'sports', showLiveOnly: true, selectedEventType: 'futures' }, false],
    ['another category', { selectedTagSlug: 'politics', showLiveOnly: true }, false],
  ])('live: %s', (_name, stored, live) => {
    expect(deriveFeedQuery({ ...base, ...stored }).queryParams.live === true).toBe(live);
  });

  it('crypto orders by 24-hour volume descending without a related slug', () => {
    const q = deriveFeedQuery({
      ...base,
      selectedTagSlug: 'crypto',
      selectedRelatedTagSlug: 'btc',
      selectedSortOrder: 'title',
    });
    expect(q.queryParams).toMatchObject({ tagSlug: 'crypto', order: 'volume24hr', ascending: false });
  });

  it('the cache key does not depend on the stored field order', () => {
    const a = deriveFeedQuery({ ...base, selectedTagSlug: 'sports', excludedTagIds: ['3'], showLiveOnly: true });
    const b = deriveFeedQuery({ showLiveOnly: true, excludedTagIds: ['3'], selectedTagSlug: 'sports', ...base });
    expect(a.queryKey).toBe(b.queryKey);
    expect(Object.keys(JSON.parse(a.queryKey))).toEqual([
      'tagSlug',
      'search',
      'order',
      'ascending',
      'excludedTagIds',
      'frequencySlug',
      'live',
      '_pageSize',
    ]);
  });
});

describe('routing', () => {
  const tree = { todayDefaultSeeded: true, viewMode: 'tree' };
  it.each([
    ['grid view is never a board', { todayDefaultSeeded: true, selectedTagSlug: 'politics' }, false, false, null, null],
    [
      'sports matches tree',
      { ...tree, selectedDateFilter: 'tomorrow', showLiveOnly: true },
      false,
      true,
      null,
      { kind: 'games', dateFilter: 'tomorrow', liveOnly: true },
    ],
    [
      'sports futures tree',
      { ...tree, selectedEventType: 'futures' },
      false,
      false,
      'sports-futures',
      { kind: 'futures' },
    ],
    ['searching in the tree', { ...tree, searchQuery: 'lakers' }, false, false, null, null],
    ['crypto board', { ...tree, selectedTagSlug: 'crypto' }, true, false, null, null],
    [
      'crypto futures tree',
      { ...tree, selectedTagSlug: 'crypto', cryptoView: 'futures' },
      false,
      false,
      'crypto',
      { kind: 'topic', slug: 'crypto' },
    ],
    [
      'a topic with a related slug',
      { ...tree, selectedTagSlug: 'politics', selectedRelatedTagSlug: 'iran' },
      false,
      false,
      'iran',
      { kind: 'topic', slug: 'iran' },
    ],
    [
      'a topic with a frequency',
      { ...tree, selectedTagSlug: 'politics', selectedFrequencySlug: 'weekly' },
      false,
      false,
      null,
      { kind: 'topic', slug: 'politics' },
    ],
    ['no category', { ...tree, selectedTagSlug: '' }, false, false, null, null],
  ])('%s', (_name, stored, crypto, games, topic, request) => {
    expect(isCryptoBoard(stored)).toBe(crypto);
    expect(isGamesTree(stored)).toBe(games);
    expect(treeTopicSlug(stored)).toBe(topic);
    expect(isBoardServed(stored)).toBe(games || topic !== null);
    expect(boardRequest(stored)).toEqual(request);
  });
});
