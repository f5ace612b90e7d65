// The signed-in wallet's rewards ledger for the Rewards and Tiers panels and
// the sign-in celebration. Mounted in every window; only the main window's
// copy ever syncs, and it leaves the back end's stored ledger in step.

import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { useServices } from '../../orders/views/ServicesProvider';
import { useCore } from '../../session/core/CoreProvider';
import type { RewardEntry } from '../../session/fees/rewards';
import { invoke } from '../../shell/native';
import { useMainWindow } from '../../shell/main-window';
import {
  createLedgerSync,
  INACTIVE_STATE,
  type LedgerCommands,
  type LedgerState,
  type RewardActivityReader,
} from './ledger-sync';

export interface RewardsLedgerValue {
  wallet: string | null;
  entries: RewardEntry[] | null;
  isSyncing: boolean;
  syncedAt: number | null;
  failed: boolean;
  topUp: () => void;
}

/** The value without a provider (and of a window where the ledger never syncs). */
export const INERT_REWARDS_LEDGER: RewardsLedgerValue = Object.freeze({ ...INACTIVE_STATE, topUp: () => {} });

export const RewardsLedgerContext = createContext<RewardsLedgerValue>(INERT_REWARDS_LEDGER);
RewardsLedgerContext.displayName = 'RewardsLedgerContext';

/** The ledger of the signed-in wallet; the inert value where no provider is mounted. */
export const useRewardsLedger = (): RewardsLedgerValue => useContext(RewardsLedgerContext);

export const backendLedgerCommands: LedgerCommands = {
  read: (wallet) => invoke('rewards_ledger_read', { wallet }),
  merge: (wallet, entries) => invoke('rewards_ledger_merge', { wallet, entries }),
};

const readerOf = (service: unknown): RewardActivityReader | null =>
  typeof (service as Partial<RewardActivityReader> | null)?.getRewardActivity === 'function'
    ? (service as RewardActivityReader)
    : null;

export function RewardsLedgerProvider({
  children,
  commands = backendLedgerCommands,
}: {
  children?: ReactNode;
  commands?: LedgerCommands;
}) {
  const { isMainWindow } = useMainWindow();
  const { isLoggedIn, walletAddress } = useCore();
  const { accountService } = useServices();
  const reader = readerOf(accountService);
  const latestReader = useRef(reader);
  latestReader.current = reader;
  const [state, setState] = useState<LedgerState>(INACTIVE_STATE);

  const sync = useMemo(
    () => createLedgerSync({ commands, reader: () => latestReader.current, publish: setState }),
    [commands],
  );
  useEffect(() => () => sync.stop(), [sync]);

  const active = isMainWindow && isLoggedIn && reader !== null && walletAddress ? walletAddress.toLowerCase() : null;
  useEffect(() => sync.activate(active), [sync, active]);

  const value = useMemo<RewardsLedgerValue>(
    () => ({
      wallet: state.wallet,
      entries: state.entries,
      isSyncing: state.isSyncing,
      syncedAt: state.syncedAt,
      failed: state.failed,
      topUp: sync.topUp,
    }),
    [state, sync],
  );
  return <RewardsLedgerContext.Provider value={value}>{children}</RewardsLedgerContext.Provider>;
}
