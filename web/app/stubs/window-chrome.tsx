// The title bar, keyboard blocker, close handling, window placement, terms
// gate, updater, version gate and health reporters are the shell's own,
// joined here to the market windows' close guard, the user settings, the
// page's collapsed flag, the session and the maker's service.
import { Buffer } from 'buffer';

import { askCloseGuard, hasCloseGuard, installCloseGuardRelease } from '../../market-windows/close-guard';
import {
  emit,
  hasBackend,
  invoke,
  openExternal,
  os,
  pluginFetch,
  windowControls,
  type CurrentWindow,
} from '../../shell/native';
import { isBrowserBuild, isTestBuild } from '../../shell/roles';
import { installKeyboardBlocker as installShellKeyboardBlocker } from '../../shell/title-bar/keyboard-blocker';
import {
  closeWindowSerialised,
  installCloseHandling as installShellCloseHandling,
} from '../../shell/windows/close-window';
import { ACCEPTANCE_PATH, pageAcceptanceDeps } from '../../shell/terms/acceptance';
import { pageTermsGateDeps, TermsGate as ShellTermsGate } from '../../shell/terms/TermsGate';
import { requestAffiliateApi } from '../../session/maker/api-client';
import { PlacementOnMount as ShellPlacementOnMount } from '../../shell/window-slots/PlacementOnMount';
import { revealWatchdog, setCollapsedFlag } from '../../shell/window-slots/placement';
import { importLegacyPlaces } from '../../shell/window-slots/slot-client';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { isSlotCollapsed, subscribeSlotCollapsed } from '../../streams/collapse';
import { useCore } from '../../session/core/CoreProvider';
import { defaultHeaders } from '../../session/frontdoor/rest-request';
import { HOSTS } from '../../session/frontdoor/endpoints';
import { UpdateOverlay as ShellUpdateOverlay } from '../../shell/updater/UpdateOverlay';
import { VersionGate as ShellVersionGate } from '../../shell/version-gate/VersionGate';

export { TitleBar } from '../../shell/title-bar/TitleBar';
export { TitleBarProvider } from '../../shell/title-bar/context';
export { useHealthBreadcrumb } from '../../shell/health/breadcrumb';
export { startStallDetector } from '../../shell/health/stall-detector';
export { startMemorySampler } from '../../shell/health/memory-sampler';

export { UpdaterProvider } from '../../shell/updater/UpdaterContext';

/** The update offer of the sign-in screen: hidden once the user is signed in. */
export function UpdateOverlay() {
  const { isLoggedIn } = useCore();
  return <ShellUpdateOverlay signedIn={isLoggedIn} />;
}

const pageEnv: Record<string, string | undefined> =
  (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
// The blocked-versions list; a build without the setting checks none.
const blockedVersionsUrl = pageEnv.VITE_BLOCKED_VERSIONS_URL?.trim() || null;

async function fetchBlockedVersions(url: string): Promise<unknown> {
  const res = await pluginFetch(url, { method: 'GET', headers: defaultHeaders() });
  if (!res.ok) throw new Error(`blocked-versions list answered ${res.status}`);
  return res.json();
}

const readOsType = () => os.type();

/** The version gate over the blocked-versions list, fetched through the back end. */
export function VersionGate() {
  if (!hasBackend()) return null;
  return (
    <ShellVersionGate
      listUrl={blockedVersionsUrl}
      fetchList={fetchBlockedVersions}
      osType={readOsType}
      siteUrl={HOSTS.makerSite}
      openExternal={openExternal}
    />
  );
}

// The acceptance goes to the maker's service with the session's bearer when one is held.
const termsGateDeps = pageTermsGateDeps(
  pageAcceptanceDeps((record) => requestAffiliateApi(ACCEPTANCE_PATH, { method: 'POST', body: record })),
);

/** The conditions-of-use gate, its acceptance posted to the maker's service. */
export function TermsGate() {
  return <ShellTermsGate deps={termsGateDeps} />;
}

/** The on-mount placement with the user's placement setting. */
export function PlacementOnMount() {
  const { settings } = useUserSettings();
  return <ShellPlacementOnMount settings={settings} />;
}

// The slot hints report the page's collapsed flag.
setCollapsedFlag({ get: isSlotCollapsed, subscribe: subscribeSlotCollapsed });

export function installKeyboardBlocker(): void {
  installShellKeyboardBlocker({ enabled: !isBrowserBuild && !isTestBuild });
}

/** The window's close-request handling and its close-guard release listener. */
export function installCloseHandling(current: CurrentWindow): void {
  if (isBrowserBuild || !hasBackend()) return;
  const controls = windowControls(current.label);
  installShellCloseHandling({
    label: current.label,
    onCloseRequested: (handler) => controls.onCloseRequested(handler),
    self: controls,
    invoke: (cmd, args) => invoke(cmd, args),
    emit,
    closeWindowSerialised,
    guard: { hasCloseGuard, askCloseGuard },
    dispatchPageEvent: (name) => window.dispatchEvent(new Event(name)),
  });
  void installCloseGuardRelease(undefined, current.label);
}
export async function startLegacyPlaceImport(): Promise<void> {
  await importLegacyPlaces();
}
export function startRevealWatchdog(current: CurrentWindow): Promise<void> {
  return revealWatchdog(windowControls(current.label));
}
/** The client libraries expect a global `Buffer`, as they have under Node. */
export function installBufferGlobal(): void {
  const scope = globalThis as { Buffer?: unknown };
  scope.Buffer ??= Buffer;
}
