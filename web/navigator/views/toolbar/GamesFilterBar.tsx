// The sports filters: matches or futures, live only, the day, favourites only.

import type { ReactNode } from 'react';

import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import type { DateFilter, EventType } from '../../state/filters';
import { useWindowWidth } from '../../../shell/useWindowWidth';
import { DropdownSelect } from './DropdownSelect';
import { WIDE_LAYOUT_PX } from './layout';
import { SegmentedControl } from './SegmentedControl';

const TYPES = [
  { value: 'matches', label: 'Matches' },
  { value: 'futures', label: 'Futures' },
] as const satisfies readonly { value: EventType; label: string }[];

export const DAYS = [
  { value: 'today', label: 'Today' },
  { value: 'tomorrow', label: 'Tomorrow' },
  { value: 'after', label: 'After' },
  { value: 'all', label: 'All Dates' },
] as const satisfies readonly { value: DateFilter; label: string }[];

function Toggle({
  on,
  title,
  onToggle,
  testId,
  children,
}: {
  on: boolean;
  title: string;
  onToggle: () => void;
  testId: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="zv-segment"
      aria-pressed={on}
      title={title}
      aria-label={title}
      data-testid={testId}
      onClick={() => onToggle()}
    >
      {children}
    </button>
  );
}

export function GamesFilterBar() {
  const { filters, setEventType, setDateFilter, toggleShowLiveOnly, toggleShowWatchlistOnly } = useNavigatorFilters();
  const wide = useWindowWidth() >= WIDE_LAYOUT_PX;
  const futures = filters.selectedEventType === 'futures';
  const day = !futures && !filters.showLiveOnly && (
    <DropdownSelect
      label={
        <span aria-hidden="true" className="zv-dropdown-icon">
          📅
        </span>
      }
      value={filters.selectedDateFilter}
      options={DAYS}
      onChange={setDateFilter}
      testId="day-filter"
    />
  );
  return (
    <div className="zv-filter-bar" data-testid="games-filter-bar">
      {wide && day}
      <SegmentedControl name="Event type" options={TYPES} value={filters.selectedEventType} onChange={setEventType} />
      {!futures && (
        <Toggle
          on={filters.showLiveOnly}
          title="Show live matches only"
          onToggle={toggleShowLiveOnly}
          testId="live-only"
        >
          <span className="zv-tree-dot" aria-hidden="true" />
          {wide && ' Live'}
        </Toggle>
      )}
      {!wide && day}
      <Toggle
        on={filters.showWatchlistOnly}
        title="Show favorites only"
        onToggle={toggleShowWatchlistOnly}
        testId="favourites-only"
      >
        <span aria-hidden="true">{filters.showWatchlistOnly ? '★' : '☆'}</span>
        {wide && ' Fav.'}
      </Toggle>
    </div>
  );
}
