// The Rewards tab of My bets: the last 30 days of the rewards ledger, with a
// catch-up read each time the tab opens (the ledger spaces them out).

import { useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { FiGift } from 'react-icons/fi';

import { cleanRewardEntries, rewardEntryKey, sumRewardEntries } from '../../session/fees/rewards';
import { ActivityCard } from '../pieces/ActivityCard';
import { formatUsd } from '../pieces/formats';
import { EmptyState, LoadingState } from '../pieces/layout';
import { useRewardsLedger } from './RewardsLedgerProvider';
import './rewards.css';

export function RewardsPanel() {
  const { t } = useTranslation();
  const { entries, isSyncing, syncedAt, failed, topUp } = useRewardsLedger();

  // Once per opening of the tab: the ledger's top-up is the same operation for as long as it is mounted.
  useEffect(() => topUp(), [topUp]);

  const list = useMemo(
    () => (Array.isArray(entries) ? cleanRewardEntries(entries, { nowMs: Date.now() }) : null),
    [entries],
  );
  const totals = useMemo(() => sumRewardEntries(list ?? []), [list]);

  if (list === null) return <LoadingState label={t('rewards.loading')} />;
  if (list.length > 0) {
    return (
      <div className="zv-rewards" data-testid="rewards-panel">
        <div className="zv-rewards__summary" data-testid="rewards-summary">
          <div>
            <div className="zv-rewards__window">{t('rewards.window')}</div>
            {isSyncing ? (
              <div className="zv-rewards__note">
                <span className="zv-act-spinner zv-rewards__spinner" aria-hidden="true" />
                {t('rewards.updating')}
              </div>
            ) : failed ? (
              <div className="zv-rewards__note">{t('rewards.stale')}</div>
            ) : null}
          </div>
          <div className="zv-rewards__figures">
            <div>
              <div className="zv-rewards__label">{t('rewards.count')}</div>
              <div className="zv-rewards__figure" data-testid="rewards-count">
                {totals.count}
              </div>
            </div>
            <div>
              <div className="zv-rewards__label">{t('rewards.total')}</div>
              <div className="zv-rewards__figure zv-act-tone--positive" data-testid="rewards-total">
                {formatUsd(totals.sum)}
              </div>
            </div>
          </div>
        </div>
        <div className="zv-rewards__rows">
          {list.map((entry) => (
            <ActivityCard key={rewardEntryKey(entry)} row={entry} />
          ))}
        </div>
      </div>
    );
  }
  if (isSyncing || (syncedAt === null && !failed)) return <LoadingState label={t('rewards.checking')} />;
  if (failed) return <EmptyState icon={FiGift} title={t('rewards.failedTitle')} hint={t('rewards.failedHint')} />;
  return <EmptyState icon={FiGift} title={t('rewards.emptyTitle')} hint={t('rewards.emptyHint')} />;
}
