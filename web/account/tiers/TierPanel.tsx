// The Tiers tab of My bets: the trader's taker tier and the way to the next,
// the fixed ladder, the rebates paid so far and the referral offer. Its texts
// are fixed English texts.

import { useEffect, useMemo } from 'react';
import { FiAward, FiUsers } from 'react-icons/fi';

import { HOSTS } from '../../session/frontdoor/endpoints';
import { cleanRewardEntries } from '../../session/fees/rewards';
import { TIERS, tierColour, tierTint, type TierView } from '../../session/fees/tiers';
import { openExternal } from '../../shell/native';
import { formatUsd } from '../pieces/formats';
import { useRewardsLedger } from '../rewards/RewardsLedgerProvider';
import { useAccountStatementBets } from '../statement/AccountStatementBetsProvider';
import { activitySince, coverageClaim, summarizeRebates, type CoverageClaim, type RebateTotals } from './rebates';
import '../pieces/pieces.css';
import './tiers.css';

const MISSING = '—';
const TOP = TIERS.length - 1;

/** "$175,000": whole dollars in the user's locale grouping. */
export function wholeDollars(value: unknown): string {
  const n = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(n) ? `$${new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 }).format(n)}` : MISSING;
}

const progressTone = (progress: number) => (progress >= 0.66 ? 'positive' : progress >= 0.33 ? 'warning' : 'negative');

export function sinceText(since: number | null): string {
  if (since === null) return 'Since —';
  const date = new Date(since);
  if (Number.isNaN(date.getTime())) return 'Since —';
  return `Since ${date.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' })}`;
}

export function tierTooltip(info: TierView | null): string {
  if (!info) return 'Taker rebate tiers';
  return [
    `Taker tier: ${info.name} — ${info.rebate}% rebate on taker fees`,
    `30-day weighted volume: ${wholeDollars(info.wv30d)}`,
    info.next
      ? `${info.next.name} needs ${wholeDollars(info.next.threshold)} wV (${info.next.rebate}% rebate)`
      : 'Highest tier reached',
    'Only taker fills earn wV. Tier updates daily at midnight UTC.',
  ].join('\n');
}

export function TierTabButton({
  info,
  active = false,
  onClick,
}: {
  info: TierView | null;
  active?: boolean;
  onClick?: () => void;
}) {
  if (!info && !onClick) return null;
  return (
    <button
      type="button"
      className={`zv-act-tab zv-tier-tab${active ? ' zv-act-tab--active' : ''}`}
      title={tierTooltip(info)}
      role="tab"
      aria-selected={active}
      onClick={onClick}
      data-testid="tier-tab"
    >
      <FiAward aria-hidden="true" style={{ color: tierColour(info?.tier ?? 0) }} />
      <span className="zv-tier-tab__label">Tiers</span>
      {info && (
        <span
          className={`zv-tier-tab__strip zv-tier-tone--${progressTone(info.progress)}`}
          style={{ width: `${Math.round(info.progress * 100)}%` }}
          data-testid="tier-tab-strip"
        />
      )}
    </button>
  );
}

export function progressSentence(info: TierView): string {
  if (!info.next) return 'Nothing above this — you are at the top of the ladder.';
  if (info.next.reached) return `${info.next.name} unlocks at the next daily update.`;
  return `${wholeDollars(info.next.remaining)} more to unlock ${info.next.name}.`;
}

export function TierCard({ info }: { info: TierView | null }) {
  if (!info) {
    return (
      <section className="zv-tier-card" data-testid="tier-card">
        <h3 className="zv-tier-card__heading">Your tier</h3>
        <p className="zv-tier-card__lead">We couldn&apos;t read your tier</p>
        <p className="zv-tier-card__hint">The ladder below is fixed, so it still applies.</p>
      </section>
    );
  }
  const tone = progressTone(info.progress);
  return (
    <section className="zv-tier-card" data-testid="tier-card">
      <div className="zv-tier-card__top">
        <div>
          <h3 className="zv-tier-card__heading">Your tier</h3>
          <div className="zv-tier-card__name" style={{ color: tierColour(info.tier) }}>
            {info.name}
          </div>
          <p className="zv-tier-card__hint">
            {info.rebate === 0
              ? 'Not qualified for taker rebates yet'
              : `${info.rebate}% of every taker fee comes back to you`}
          </p>
        </div>
        <div className="zv-tier-card__volume">
          <h3 className="zv-tier-card__heading">Volume · last 30 days</h3>
          <div className="zv-tier-card__figure">{wholeDollars(info.wv30d)}</div>
        </div>
      </div>
      <div className="zv-tier-card__line">
        <span style={{ color: tierColour(info.tier) }}>{info.name}</span>
        <span>{info.next?.name ?? ''}</span>
      </div>
      <div className="zv-tier-card__bar">
        <span className={`zv-tier-tone--${tone}`} style={{ width: `${Math.round(info.progress * 100)}%` }} />
      </div>
      <p className="zv-tier-card__sentence" data-testid="tier-sentence">
        {progressSentence(info)}
      </p>
    </section>
  );
}

