// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { initInterfaceTexts } from '../../../locales/i18n';
import { defaultFilters, FILTERS_KEY, type NavigatorFilters } from '../../state/filters';
import { createNavigatorFiltersProvider } from '../../state/NavigatorFiltersProvider';
import { sharedWindows, type MemoryStorage } from '../../state/test-kit';
import { createEventWatchlistProvider } from '../../state/watchlist';
import { topCategories } from '../../vocabulary/sports';
import { createNodeLoaders } from '../../feeds/node-loaders';
import { event, outcomesMarket } from '../../lists/fixtures/events';
import { DropdownSelect } from './DropdownSelect';
import { HorizontalScroller } from './HorizontalScroller';
import { GamesFilterBar } from './GamesFilterBar';
import { NavigatorPillBar, PREFETCH_HOVER_MS, type PillBarDeps, type TreeList } from './NavigatorPillBar';
import { NavigatorToolbar } from './NavigatorToolbar';
import { createCompetitionMemory, shouldClearCompetition } from './pill-availability';

beforeAll(() => {
  initInterfaceTexts().changeLanguage('en');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setWidth(px: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: px });
  window.dispatchEvent(new Event('resize'));
}

function mount(ui: ReactNode, filters: Partial<NavigatorFilters> = {}): { storage: MemoryStorage } {
  const { storage, windowHook } = sharedWindows({
    [FILTERS_KEY]: { ...defaultFilters(), viewMode: 'tree', ...filters },
  });
  const useStoredState = windowHook('main');
  const Filters = createNavigatorFiltersProvider({ useStoredState, now: () => 1, announce: () => {} });
  const Watchlist = createEventWatchlistProvider({ useStoredState, now: () => 1 });
  render(
    <MemoryRouter>
      <Watchlist>
        <Filters>{ui}</Filters>
      </Watchlist>
    </MemoryRouter>,
  );
  return { storage };
}

const stored = (storage: MemoryStorage) => storage.read(FILTERS_KEY) as NavigatorFilters;

const deps = (tags: readonly unknown[] = []): PillBarDeps & { prefetchSport: ReturnType<typeof vi.fn> } => ({
  readCarouselTags: async () => tags,
  prefetchSport: vi.fn(async () => undefined),
});

const emptyList: TreeList = { events: [], complete: false };

