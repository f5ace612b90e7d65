// The main window's home: the header bar over the navigator, filling the window.

import { useEffect } from 'react';

import { MainHeaderBar } from '../header/MainHeaderBar';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { NavigatorRoot } from './NavigatorRoot';

export const DEFAULT_LADDER_COLUMNS: readonly string[] = Object.freeze([
  'history',
  'pnl',
  'sell',
  'center',
  'buy',
  'traded',
]);

/** The forced refresh of the tennis ids; the score pollers bring it. */
export function refreshTennisIds(_options: { force: boolean }): void {}

const activeColumns = (settings: unknown): unknown =>
  (settings as { ladderColumns?: { active?: unknown } } | null)?.ladderColumns?.active;

/** On mount: the default ladder columns when none are set, and the tennis ids fetched afresh. */
export function useHomePageStart(refreshTennis: typeof refreshTennisIds = refreshTennisIds): void {
  const { settings, updateSettings } = useUserSettings();
  useEffect(() => {
    const active = activeColumns(settings);
    if (!Array.isArray(active) || active.length === 0)
      updateSettings('ladderColumns.active', [...DEFAULT_LADDER_COLUMNS]);
    refreshTennis({ force: true });
    // Once per mount: a user who empties the columns later keeps them empty until the next visit.
  }, []);
}

export function HomePage() {
  useHomePageStart();
  return (
    <div className="zv-home" style={{ display: 'flex', flexDirection: 'column', height: '100%' }}>
      <MainHeaderBar />
      <div style={{ flex: 1, minHeight: 0, overflowY: 'auto' }} data-testid="home-scroll">
        <NavigatorRoot />
      </div>
    </div>
  );
}