export function TierLadder({ info }: { info: TierView | null }) {
  const volume = info && Number.isFinite(info.wv30d) ? info.wv30d : null;
  const reached = (tier: number) => volume !== null && (tier === 0 || volume >= (TIERS[tier]?.threshold ?? Infinity));
  return (
    <section className="zv-tier-ladder" data-testid="tier-ladder">
      <div className="zv-tier-ladder__row zv-tier-ladder__head">
        <span>Tier</span>
        <span>Volume</span>
        <span>Rebate</span>
        <span className="zv-tier-ladder__bonus">Unlock bonus</span>
        <span>Remaining</span>
      </div>
      {TIERS.map((row) => {
        const isCurrent = info?.tier === row.tier;
        const isReached = reached(row.tier);
        const above = row.tier > 0 ? tierTint(row.tier - 1, reached(row.tier - 1) ? 0.6 : 0.2) : null;
        const below = row.tier < TOP ? tierTint(row.tier + 1, reached(row.tier + 1) ? 0.6 : 0.2) : null;
        const badge = isReached
          ? {
              background: tierColour(row.tier),
              color: 'var(--zv-s0, #0c0a09)',
              boxShadow: isCurrent ? `0 0 0 3px ${tierTint(row.tier, 0.24)}` : undefined,
            }
          : {
              background: tierTint(row.tier, 0.12),
              border: `1px solid ${tierTint(row.tier, 0.45)}`,
              color: tierColour(row.tier),
            };
        return (
          <div
            key={row.tier}
            className={`zv-tier-ladder__row${isCurrent ? ' zv-tier-ladder__row--current' : ''}`}
            style={isCurrent ? { background: tierTint(row.tier, 0.09) } : undefined}
            data-testid="tier-row"
          >
            <span className="zv-tier-ladder__badge-cell">
              {above && (
                <span className="zv-tier-ladder__line zv-tier-ladder__line--up" style={{ background: above }} />
              )}
              {below && (
                <span className="zv-tier-ladder__line zv-tier-ladder__line--down" style={{ background: below }} />
              )}
              <span className="zv-tier-ladder__badge" style={badge}>
                {row.tier}
              </span>
              <span style={{ color: tierColour(row.tier), fontWeight: isCurrent ? 700 : 500 }}>{row.name}</span>
            </span>
            <span>{row.tier === 0 ? 'below $2,000' : wholeDollars(row.threshold)}</span>
            <span>{row.rebate === 0 ? MISSING : `${row.rebate}%`}</span>
            <span className="zv-tier-ladder__bonus">{row.bonus === 0 ? MISSING : wholeDollars(row.bonus)}</span>
            <span data-testid="tier-remaining">
              {volume === null ? (
                MISSING
              ) : isReached ? (
                <span className="zv-tier-ladder__cleared">Cleared</span>
              ) : (
                wholeDollars(row.threshold - volume)
              )}
            </span>
          </div>
        );
      })}
    </section>
  );
}

export function RebatesCard({
  totals,
  claim,
  month,
}: {
  totals: RebateTotals;
  claim: CoverageClaim;
  month: RebateTotals | null;
}) {
  const thirty = (kind: 'taker' | 'maker') =>
    month ? month[`${kind}30d`] : claim.covers30d ? totals[`${kind}30d`] : undefined;
  return (
    <section className="zv-tier-card" data-testid="rebates-card">
      <h3 className="zv-tier-card__heading">Rebates paid to you</h3>
      <div className="zv-rebates">
        <span />
        <span className="zv-rebates__col">{claim.complete ? 'All time' : sinceText(claim.since)}</span>
        <span className="zv-rebates__col">Last 30 days</span>
        {(['taker', 'maker'] as const).map((kind) => (
          <div key={kind} className="zv-rebates__row" data-testid={`rebates-${kind}`}>
            <span>{kind === 'taker' ? 'Taker' : 'Maker'}</span>
            <span className="zv-tier-tone--positive">{formatUsd(totals[`${kind}Total`])}</span>
            <span className="zv-tier-tone--positive">{formatUsd(thirty(kind))}</span>
          </div>
        ))}
      </div>
    </section>
  );
}

export function ReferralCard({ open = openExternal }: { open?: (address: string) => Promise<void> }) {
  return (
    <button type="button" className="zv-tier-referral" onClick={() => void open(HOSTS.makerSite).catch(() => {})}>
      <FiUsers aria-hidden="true" />
      <span>
        <strong>Refer a friend, earn 50% of their commissions</strong>
        <span>You keep half of what we receive from every trader you bring — for as long as they trade.</span>
      </span>
    </button>
  );
}

export function TierPanel({ info }: { info: TierView | null }) {
  const { bets, coverage, isSyncing, archiveReady, syncBets } = useAccountStatementBets();
  const { entries, syncedAt } = useRewardsLedger();

  useEffect(() => {
    void syncBets().catch(() => {});
  }, [syncBets]);

  const claim = useMemo(() => coverageClaim(coverage, Date.now()), [coverage]);
  const totals = useMemo(() => summarizeRebates(activitySince(bets, claim.since)), [bets, claim.since]);
  const month = useMemo(
    () =>
      syncedAt !== null && Array.isArray(entries)
        ? summarizeRebates(cleanRewardEntries(entries, { nowMs: Date.now() }))
        : null,
    [entries, syncedAt],
  );

  return (
    <div className="zv-tiers" data-testid="tier-panel">
      <TierCard info={info} />
      <TierLadder info={info} />
      {claim.since === null ? (
        <p className="zv-tiers__note" data-testid="rebates-note">
          {isSyncing || !archiveReady ? 'Checking your rebates…' : "We couldn't read your rebates yet."}
        </p>
      ) : (
        <RebatesCard totals={totals} claim={claim} month={month} />
      )}
      <ReferralCard />
      <p className="zv-tiers__footnote">
        Only taker fills build volume. Your tier is recalculated once a day at 00:00 UTC, so it can trail the running
        30-day total between updates. The unlock bonus pays once — the first time you reach a tier.
      </p>
    </div>
  );
}
