// Network front door, identity and session: what the root needs of it.
import { useMemo, type ReactNode } from 'react';

import { nothing } from './pass-through';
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

export const MarketErrorBlocker = nothing('MarketErrorBlocker');
export const ConnectionLimitSignOut = nothing('ConnectionLimitSignOut');
export const IdentityPrompts = nothing('IdentityPrompts');
export const RegionNotices = nothing('RegionNotices');
