// The navigator page: the pill bars and the toolbar over the crypto boards,
// the tree or the cards, each fed from the source that fits the filters, and
// wired to the open-market action and the event dialog. It lives inside the
// router, so its filters provider is mounted here.

import { useCallback, useMemo, type ReactNode } from 'react';

import { useNavigatorBoard, useTopicBoard } from '../boards/board-hooks';
import { useDayKey, useGammaFeeds } from '../feeds/useGammaFeeds';
import { useNavigatorFeed } from '../feeds/useNavigatorFeed';
import { filterSortEvents, filterSortGames } from '../lists/tree';
import { useEventWatchlist } from '../state/watchlist';
import { NavigatorTree } from '../views/tree/NavigatorTree';
import { gammaInUse, gammaScopeOf, pageModeOf, treeStateOf, useBoardGraceOver } from './tree-source';
import { subEventIds } from '../lists';
import { matchOddsMarket } from '../lists/market-groups';
import { useNavigatorOpenMarket, type OpenNavigatorMarket } from '../open-market';
import { NavigatorFiltersProvider, useNavigatorFilters } from '../state/NavigatorFiltersProvider';
import { fieldsOf } from '../vocabulary/records';
import { BoardGrid } from '../views/BoardGrid';
import { GamesFilterBar } from '../views/toolbar/GamesFilterBar';
import { NavigatorPillBar } from '../views/toolbar/NavigatorPillBar';
import { NavigatorToolbar } from '../views/toolbar/NavigatorToolbar';
import { EventMarketsDialog } from '../views/dialog/EventMarketsDialog';
import { useModal } from '../../shell/modal';
import { CryptoBoards } from '../crypto/CryptoBoards';
import { useWindowWidth } from '../../shell/useWindowWidth';

import '../views/toolbar/toolbar.css';

export const FILTER_BAR_ABOVE_BELOW_PX = 860;

const text = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

/** "MO": the event's match-odds market through the action, or the event itself when it has none. */
export function openMatchOdds(
  event: unknown,
  openMarket: OpenNavigatorMarket,
  openEvent: (event: unknown) => void,
  siblings: (event: unknown) => Promise<string[]> = subEventIds,
): void {
  const row = matchOddsMarket(event);
  if (!row) {
    openEvent(event);
    return;
  }
  const fields = fieldsOf(event) ?? {};
  void openMarket(row.market, {
    eventId: text(fields.id),
    eventTitle: text(fields.title),
    event,
    siblingEventIds: () => siblings(event).catch(() => []),
  });
}

