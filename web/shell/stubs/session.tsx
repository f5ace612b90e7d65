// Network front door, identity and session: what the root needs of it.
import { createContext, useContext, useMemo, type ReactNode } from 'react';

import { nothing } from './pass-through';

export interface CoreValue {
  isLoggedIn: boolean;
  resetCoreState: (clearSession: boolean) => void;
}

export const CoreContext = createContext<CoreValue | null>(null);
CoreContext.displayName = 'CoreContext';

export function useCore(): CoreValue {
  const value = useContext(CoreContext);
  if (!value) throw new Error('useCore must be used within a CoreProvider');
  return value;
}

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
