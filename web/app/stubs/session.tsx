// Network front door, identity and session: what the root needs of it.
import { useEffect } from 'react';

import { nothing } from './pass-through';
import { RegionSync } from '../../session/connection/RegionSync';
import { installErrorToastGate } from '../../session/connection/toast-gate';
import { useCore } from '../../session/core/CoreProvider';

export { IdentityPrompts } from '../../session/identity/IdentityPrompts';

export function installRequestRewrite(): void {}
export function startEgressCounters(): void {}

/** Silences error toasts page-wide while the trader's switch is on. */
export function MarketErrorBlocker() {
  useEffect(() => installErrorToastGate(), []);
  return null;
}
export const ConnectionLimitSignOut = nothing('ConnectionLimitSignOut');

/** The gateway region kept alike in every window, with main's region toast. */
export function RegionNotices() {
  const { isLoggedIn } = useCore();
  return <RegionSync isSignedIn={isLoggedIn} />;
}
