// Placeholder pages for routes whose owners come later (the main window's
// signed-out "/" is the sign-in page). Each shows its route
// and the window's role, and offers the dark-mode switch so that a settings
// change can be seen travelling between windows.
import { useEffect, useState } from 'react';

import { HomeMarketList } from '../../market-windows/HomeMarketList';
import { SingleLadder as SingleLadderPage } from '../../market-windows/SingleLadder';
import { HomeRoute as NavigatorHomeRoute, SignedInRoute } from '../../navigator/page/routes';
import { StatusStrip } from '../../navigator/status/StatusStrip';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { useMainWindow } from '../../shell/main-window';
import { getCurrentWindow, invoke } from '../../shell/native';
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

type SignerView = { state: 'asking' } | { state: 'answered'; loaded: boolean } | { state: 'failed'; reason: string };

/** The main window's "/": the navigator's home route, with the signer line and the plain market list under it. */
export function HomeRoute() {
  return (
    <NavigatorHomeRoute>
      <SignedInExtras />
    </NavigatorHomeRoute>
  );
}

export { SignedInRoute };

function SignedInExtras() {
  const { isMainWindow } = useMainWindow();
  const [signer, setSigner] = useState<SignerView>({ state: 'asking' });
  useEffect(() => {
    invoke<boolean>('signer_is_loaded').then(
      (loaded) => setSigner({ state: 'answered', loaded }),
      (reason: unknown) => setSigner({ state: 'failed', reason: String(reason) }),
    );
  }, []);
  // The plain market list stays under the navigator until the market openers' own page replaces it.
  return (
    <>
      <p data-testid="signer-state" style={{ color: '#a8a29e', padding: '0 24px', fontSize: 12 }}>
        {signer.state === 'asking' && 'Signer: asking…'}
        {signer.state === 'answered' && (signer.loaded ? 'Signer: key loaded' : 'Signer: no key loaded')}
        {signer.state === 'failed' && `Signer: ${signer.reason}`}
      </p>
      {isMainWindow && <HomeMarketList />}
    </>
  );
}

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
export const MarketInsightView = () => <PlaceholderPage route="/marketInsight" />;
export { LadderBuilderRoute } from '../../ladder/builder/views/LadderBuilderRoute';
