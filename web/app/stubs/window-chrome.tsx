// Parts of this shell built later: updater and version gate, terms, title bar
// and keyboard blocker, closing handshake, placement and health reporters.
import { Buffer } from 'buffer';

import { installCloseGuardRelease } from '../../market-windows/close-guard';
import type { CurrentWindow } from '../../shell/native';
import { nothing, passThrough } from './pass-through';

export const UpdaterProvider = passThrough('UpdaterProvider');
export const UpdateOverlay = nothing('UpdateOverlay');
export const VersionGate = nothing('VersionGate');
export const TermsGate = nothing('TermsGate');
export const TitleBarProvider = passThrough('TitleBarProvider');
export const TitleBar: (props: { fallbackTitle: string }) => null = () => null;
export const PlacementOnMount = nothing('PlacementOnMount');

export function installKeyboardBlocker(): void {}
/** Of the window's close handling, the release of its close guard by a `close-guard-release` for this window. */
export function installCloseHandling(window: CurrentWindow): void {
  void installCloseGuardRelease(undefined, window.label);
}
export function startLegacyPlaceImport(): Promise<void> {
  return Promise.resolve();
}
export function startRevealWatchdog(_window: CurrentWindow): Promise<void> {
  return Promise.resolve();
}
export function startBreadcrumbReporter(): void {}
export function startStallDetector(): void {}
export function startMemorySampler(): void {}
/** The client libraries expect a global `Buffer`, as they have under Node. */
export function installBufferGlobal(): void {
  const scope = globalThis as { Buffer?: unknown };
  scope.Buffer ??= Buffer;
}
