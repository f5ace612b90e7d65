// The search box, refresh, the sort menu and the view switch.

import type { ReactNode } from 'react';

import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import type { ViewMode } from '../../state/filters';
import { sortOptions } from '../../vocabulary/sports';
import { useWindowWidth } from '../../../shell/useWindowWidth';
import { DropdownSelect } from './DropdownSelect';
import { GROUP_BELOW_PX, LARGE_LAYOUT_PX, WIDE_LAYOUT_PX } from './layout';
import { SegmentedControl } from './SegmentedControl';

export interface NavigatorToolbarProps {
  onRefresh?: () => void;
  refreshing?: boolean;
  showSort?: boolean;
  showViewMode?: boolean;
  trailing?: ReactNode;
  searchPlaceholder?: string;
}

export function NavigatorToolbar({
  onRefresh,
  refreshing = false,
  showSort = true,
  showViewMode = true,
  trailing,
  searchPlaceholder = 'Search markets...',
}: NavigatorToolbarProps) {
  const { filters, setSearchQuery, setSortOrder, setGroupByCompetition, setViewMode } = useNavigatorFilters();
  const width = useWindowWidth();
  const large = width >= LARGE_LAYOUT_PX;
  const groupOffered = filters.selectedTagSlug === 'sports' && filters.viewMode === 'grid' && width < GROUP_BELOW_PX;
  const views: { value: ViewMode; label: string; title: string; showLabel: boolean; icon: ReactNode }[] = [
    { value: 'grid', label: 'Grid', title: 'Grid view', showLabel: large, icon: <span aria-hidden="true">▦</span> },
    { value: 'tree', label: 'Tree', title: 'Tree view', showLabel: large, icon: <span aria-hidden="true">☰</span> },
  ];
  return (
    <div className="zv-toolbar" data-testid="navigator-toolbar">
      <span className="zv-search-box">
        <span aria-hidden="true" className="zv-search-icon">
          ⌕
        </span>
        <input
          className="zv-search"
          type="text"
          placeholder={searchPlaceholder}
          aria-label="Search"
          value={filters.searchQuery}
          onChange={(e) => setSearchQuery(e.target.value)}
          data-testid="navigator-search"
        />
        {filters.searchQuery !== '' && (
          <button
            type="button"
            className="zv-search-clear"
            aria-label="Clear search"
            onClick={() => setSearchQuery('')}
          >
            ×
          </button>
        )}
      </span>
      {onRefresh && (
        <button
          type="button"
          className="zv-segment"
          title="Refresh"
          aria-label="Refresh"
          disabled={refreshing}
          onClick={() => onRefresh()}
          data-testid="navigator-refresh"
        >
          <span aria-hidden="true" className={refreshing ? 'zv-spin' : ''}>
            ↻
          </span>
        </button>
      )}
      {showSort && (
        <DropdownSelect
          label="Sort"
          showLabelText={width >= WIDE_LAYOUT_PX}
          value={filters.selectedSortOrder}
          options={sortOptions}
          onChange={setSortOrder}
          testId="sort-menu"
          footer={
            groupOffered && (
              <label className="zv-menu-check-row">
                <input
                  type="checkbox"
                  checked={filters.groupByCompetition}
                  onChange={(e) => setGroupByCompetition(e.target.checked)}
                />
                Group
              </label>
            )
          }
        />
      )}
      {trailing}
      {showViewMode && <SegmentedControl name="View" options={views} value={filters.viewMode} onChange={setViewMode} />}
    </div>
  );
}
