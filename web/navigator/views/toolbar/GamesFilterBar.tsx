// The sports filters: matches or futures, live only, the day, favourites only.

import type { ReactNode } from 'react';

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

function Toggle({
  on,
  title,
  onToggle,
  children,
}: {
  on: boolean;
  title: string;
  onToggle: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className="zv-segment" aria-pressed={on} title={title} onClick={() => onToggle()}>
      {children}
    </button>
  );
}

export function GamesFilterBar() {
  const { filters, setEventType, setDateFilter, toggleShowLiveOnly, toggleShowWatchlistOnly } = useNavigatorFilters();
  const futures = filters.selectedEventType === 'futures';
  return (
    <div className="zv-filter-bar" data-testid="games-filter-bar">
      <SegmentedControl name="Event type" segments={TYPES} value={filters.selectedEventType} onChange={setEventType} />
      {!futures && (
        <>
          <Toggle on={filters.showLiveOnly} title="Show live matches only" onToggle={toggleShowLiveOnly}>
            Live
          </Toggle>
          {!filters.showLiveOnly && (
            <SegmentedControl name="Day" segments={DAYS} value={filters.selectedDateFilter} onChange={setDateFilter} />
          )}
        </>
      )}
      <Toggle on={filters.showWatchlistOnly} title="Show favorites only" onToggle={toggleShowWatchlistOnly}>
        Fav.
      </Toggle>
    </div>
  );
}