describe('the category picker', () => {
  it.each([
    ['four carousel tags', 4, topCategories.map((c) => c.label)],
    ['five carousel tags', 5, ['T0', 'T1', 'T2', 'T3', 'T4']],
  ])('with %s lists those categories', async (_name, count, labels) => {
    const tags = Array.from({ length: count }, (_, i) => ({ slug: `t${i}`, label: `T${i}` }));
    mount(<NavigatorPillBar treeList={emptyList} deps={deps(tags)} />);
    await act(async () => {});
    fireEvent.click(screen.getByTitle('Category'));
    const items = within(screen.getByRole('menu')).getAllByRole('menuitem');
    expect(items.map((item) => item.textContent?.replace(/^\S+\s/, ''))).toEqual(labels);
  });

  it('switches the category and closes on Escape', async () => {
    const { storage } = mount(<NavigatorPillBar treeList={emptyList} deps={deps()} />);
    await act(async () => {});
    fireEvent.click(screen.getByTitle('Category'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(screen.getByTitle('Category'));
    fireEvent.click(screen.getByRole('menuitem', { name: /Politics/ }));
    expect(stored(storage).selectedTagSlug).toBe('politics');
    expect(screen.getByRole('button', { name: 'Primaries' })).toBeTruthy();
  });
});

describe('the sport pills', () => {
  it('offers no "Hide" on the selected pill, and a hidden sport comes back from "Hidden sports"', async () => {
    const { storage } = mount(<NavigatorPillBar treeList={emptyList} deps={deps()} />, {
      selectedSubcategorySlug: 'soccer',
    });
    await act(async () => {});
    expect(screen.queryByRole('button', { name: 'Hide Soccer' })).toBeNull();
    expect(screen.queryByTitle('Hidden sports')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Hide Tennis' }));
    expect(stored(storage).hiddenSportSlugs).toEqual(['tennis']);
    expect(stored(storage).selectedSubcategorySlug).toBe('soccer');
    expect(document.querySelector('[data-slug="tennis"]')).toBeNull();
    fireEvent.click(screen.getByTitle('Hidden sports'));
    fireEvent.click(screen.getByRole('menuitem', { name: /Tennis/ }));
    expect(stored(storage).hiddenSportSlugs).toEqual([]);
  });

  it('clears the selection when the selected pill is clicked again', async () => {
    const { storage } = mount(<NavigatorPillBar treeList={emptyList} deps={deps()} />, {
      selectedSubcategorySlug: 'soccer',
    });
    await act(async () => {});
    fireEvent.click(document.querySelector('[data-slug="soccer"]') as HTMLElement);
    expect(stored(storage).selectedSubcategorySlug).toBe('');
  });

  it('prefetches a sport after a 140 ms hover, never after a shorter one', async () => {
    vi.useFakeTimers();
    const d = deps();
    mount(<NavigatorPillBar treeList={emptyList} deps={d} />);
    await act(async () => {});
    const tennis = (document.querySelector('[data-slug="tennis"]') as HTMLElement).parentElement as HTMLElement;
    fireEvent.mouseEnter(tennis);
    act(() => vi.advanceTimersByTime(PREFETCH_HOVER_MS - 1));
    fireEvent.mouseLeave(tennis);
    act(() => vi.advanceTimersByTime(1000));
    expect(d.prefetchSport).not.toHaveBeenCalled();
    fireEvent.mouseEnter(tennis);
    act(() => vi.advanceTimersByTime(PREFETCH_HOVER_MS));
    expect(d.prefetchSport).toHaveBeenCalledWith(expect.objectContaining({ selectedTagSlug: 'sports' }), 'tennis');
  });
});

describe('the sport pills in grid view', () => {
  // Tennis and golf have no league pills: each is previewed by its own node
  // read; the others are kept unless the live sweep has nothing of theirs.
  const match = (tag: string, extra: Record<string, unknown> = {}) =>
    event('Ana vs Bea', [outcomesMarket(['Ana', 'Bea'], [0.55, 0.45], { sportsMarketType: 'moneyline' })], {
      tags: [{ id: '9', slug: tag }],
      startTime: new Date(Date.now() + 3_600_000).toISOString(),
      ...extra,
    });
  const loaders = () =>
    createNodeLoaders({
      readNavigatorEvents: async (q) => (q.tagSlug === 'golf' ? [] : [match(q.tagSlug ?? '')]) as never,
      readLiveSweep: async () => ({
        events: [match('nba', { live: true }), match('tennis', { live: true })] as never,
        failed: false,
      }),
    });
  it.each([
    ['tree view shows every pill', 'tree', false, ['soccer', 'basketball', 'tennis', 'golf']],
    ['grid view drops a sport whose preview is empty', 'grid', false, ['soccer', 'basketball', 'tennis']],
    ['grid view, live only, keeps the sports the live sweep has', 'grid', true, ['basketball', 'tennis']],
  ] as const)('%s', async (_name, viewMode, showLiveOnly, shown) => {
    mount(<NavigatorPillBar deps={{ ...deps(), loaders: loaders() }} />, {
      viewMode,
      showLiveOnly,
      selectedDateFilter: 'all',
    });
    await act(async () => {});
    await act(async () => {});
    const slugs = ['soccer', 'basketball', 'tennis', 'golf'].filter((slug) =>
      document.querySelector(`[data-slug="${slug}"]`),
    );
    expect(slugs).toEqual(shown);
  });

  it('keeps the selected sport even with an empty preview', async () => {
    mount(<NavigatorPillBar deps={{ ...deps(), loaders: loaders() }} />, {
      viewMode: 'grid',
      selectedSubcategorySlug: 'golf',
      selectedDateFilter: 'all',
    });
    await act(async () => {});
    await act(async () => {});
    expect(document.querySelector('[data-slug="golf"]')).not.toBeNull();
  });
});

describe('the sideways scroller', () => {
  const metrics = { scrollLeft: 0, scrollWidth: 1000, clientWidth: 400 };
  const scrollBy = vi.fn();
  beforeAll(() => {
    for (const key of Object.keys(metrics) as (keyof typeof metrics)[])
      Object.defineProperty(HTMLElement.prototype, key, { configurable: true, get: () => metrics[key] });
    Object.defineProperty(HTMLElement.prototype, 'scrollBy', { configurable: true, value: scrollBy });
  });
  afterAll(() => {
    for (const key of [...Object.keys(metrics), 'scrollBy']) delete (HTMLElement.prototype as never)[key];
  });

  it.each([
    ['at the start', 0, 1000, [false, true]],
    ['within 1 px of the start', 1, 1000, [false, true]],
    ['in the middle', 300, 1000, [true, true]],
    ['within 1 px of the end', 599, 1000, [true, false]],
    ['with nothing hidden', 0, 400, [false, false]],
  ] as const)('shows the arrows of the sides with more to see: %s', (_name, scrollLeft, scrollWidth, arrows) => {
    Object.assign(metrics, { scrollLeft: 0, scrollWidth });
    render(
      <HorizontalScroller>
        <span>pills</span>
      </HorizontalScroller>,
    );
    metrics.scrollLeft = scrollLeft;
    fireEvent.scroll(screen.getByText('pills').parentElement as HTMLElement);
    const shown = ['Scroll left', 'Scroll right'].map((name) => screen.queryByRole('button', { name }) !== null);
    expect(shown).toEqual(arrows);
  });

  it('scrolls smoothly by 80 % of the visible width in whole pixels', () => {
    Object.assign(metrics, { scrollLeft: 300, scrollWidth: 1000, clientWidth: 333 });
    render(
      <HorizontalScroller>
        <span>pills</span>
      </HorizontalScroller>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Scroll left' }));
    fireEvent.click(screen.getByRole('button', { name: 'Scroll right' }));
    expect(scrollBy.mock.calls).toEqual([[{ left: -266, behavior: 'smooth' }], [{ left: 266, behavior: 'smooth' }]]);
  });
});

describe('the competition pills', () => {
  const epl = { id: '1', title: 'A vs B', tags: [{ slug: 'epl' }] };
  const liga = { id: '2', title: 'C vs D', tags: [{ slug: 'laliga' }] };

  it('keeps what one pass found while the list is incomplete, and is exact once complete', () => {
    const remember = createCompetitionMemory();
    const pills = [
      { slug: 'epl', label: 'EPL' },
      { slug: 'laliga', label: 'La Liga' },
    ];
    expect([...remember([epl], false, 'soccer', pills)]).toEqual(['epl']);
    expect([...remember([liga], false, 'soccer', pills)].sort()).toEqual(['epl', 'laliga']);
    expect([...remember([liga], true, 'soccer', pills)]).toEqual(['laliga']);
    expect([...remember([epl], false, 'soccer|live', pills)]).toEqual(['epl']);
  });

  it.each([
    ['incomplete tree list', { tree: { found: new Set<string>(), complete: false }, loaders: null }, false],
    ['complete tree list without it', { tree: { found: new Set<string>(), complete: true }, loaders: null }, true],
    ['complete tree list with it', { tree: { found: new Set(['epl']), complete: true }, loaders: null }, false],
    ['loaders not ready', { tree: null, loaders: { ready: false, failedOrEmpty: () => true } }, false],
    ['its node empty once ready', { tree: null, loaders: { ready: true, failedOrEmpty: () => true } }, true],
    ['its node with events', { tree: null, loaders: { ready: true, failedOrEmpty: () => false } }, false],
  ])('a selected competition with an %s: cleared %s', (_name, input, cleared) => {
    const sportPills = [{ slug: 'epl', label: 'EPL' }];
    expect(shouldClearCompetition({ selected: 'epl', sportPills, ...input })).toBe(cleared);
  });

  it('shows "All" and the competitions of the tree list, and clears one the complete list lacks', async () => {
    const Bar = ({ list }: { list: TreeList }) => <NavigatorPillBar treeList={list} deps={deps()} />;
    const { storage } = mount(<Bar list={{ events: [epl], complete: true }} />, {
      selectedSubcategorySlug: 'soccer',
      selectedRelatedTagSlug: 'laliga',
    });
    await act(async () => {});
    const row = screen.getByTestId('competition-pills');
    expect(
      within(row)
        .getAllByRole('button')
        .map((b) => b.textContent?.trim()),
    ).toEqual(['All', 'EPL']);
    expect(stored(storage).selectedRelatedTagSlug).toBe('');
  });
});

describe('the games filter bar', () => {
  it.each([
    ['matches', {}, true, true],
    ['futures', { selectedEventType: 'futures' as const }, false, false],
    ['live only', { showLiveOnly: true }, true, false],
  ])('%s: live toggle %s, day menu %s', (_name, filters, live, day) => {
    setWidth(1400);
    mount(<GamesFilterBar />, filters);
    expect(screen.queryByTestId('live-only') !== null).toBe(live);
    expect(screen.queryByTestId('day-filter') !== null).toBe(day);
    expect(screen.getByTitle('Show favorites only').textContent).toContain('Fav.');
  });

  it('picks a day from the menu', () => {
    setWidth(1400);
    const { storage } = mount(<GamesFilterBar />);
    fireEvent.click(within(screen.getByTestId('day-filter')).getByRole('button'));
    fireEvent.click(screen.getByRole('menuitemradio', { name: /Tomorrow/ }));
    expect(stored(storage).selectedDateFilter).toBe('tomorrow');
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('the toolbar', () => {
  it.each([
    [767, true],
    [768, false],
  ])('at %d px in the sports grid, "Group" in the sort menu: %s', (px, offered) => {
    setWidth(px);
    mount(<NavigatorToolbar />, { viewMode: 'grid' });
    fireEvent.click(within(screen.getByTestId('sort-menu')).getByRole('button'));
    expect(screen.queryByLabelText('Group') !== null).toBe(offered);
  });

  it('refreshes, disabled while refreshing, and switches the view', () => {
    setWidth(1400);
    const onRefresh = vi.fn();
    const { storage } = mount(<NavigatorToolbar onRefresh={onRefresh} />);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(onRefresh).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Grid view' }));
    expect(stored(storage).viewMode).toBe('grid');
    cleanup();
    mount(<NavigatorToolbar onRefresh={onRefresh} refreshing />);
    expect((screen.getByRole('button', { name: 'Refresh' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('clears the search with its button', () => {
    const { storage } = mount(<NavigatorToolbar />, { searchQuery: 'harrow' });
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(stored(storage).searchQuery).toBe('');
  });
});

describe('the dropdown', () => {
  it('shows "—" for a value no option has, and keeps its clicks from the page', () => {
    const page = vi.fn();
    const onChange = vi.fn();
    render(
      <div onClick={page}>
        <DropdownSelect label="Sort" value="nope" options={[{ value: 'a', label: 'A' }]} onChange={onChange} />
      </div>,
    );
    const button = screen.getByRole('button');
    expect(button.textContent).toContain('—');
    fireEvent.click(button);
    expect(screen.getByRole('menuitemradio').getAttribute('aria-checked')).toBe('false');
    fireEvent.click(screen.getByRole('menuitemradio'));
    expect(onChange).toHaveBeenCalledWith('a');
    expect(page).not.toHaveBeenCalled();
  });

  it.each([
    ['under its control', 100, { top: 44, left: 100 }],
    ['moved in from the right edge', 900, { top: 44, left: 832 }],
    ['never past the left edge', 2, { top: 44, left: 8 }],
  ])('opens its menu %s', (_name, left, place) => {
    setWidth(1000);
    const rect = { left, bottom: 40, top: 20, right: left + 80, width: 80, height: 20, x: left, y: 20 };
    const spans = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(rect as DOMRect);
    const width = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(160);
    render(<DropdownSelect label="Sort" value="a" options={[{ value: 'a', label: 'A' }]} onChange={() => {}} />);
    fireEvent.click(screen.getByRole('button'));
    const menu = screen.getByRole('menu');
    expect([menu.style.top, menu.style.left]).toEqual([`${place.top}px`, `${place.left}px`]);
    spans.mockRestore();
    width.mockRestore();
  });
});