function NavigatorPage() {
  const { filters } = useNavigatorFilters();
  const { entries } = useEventWatchlist();
  const width = useWindowWidth();
  const sports = filters.selectedTagSlug === 'sports';
  const matches = sports && filters.selectedEventType === 'matches';
  const { cryptoBoards, treeProper, treeSearch, gamesTree, topicSlug, request, feedEnabled } = pageModeOf(filters);

  // The tree's sources: the gateway board, else the gamma scope after the board's grace.
  const homeBoard = useNavigatorBoard(gamesTree);
  const topicBoard = useTopicBoard(!gamesTree && topicSlug !== null, topicSlug);
  const board = gamesTree ? homeBoard : topicBoard;
  const boardSlug = gamesTree ? 'games' : (topicSlug ?? '');
  const graceOver = useBoardGraceOver(treeProper && board.pending, boardSlug);
  const useGamma = request !== null && gammaInUse(board, graceOver);
  const gamma = useGammaFeeds(useGamma ? gammaScopeOf(request) : null);
  const treeData = treeStateOf(board, useGamma ? gamma : null);
  const day = useDayKey(treeProper);
  const gamesList = request?.kind === 'games';
  const treeEvents = useMemo(
    () =>
      gamesList
        ? filterSortGames(treeData.events, filters, entries)
        : filterSortEvents(treeData.events, filters, entries),
    // The day key re-filters at local midnight.
    [treeData.events, filters, entries, gamesList, day],
  );
  const pillList = useMemo(() => {
    if (!sports || !treeProper) return undefined;
    const wide = { ...filters, selectedRelatedTagSlug: '' };
    const events = gamesList
      ? filterSortGames(treeData.events, wide, entries)
      : filterSortEvents(treeData.events, wide, entries);
    return { events, complete: treeData.complete };
  }, [sports, treeProper, treeData.events, treeData.complete, filters, entries, gamesList, day]);

  const feed = useNavigatorFeed(feedEnabled);
  const openMarket = useNavigatorOpenMarket();
  const { openModal } = useModal();
  const openEvent = useCallback(
    (event: unknown) => openModal({ Component: EventMarketsDialog, componentProps: { event }, blurBackground: true }),
    [openModal],
  );
  const onOpenMatchOdds = useCallback(
    (event: unknown) => openMatchOdds(event, openMarket, openEvent),
    [openMarket, openEvent],
  );

  if (cryptoBoards)
    return (
      <div className="zv-navigator" data-testid="navigator">
        <div className="zv-navigator-bars">
          <NavigatorPillBar />
        </div>
        <div data-testid="crypto-boards">
          <CryptoBoards onOpenMarket={openMarket} onOpenEvent={openEvent} />
        </div>
      </div>
    );

  let refresh: () => void = feed.refresh;
  let refreshing = feed.loading;
  if (treeProper) {
    refresh = board.available ? board.refresh : useGamma ? gamma.refresh : feed.refresh;
    refreshing = board.available ? board.refreshing : useGamma ? gamma.refreshing : board.pending;
  }
  const filterBarAbove = width < FILTER_BAR_ABOVE_BELOW_PX;
  const treeFilters = {
    selectedTagSlug: filters.selectedTagSlug,
    selectedSubcategorySlug: filters.selectedSubcategorySlug,
    selectedEventType: filters.selectedEventType,
    showLiveOnly: filters.showLiveOnly,
  };
  let body: ReactNode;
  if (treeProper)
    body = (
      <NavigatorTree
        filters={treeFilters}
        isSportsCategory={sports}
        events={treeEvents}
        loading={treeData.loading}
        loadingRest={treeData.loadingRest}
        partial={treeData.partial}
        error={treeData.error || undefined}
        complete={treeData.complete}
        asOf={treeData.asOf}
        onRetry={treeData.onRetry}
        onOpenMarket={openMarket}
      />
    );
  else if (treeSearch)
    body = (
      <NavigatorTree
        filters={treeFilters}
        isSportsCategory={sports}
        events={feed.events}
        loading={feed.loading}
        error={feed.error ?? undefined}
        onRetry={feed.retry}
        onOpenMarket={openMarket}
      />
    );
  else
    body = (
      <BoardGrid
        events={feed.events}
        loading={feed.loading}
        loadingMore={feed.loadingMore}
        hasMore={feed.hasMore}
        onLoadMore={feed.loadMore}
        onRetry={feed.retry}
        onCardClick={openEvent}
        onOpenMatchOdds={onOpenMatchOdds}
        error={feed.error}
        isSportsCategory={sports}
        isMatchesMode={matches}
        groupByCompetition={filters.groupByCompetition}
      />
    );
  return (
    <div
      className="zv-navigator"
      data-testid="navigator"
      data-tree-source={treeProper ? (board.available ? 'board' : useGamma ? 'gamma' : 'pending') : undefined}
    >
      <div className="zv-navigator-bars">
        <NavigatorPillBar {...(pillList ? { treeList: pillList } : {})} />
        {sports && filterBarAbove && <GamesFilterBar />}
        <div className="zv-filter-bar">
          <NavigatorToolbar
            onRefresh={refresh}
            refreshing={refreshing}
            showSort={filters.selectedTagSlug !== 'crypto'}
          />
          {sports && !filterBarAbove && <GamesFilterBar />}
        </div>
      </div>
      {body}
    </div>
  );
}

export function NavigatorRoot() {
  return (
    <NavigatorFiltersProvider>
      <NavigatorPage />
    </NavigatorFiltersProvider>
  );
}
