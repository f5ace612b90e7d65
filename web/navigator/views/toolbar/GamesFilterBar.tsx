// The sports filters: matches or futures, live only, the day, favourites only.

import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import type { DateFilter, EventType } from '../../state/filters';
import { SegmentedControl } from './SegmentedControl';

const TYPES = [
  { value: 'matches', label: 'Matches' },
  { value: 'futures', label: 'Futures' },
] as const satisfies readonly { value: EventType; label: string }[];

const DAYS = [
  { value: 'today', label: 'Today' },
  { value: 'tomorrow', label: 'Tomorrow' },
  { value: 'after', label: 'After' },
  { value: 'all', label: 'All Dates' },
] as const satisfies readonly { value: DateFilter; label: string }[];

export function GamesFilterBar() {
  const { filters, setEventType, setDateFilter, toggleShowLiveOnly, toggleShowWatchlistOnly } = useNavigatorFilters();
  const futures = filters.selectedEventType === 'futures';
  return (
    <div className="zv-filter-bar" data-testid="games-filter-bar">
      <SegmentedControl name="Event type" segments={TYPES} value={filters.selectedEventType} onChange={setEventType} />
      {!futures && (
        <>
          <button
            type="button"
            className="zv-segment"
            aria-pressed={filters.showLiveOnly}
            title="Show live matches only"
            onClick={() => toggleShowLiveOnly()}
          >
            Live
          </button>
          {!filters.showLiveOnly && (
            <SegmentedControl name="Day" segments={DAYS} value={filters.selectedDateFilter} onChange={setDateFilter} />
          )}
        </>
      )}
      <button
        type="button"
        className="zv-segment"
        aria-pressed={filters.showWatchlistOnly}
        title="Show favorites only"
        onClick={() => toggleShowWatchlistOnly()}
      >
        Fav.
      </button>
    </div>
  );
}
