// The chips and cells an account activity card is made of.

import { FiMinusCircle, FiPlusCircle } from 'react-icons/fi';

import { isBuyingSide, isSellingSide } from './activity';
import { formatOdds, formatShares, numberOrMissing } from './formats';
import './pieces.css';

const text = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

export type ChipTone = 'positive' | 'negative' | 'neutral' | 'amber' | 'blue' | 'purple' | 'cyan' | 'pink';

function Chip({ tone, label, testId }: { tone: ChipTone; label: string; testId?: string }) {
  return (
    <span className={`zv-act-chip zv-act-chip--${tone}`} data-tone={tone} data-testid={testId}>
      {label}
    </span>
  );
}

export function OutcomeChip({ outcome, outcomeIndex }: { outcome?: unknown; outcomeIndex?: unknown }) {
  const label = text(outcome);
  if (!label) return null;
  const lower = label.toLowerCase();
  const index = numberOrMissing(outcomeIndex);
  const tone: ChipTone =
    lower.startsWith('yes') || index === 0
      ? 'positive'
      : lower.startsWith('no') || index === 1
        ? 'negative'
        : 'neutral';
  return <Chip tone={tone} label={label} testId="outcome-chip" />;
}

export function SideChip({ side }: { side?: unknown }) {
  const upper = text(side).toUpperCase();
  if (!upper) return null;
  return <Chip tone={isBuyingSide(upper) ? 'positive' : 'negative'} label={upper} testId="side-chip" />;
}

const STATUS_TONES: Record<string, ChipTone> = {
  matched: 'positive',
  cancelled: 'negative',
  canceled: 'negative',
  delayed: 'amber',
};

export function StatusChip({ status }: { status?: unknown }) {
  const lower = text(status).toLowerCase() || 'live';
  return <Chip tone={STATUS_TONES[lower] ?? 'blue'} label={lower.toUpperCase()} testId="status-chip" />;
}

const TYPE_TONES: Record<string, ChipTone> = {
  TRADE: 'blue',
  REWARD: 'amber',
  CONVERSION: 'purple',
  MERGE: 'cyan',
  REDEEM: 'positive',
  SPLIT: 'pink',
};

export function TypeChip({ type }: { type?: unknown }) {
  const upper = text(type).toUpperCase();
  return <Chip tone={TYPE_TONES[upper] ?? 'neutral'} label={upper} testId="type-chip" />;
}

/** "Buy" or "Sell" with its icon for a trade side; otherwise "Rebate" for a movement, else the type. */
export function ActivityKindCell({
  side,
  type,
  movement = false,
}: {
  side?: unknown;
  type?: unknown;
  movement?: boolean;
}) {
  const upper = text(side).toUpperCase();
  if (isBuyingSide(upper) || isSellingSide(upper)) {
    const buying = isBuyingSide(upper);
    const Icon = buying ? FiPlusCircle : FiMinusCircle;
    return (
      <span className={`zv-act-kind zv-act-tone--${buying ? 'positive' : 'negative'}`} data-testid="activity-kind">
        <Icon aria-hidden="true" />
        <span className="zv-act-label">{buying ? 'Buy' : 'Sell'}</span>
      </span>
    );
  }
  return (
    <span className="zv-act-kind" data-testid="activity-kind">
      {movement ? <Chip tone="amber" label="Rebate" /> : <TypeChip type={type} />}
    </span>
  );
}

/** "2.50 @ 10sh": the odds of the price and the share count, either alone when the other is missing. */
export function PriceSizeCell({ price, size }: { price?: unknown; size?: unknown }) {
  const hasPrice = numberOrMissing(price) !== undefined;
  const hasSize = numberOrMissing(size) !== undefined;
  if (!hasPrice && !hasSize) return null;
  return (
    <span className="zv-act-price-size" data-testid="price-size">
      {hasPrice ? formatOdds(price) : ''}
      {hasPrice && hasSize ? ' @ ' : ''}
      {hasSize ? `${formatShares(size)}sh` : ''}
    </span>
  );
}
