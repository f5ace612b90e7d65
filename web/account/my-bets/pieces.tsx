// The small stateless pieces the My bets cards and tabs are built from.

import type { ButtonHTMLAttributes, ReactNode } from 'react';
import type { IconType } from 'react-icons';
import { FiInbox } from 'react-icons/fi';

import { isBackSide } from './rules';

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export function OutcomeChip({ outcome, outcomeIndex }: { outcome?: unknown; outcomeIndex?: unknown }) {
  const label = text(outcome);
  if (!label) return null;
  const lower = label.toLowerCase();
  const index = outcomeIndex === null || outcomeIndex === undefined ? undefined : Number(outcomeIndex);
  const tone =
    lower.startsWith('yes') || index === 0
      ? 'positive'
      : lower.startsWith('no') || index === 1
        ? 'negative'
        : 'neutral';
  return <span className={`zv-mb-chip zv-mb-chip--${tone}`}>{label}</span>;
}

export function SideChip({ side }: { side?: string }) {
  if (!side) return null;
  const upper = side.toUpperCase();
  return <span className={`zv-mb-chip zv-mb-chip--${isBackSide(upper) ? 'positive' : 'negative'}`}>{upper}</span>;
}

const STATUS_TONES: Record<string, string> = {
  matched: 'positive',
  cancelled: 'negative',
  canceled: 'negative',
  delayed: 'amber',
};

export function StatusChip({ status }: { status?: unknown }) {
  const lower = text(status).toLowerCase() || 'live';
  return <span className={`zv-mb-chip zv-mb-chip--${STATUS_TONES[lower] ?? 'blue'}`}>{lower.toUpperCase()}</span>;
}

export function TabButton({
  icon: Icon,
  label,
  count,
  active,
  onClick,
  testId,
}: {
  icon: IconType;
  label: string;
  count?: number | undefined;
  active: boolean;
  onClick: () => void;
  testId?: string;
}) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={`zv-mb-tab${active ? ' zv-mb-tab--active' : ''}`}
      data-testid={testId}
      onClick={onClick}
    >
      <Icon aria-hidden="true" />
      <span className="zv-mb-tab__label">{label}</span>
      {count !== undefined && count > 0 && (
        <span className="zv-mb-tab__badge" data-testid={testId && `${testId}-badge`}>
          {count}
        </span>
      )}
    </button>
  );
}

export function SectionHeader({ title, subtitle, action }: { title: string; subtitle?: string; action?: ReactNode }) {
  return (
    <div className="zv-mb-section">
      <div>
        <h2 className="zv-mb-section__title">{title}</h2>
        {subtitle && <p className="zv-mb-section__subtitle">{subtitle}</p>}
      </div>
      {action}
    </div>
  );
}

export function LoadingState({ label = 'Loading…' }: { label?: string }) {
  return (
    <div className="zv-mb-state" role="status" data-testid="my-bets-loading">
      <span className="zv-mb-spinner" aria-hidden="true" />
      <span>{label}</span>
    </div>
  );
}

export function EmptyState({ icon: Icon = FiInbox, title, hint }: { icon?: IconType; title: string; hint?: string }) {
  return (
    <div className="zv-mb-state" data-testid="my-bets-empty">
      <span className="zv-mb-state__tile" aria-hidden="true">
        <Icon />
      </span>
      <strong className="zv-mb-state__title">{title}</strong>
      {hint && <span className="zv-mb-state__hint">{hint}</span>}
    </div>
  );
}

export type ActionButtonSize = 'xs' | 'sm' | 'md' | 'lg';

export function ActionButton({
  size = 'md',
  label,
  className = '',
  type = 'button',
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { size?: ActionButtonSize; label: ReactNode }) {
  return (
    <button type={type} className={`zv-mb-action zv-mb-action--${size} ${className}`} {...rest}>
      {label}
    </button>
  );
}
