// Shows the sign-in celebration in the main window once per wallet and page
// load, after the rewards ledger has synced, and only while no onboarding
// prompt and no modal is open: the dialog waits for them rather than
// stacking over them. What it announced is remembered per wallet.

import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { useServices } from '../../orders/views/ServicesProvider';
import { useCore } from '../../session/core/CoreProvider';
import { tierView } from '../../session/fees/tiers';
import { useOnboardingPromptActive } from '../../session/onboarding-prompts';
import { useMainWindow } from '../../shell/main-window';
import { useModal } from '../../shell/modal';
import { useRewardsLedger } from '../rewards/RewardsLedgerProvider';
import {
  decideCelebration,
  readCelebrationRecord,
  writeCelebrationRecord,
  type CelebrationDecision,
  type RecordStorage,
} from './decide';
import { RewardsCelebrationDialog } from './RewardsCelebrationDialog';

// Wallets already checked in this page load, shared by every host.
const handled = new Set<string>();

/** Forgets the wallets checked so far (a new page load, for tests). */
export const resetCelebrationChecks = () => handled.clear();

function windowStorage(): RecordStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

interface TierReader {
  getTakerTier?: () => Promise<unknown>;
}

export function RewardsCelebrationHost({ storage = windowStorage() }: { storage?: RecordStorage | null }) {
  const { isMainWindow } = useMainWindow();
  const { isLoggedIn, walletAddress } = useCore();
  const ledger = useRewardsLedger();
  const { accountService } = useServices();
  const { isOpen } = useModal();
  const promptActive = useOnboardingPromptActive();
  const navigate = useNavigate();

  const wallet = isMainWindow && isLoggedIn && walletAddress ? walletAddress.toLowerCase() : null;
  const ready =
    wallet !== null && ledger.wallet === wallet && ledger.syncedAt !== null && Array.isArray(ledger.entries);
  const latest = useRef({
    wallet,
    entries: ledger.entries,
    service: accountService as TierReader | null,
    mounted: true,
  });
  latest.current = { ...latest.current, wallet, entries: ledger.entries, service: accountService as TierReader | null };
  useEffect(() => {
    latest.current.mounted = true;
    return () => void (latest.current.mounted = false);
  }, []);

  const [pending, setPending] = useState<{ wallet: string; decision: CelebrationDecision } | null>(null);

  useEffect(() => {
    if (!ready || !wallet || handled.has(wallet)) return;
    handled.add(wallet);
    void (async () => {
      let info = null;
      try {
        const service = latest.current.service;
        info = typeof service?.getTakerTier === 'function' ? tierView(await service.getTakerTier()) : null;
      } catch {
        info = null;
      }
      if (!latest.current.mounted || latest.current.wallet !== wallet) {
        handled.delete(wallet);
        return;
      }
      const decision = decideCelebration({
        record: readCelebrationRecord(storage, wallet),
        entries: latest.current.entries,
        tierInfo: info,
        nowSec: Math.floor(Date.now() / 1000),
      });
      if (!decision.show) {
        if (decision.persistNow) writeCelebrationRecord(storage, wallet, decision.nextRecord);
        return;
      }
      setPending({ wallet, decision });
    })();
  }, [ready, wallet, storage]);

  // A decision of a wallet that is no longer signed in is dropped.
  useEffect(() => {
    if (pending && pending.wallet !== wallet) setPending(null);
  }, [pending, wallet]);

  const current = pending && pending.wallet === wallet ? pending : null;
  const visible = current !== null && !promptActive && !isOpen;
  const written = useRef<CelebrationDecision | null>(null);
  useEffect(() => {
    if (!visible || !current || written.current === current.decision) return;
    written.current = current.decision;
    writeCelebrationRecord(storage, current.wallet, current.decision.nextRecord);
  }, [visible, current, storage]);

  if (!visible || !current) return null;
  const { rewards, tierUp } = current.decision;
  return (
    <RewardsCelebrationDialog
      rewards={rewards}
      tierUp={tierUp}
      onClose={() => setPending(null)}
      onOpen={() => {
        setPending(null);
        navigate('/my-bets', { state: { tab: tierUp ? 'tier' : 'rewards' } });
      }}
    />
  );
}
