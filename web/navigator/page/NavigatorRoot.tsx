// The navigator page: the sport pills and the toolbar over the cards view,
// wired to the open-market action. It lives inside the router, so its
// filters provider is mounted here.

import { useCallback } from 'react';

import { useNavigatorFeed } from '../feeds/useNavigatorFeed';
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
  const width = useWindowWidth();
  const sports = filters.selectedTagSlug === 'sports';
  const matches = sports && filters.selectedEventType === 'matches';
  const feed = useNavigatorFeed(true);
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
  const filterBarAbove = width < FILTER_BAR_ABOVE_BELOW_PX;
  return (
    <div className="zv-navigator" data-testid="navigator">
      <div className="zv-navigator-bars">
        {sports && <NavigatorPillBar />}
        {sports && filterBarAbove && <GamesFilterBar />}
        <div className="zv-filter-bar">
          <NavigatorToolbar onRefresh={feed.refresh} refreshing={feed.loading} />
          {sports && !filterBarAbove && <GamesFilterBar />}
        </div>
      </div>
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
