// Network front door, identity and session: what the root needs of it.
import { useEffect, useMemo, type ReactNode } from 'react';

import { nothing } from './pass-through';
import { installErrorToastGate } from '../../session/connection/toast-gate';
import { requiredContext } from '../../shell/required-context';

export interface CoreValue {
  isLoggedIn: boolean;
  resetCoreState: (clearSession: boolean) => void;
}

export const [CoreContext, useCore] = requiredContext<CoreValue>(
  'CoreContext',
  'useCore must be used within a CoreProvider',
);

export function CoreProvider({ children }: { children?: ReactNode }) {
  const value = useMemo<CoreValue>(() => ({ isLoggedIn: false, resetCoreState: () => {} }), []);
  return <CoreContext.Provider value={value}>{children}</CoreContext.Provider>;
}

export function installRequestRewrite(): void {}
export function startEgressCounters(): void {}

/** Silences error toasts page-wide while the trader's switch is on. */
export function MarketErrorBlocker() {
  useEffect(() => installErrorToastGate(), []);
  return null;
}
export const ConnectionLimitSignOut = nothing('ConnectionLimitSignOut');
export const IdentityPrompts = nothing('IdentityPrompts');
export const RegionNotices = nothing('RegionNotices');
