// Network front door, identity and session: what the root needs of it.
import { useEffect } from 'react';

import { nothing } from './pass-through';
import { installErrorToastGate } from '../../session/connection/toast-gate';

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
