// The search box, the refresh button and the view switch.

import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import { SegmentedControl } from './SegmentedControl';

const VIEWS = [
  { value: 'grid', label: 'Grid view' },
  { value: 'tree', label: 'Tree view' },
] as const;

export interface NavigatorToolbarProps {
  onRefresh: () => void;
  refreshing?: boolean;
  /** The view switch is offered once the tree exists. */
  showViewSwitch?: boolean;
}

export function NavigatorToolbar({ onRefresh, refreshing = false, showViewSwitch = false }: NavigatorToolbarProps) {
  const { filters, setSearchQuery, setViewMode } = useNavigatorFilters();
  return (
    <div className="zv-toolbar" data-testid="navigator-toolbar">
      <input
        className="zv-search"
        type="search"
        placeholder="Search markets..."
        value={filters.searchQuery}
        onChange={(e) => setSearchQuery(e.target.value)}
        data-testid="navigator-search"
      />
      <button
        type="button"
        className="zv-segment"
        disabled={refreshing}
        onClick={onRefresh}
        data-testid="navigator-refresh"
      >
        Refresh
      </button>
      {showViewSwitch && (
        <SegmentedControl name="View" segments={VIEWS} value={filters.viewMode} onChange={setViewMode} />
      )}
    </div>
  );
}
