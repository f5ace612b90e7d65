// The sport pills of the sports category; "All" shows every sport.

import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import { sportPills } from '../../vocabulary/sports';

export function NavigatorPillBar() {
  const { filters, setSubcategorySlug } = useNavigatorFilters();
  const selected = filters.selectedSubcategorySlug;
  return (
    <nav className="zv-pill-bar" aria-label="Sports" data-testid="sport-pills">
      <button
        type="button"
        className="zv-sport-pill"
        aria-pressed={selected === ''}
        onClick={() => setSubcategorySlug('')}
      >
        All
      </button>
      {sportPills()
        .filter((pill) => !filters.hiddenSportSlugs.includes(pill.slug))
        .map((pill) => (
          <button
            key={pill.slug}
            type="button"
            className="zv-sport-pill"
            aria-pressed={selected === pill.slug}
            data-slug={pill.slug}
            onClick={() => setSubcategorySlug(pill.slug)}
          >
            {pill.label}
          </button>
        ))}
    </nav>
  );
}
