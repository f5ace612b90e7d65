// The two pill rows: the category picker with the sports (or the category's
// topics), then the competitions of the selected sport. Pills that would
// lead to an empty list are left out.

import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { prefetchSport as pagePrefetchSport } from '../../cache';
import { liveCountForNodes, nodeIsEmpty, nodeHasEvents, nodeQueryOf, pageNodeLoaders } from '../../feeds/node-loaders';
import type { NodeLoaders, NodeViews, LiveSweepState } from '../../feeds/node-loaders';
import { readCarouselTags as pageCarouselTags } from '../../gamma';
import { filterContext } from '../../lists/filter-events';
import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import { deriveFeedQuery, type NavigatorFilters } from '../../state/filters';
import { useEventWatchlist } from '../../state/watchlist';
import { sportEmoji, topicEmoji } from '../../vocabulary/marks';
import { leaguePills, sportPills, topCategories, topicsOfCategory, type Pill } from '../../vocabulary/sports';
import { FlagMark } from '../cells';
import { leagueFlag } from '../../vocabulary/marks';
import { CryptoViewSwitch } from './CryptoViewSwitch';
import { HorizontalScroller } from './HorizontalScroller';
import { useMenuPlacement } from './menu-place';
import { shouldClearCompetition, useTreeCompetitions } from './pill-availability';

export const PREFETCH_HOVER_MS = 140;
export const MIN_CAROUSEL_TAGS = 5;

export interface TreeList {
  events: readonly unknown[];
  complete: boolean;
}

export interface PillBarDeps {
  readCarouselTags: (options: { signal?: AbortSignal }) => Promise<readonly unknown[]>;
  prefetchSport: (filters: unknown, sportSlug: string) => Promise<void>;
  /** The tree's node reads behind the previews; the window's own when absent. */
  loaders?: Pick<NodeLoaders, 'useLiveSweep' | 'useNodeViews'>;
}

const pageDeps: PillBarDeps = { readCarouselTags: pageCarouselTags, prefetchSport: pagePrefetchSport };

interface Category {
  slug: string;
  label: string;
}

/** The carousel's categories when at least five arrive, else the built-in ones. */
export function categoriesFrom(tags: readonly unknown[] | null): Category[] {
  const read = (tags ?? [])
    .map((tag) => (typeof tag === 'object' && tag !== null ? (tag as Record<string, unknown>) : {}))
    .map((tag) => ({ slug: String(tag.slug ?? '').trim(), label: String(tag.label ?? '').trim() }))
    .filter((tag) => tag.slug !== '');
  if (read.length >= MIN_CAROUSEL_TAGS) return read.map((tag) => ({ slug: tag.slug, label: tag.label || tag.slug }));
  return topCategories.map(({ slug, label }) => ({ slug, label }));
}

/** Closes a menu on Escape or a press outside its root. */
function useDismiss(open: boolean, close: () => void) {
  const root = useRef<HTMLSpanElement | null>(null);
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && close();
    const onDown = (event: MouseEvent) => {
      if (root.current && event.target instanceof Node && !root.current.contains(event.target)) close();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onDown);
    };
  }, [open, close]);
  return root;
}

