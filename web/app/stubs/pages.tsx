// Placeholder pages for routes whose owners come later, beside the pages the
// routes load from this chunk (the main window's "/" is the navigator's home
// route). Each placeholder shows its route and the window's role, and offers
// the dark-mode switch so that a settings change can be seen travelling
// between windows.
import { SingleLadder as SingleLadderPage } from '../../market-windows/SingleLadder';
import { HomeRoute, SignedInRoute } from '../../navigator/page/routes';
import { StatusStrip } from '../../navigator/status/StatusStrip';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { useMainWindow } from '../../shell/main-window';
import { getCurrentWindow } from '../../shell/native';
import { windowRoles } from '../../shell/roles';

function roleOf(label: string): string {
  const roles = windowRoles(label);
  if (roles.isMainWindow) return 'main';
  if (roles.isMarketUndockWindow) return 'market view';
  if (roles.isChartsWindow) return 'charts';
  if (roles.isInsightWindow) return 'insight';
  if (roles.isSingleLadderWindow) return 'single ladder';
  return 'other';
}

function DarkModeSwitch() {
  const { settings, updateSettings } = useUserSettings();
  const global = (settings.global ?? {}) as { darkMode?: unknown };
  const dark = global.darkMode === true;
  return (
    <button type="button" data-testid="dark-mode" onClick={() => updateSettings('global.darkMode', null, true)}>
      {dark ? 'Dark mode: on' : 'Dark mode: off'}
    </button>
  );
}

export function PlaceholderPage({ route }: { route: string }) {
  const { currentWindow } = useMainWindow();
  return (
    <main style={{ color: '#e7e5e4', fontFamily: 'system-ui, sans-serif', padding: 24 }}>
      <h1 style={{ fontSize: 20, margin: 0 }}>Zentavrill Ridivedaza</h1>
      <p data-testid="route">{route}</p>
      <p data-testid="window-role">Role: {roleOf(currentWindow)}</p>
      <p data-testid="window-label">Window: {getCurrentWindow().label}</p>
      <DarkModeSwitch />
    </main>
  );
}

export { HomeRoute, SignedInRoute };

/** A market window's page under the thin status banner. */
export function UnderStrip({ route }: { route: string }) {
  return (
    <>
      <StatusStrip />
      <PlaceholderPage route={route} />
    </>
  );
}

export const SingleLadder = () => (
  <>
    <StatusStrip />
    <SingleLadderPage />
  </>
);
export { LadderBuilderRoute } from '../../ladder/builder/views/LadderBuilderRoute';