function CategoryPicker({ deps }: { deps: PillBarDeps }) {
  const { filters, setTagSlug } = useNavigatorFilters();
  const [tags, setTags] = useState<readonly unknown[] | null>(null);
  const [open, setOpen] = useState(false);
  const root = useDismiss(open, () => setOpen(false));
  useMenuPlacement(root, open);
  useEffect(() => {
    const abort = new AbortController();
    deps.readCarouselTags({ signal: abort.signal }).then(
      (answer) => !abort.signal.aborted && setTags(answer),
      () => undefined,
    );
    return () => abort.abort();
  }, [deps]);
  const categories = useMemo(() => categoriesFrom(tags), [tags]);
  const current = filters.selectedTagSlug;
  const found = categories.find((category) => category.slug === current);
  const label = found?.label ?? (current === 'sports' ? 'Sports' : current);
  return (
    <span ref={root} className="zv-dropdown" data-testid="category-picker">
      <button
        type="button"
        className="zv-sport-pill"
        title="Category"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <span aria-hidden="true">{topicEmoji(current)}</span> {label} <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div className="zv-menu" role="menu">
          {categories.map((category) => (
            <button
              key={category.slug}
              type="button"
              role="menuitem"
              className={`zv-menu-item ${category.slug === current ? 'zv-menu-current' : ''}`}
              onClick={() => {
                setTagSlug(category.slug);
                setOpen(false);
              }}
            >
              <span aria-hidden="true">{topicEmoji(category.slug)}</span> {category.label}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}

function SportPill({
  pill,
  selected,
  onSelect,
  onHide,
  onPrefetch,
}: {
  pill: Pill;
  selected: boolean;
  onSelect: () => void;
  onHide: () => void;
  onPrefetch: () => void;
}) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  return (
    <span
      className="zv-pill-wrap"
      onMouseEnter={() => {
        if (selected) return;
        cancel();
        timer.current = setTimeout(onPrefetch, PREFETCH_HOVER_MS);
      }}
      onMouseLeave={cancel}
    >
      <button type="button" className="zv-sport-pill" aria-pressed={selected} data-slug={pill.slug} onClick={onSelect}>
        <span aria-hidden="true">{sportEmoji(pill.slug)}</span> {pill.label}
      </button>
      {!selected && (
        <button
          type="button"
          className="zv-pill-hide"
          title="Hide"
          aria-label={`Hide ${pill.label}`}
          onClick={(event) => {
            event.stopPropagation();
            onHide();
          }}
        >
          Hide
        </button>
      )}
    </span>
  );
}

function HiddenSports({ hidden }: { hidden: readonly Pill[] }) {
  const { restoreSport } = useNavigatorFilters();
  const [open, setOpen] = useState(false);
  const root = useDismiss(open, () => setOpen(false));
  useMenuPlacement(root, open);
  if (hidden.length === 0) return null;
  return (
    <span ref={root} className="zv-dropdown">
      <button
        type="button"
        className="zv-sport-pill"
        title="Hidden sports"
        aria-label="Hidden sports"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        +
      </button>
      {open && (
        <div className="zv-menu" role="menu">
          {hidden.map((pill) => (
            <button
              key={pill.slug}
              type="button"
              role="menuitem"
              className="zv-menu-item"
              onClick={() => {
                restoreSport(pill.slug);
                setOpen(false);
              }}
            >
              <span aria-hidden="true">{sportEmoji(pill.slug)}</span> {pill.label}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}

/** Whether a sport pill leads somewhere in the grid view, from its preview or the live sweep. */
export function sportPillShown(
  pill: Pill,
  selected: boolean,
  liveOnly: boolean,
  previews: NodeViews,
  sweep: LiveSweepState,
  liveCount: (pills: readonly Pill[]) => number,
): boolean {
  if (selected) return true;
  const leagues = leaguePills(pill.slug);
  if (leagues.length === 0) return !(previews.ready && nodeIsEmpty(previews.views[pill.slug]));
  if (!liveOnly || !sweep.loaded || sweep.error) return true;
  return liveCount(leagues) > 0;
}

export function NavigatorPillBar({ treeList, deps = pageDeps }: { treeList?: TreeList; deps?: PillBarDeps }) {
  const { useLiveSweep, useNodeViews } = deps.loaders ?? pageNodeLoaders;
  const navigator = useNavigatorFilters();
  const { filters, setSubcategorySlug, setRelatedSlug, hideSport } = navigator;
  const { entries } = useEventWatchlist();
  const category = filters.selectedTagSlug;
  const sports = category === 'sports';
  const searching = deriveFeedQuery(filters).isSearching;
  const grid = filters.viewMode === 'grid';
  const selectedSport = filters.selectedSubcategorySlug;
  const selectedCompetition = filters.selectedRelatedTagSlug;
  const liveOnly = filters.showLiveOnly && filters.selectedEventType !== 'futures';

  const query = useMemo(() => nodeQueryOf(filters), [filters]);
  const context = useMemo(() => filterContext(filters, entries), [filters, entries]);
  const allPills = useMemo(() => sportPills(), []);
  const visiblePills = allPills.filter((pill) => !filters.hiddenSportSlugs.includes(pill.slug));
  const hiddenPills = allPills.filter((pill) => filters.hiddenSportSlugs.includes(pill.slug));

  // The previews of the sports without league pills and the live sweep of the rest: grid view only.
  const previewing = sports && grid && !searching;
  const sweep = useLiveSweep(query, previewing && liveOnly);
  const previewNodes = useMemo(
    () =>
      previewing
        ? allPills
            .filter((pill) => leaguePills(pill.slug).length === 0)
            .map((pill) => ({ kind: 'sport', slug: pill.slug }))
        : [],
    [previewing, allPills],
  );
  const previews = useNodeViews({
    nodes: previewNodes,
    query,
    eventType: filters.selectedEventType,
    liveOnly,
    liveSweep: sweep,
    context,
    enabled: previewing,
  });
  const liveCount = (leagues: readonly Pill[]) =>
    liveCountForNodes(
      sweep.live,
      leagues.map((pill) => ({ kind: 'league', slug: pill.slug })),
      context,
    );
  const shownPills = previewing
    ? visiblePills.filter((pill) =>
        sportPillShown(pill, pill.slug === selectedSport, liveOnly, previews, sweep, liveCount),
      )
    : visiblePills;

  // The competitions of the selected sport.
  const competitions = useMemo(() => (sports ? leaguePills(selectedSport) : []), [sports, selectedSport]);
  const passKey = [
    selectedSport,
    filters.selectedEventType,
    filters.selectedDateFilter,
    filters.showLiveOnly,
    filters.showWatchlistOnly,
    filters.excludedTagIds.join(','),
  ].join('|');
  const treeFound = useTreeCompetitions(treeList, passKey, competitions);
  const competitionNodes = useMemo(
    () => (treeList ? [] : competitions.map((pill) => ({ kind: 'league', slug: pill.slug }))),
    [treeList, competitions],
  );
  const leagueViews = useNodeViews({
    nodes: competitionNodes,
    query,
    eventType: filters.selectedEventType,
    liveOnly,
    liveSweep: sweep,
    context,
    enabled: sports && !searching && !treeList && competitions.length > 0,
  });
  const available = treeFound
    ? competitions.filter((pill) => treeFound.has(pill.slug))
    : leagueViews.ready
      ? competitions.filter((pill) => nodeHasEvents(leagueViews.views[pill.slug]))
      : [];
  const determining = treeList ? !treeList.complete : !leagueViews.ready;
  const showCompetitions = sports && !searching && competitions.length > 0 && (determining || available.length > 0);

  const clear = shouldClearCompetition({
    selected: sports && !searching ? selectedCompetition : '',
    sportPills: competitions,
    tree: treeFound && treeList ? { found: treeFound, complete: treeList.complete } : null,
    loaders: treeList
      ? null
      : {
          ready: leagueViews.ready || competitions.length === 0,
          failedOrEmpty: (slug) => {
            const view = leagueViews.views[slug];
            return !!view && view.loaded && (view.error || view.shown.length === 0);
          },
        },
  });
  useEffect(() => {
    if (clear) setRelatedSlug('');
  }, [clear, setRelatedSlug]);

  const selectedRef = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    selectedRef.current?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [selectedCompetition, showCompetitions]);

  let firstRow: ReactNode;
  if (category === 'crypto') firstRow = <CryptoViewSwitch />;
  else if (sports)
    firstRow = (
      <>
        {shownPills.map((pill) => (
          <SportPill
            key={pill.slug}
            pill={pill}
            selected={pill.slug === selectedSport}
            onSelect={() => setSubcategorySlug(pill.slug === selectedSport ? '' : pill.slug)}
            onHide={() => hideSport(pill.slug)}
            onPrefetch={() => void deps.prefetchSport(filters, pill.slug).catch(() => undefined)}
          />
        ))}
        <HiddenSports hidden={hiddenPills} />
      </>
    );
  else
    firstRow = topicsOfCategory(category).map((topic) => (
      <button
        key={topic.slug}
        type="button"
        className="zv-sport-pill"
        aria-pressed={selectedCompetition === topic.slug}
        onClick={() => setRelatedSlug(selectedCompetition === topic.slug ? '' : topic.slug)}
      >
        {topic.label}
      </button>
    ));

  return (
    <nav className="zv-pill-rows" aria-label="Categories" data-testid="sport-pills">
      <HorizontalScroller className="zv-pill-bar">
        <CategoryPicker deps={deps} />
        {firstRow}
      </HorizontalScroller>
      {showCompetitions && (
        <HorizontalScroller className="zv-pill-bar">
          <span data-testid="competition-pills" className="zv-pill-set">
            <button
              type="button"
              className="zv-sport-pill"
              aria-pressed={selectedCompetition === ''}
              onClick={() => setRelatedSlug('')}
            >
              All
            </button>
            {available.map((pill) => {
              const on = pill.slug === selectedCompetition;
              return (
                <button
                  key={pill.slug}
                  ref={on ? selectedRef : undefined}
                  type="button"
                  className="zv-sport-pill"
                  aria-pressed={on}
                  data-slug={pill.slug}
                  onClick={() => setRelatedSlug(on ? '' : pill.slug)}
                >
                  <FlagMark code={leagueFlag(pill.slug)} size="0.85rem" /> {pill.label}
                </button>
              );
            })}
          </span>
        </HorizontalScroller>
      )}
    </nav>
  );
}
