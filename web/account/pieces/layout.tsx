// Tabs, headers, action buttons and the loading and empty states of the
// account pages.

import type { ButtonHTMLAttributes, ReactNode } from 'react';
import type { IconType } from 'react-icons';
import { FiInbox } from 'react-icons/fi';

import './pieces.css';

export function TabButton({
  icon: Icon,
  label,
  count,
  active,
  onClick,
  testId,
}: {
  icon?: IconType;
  label: string;
  count?: number | undefined;
  active: boolean;
  onClick?: () => void;
  testId?: string;
}) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      title={label}
      className={`zv-act-tab${active ? ' zv-act-tab--active' : ''}`}
      data-testid={testId}
      onClick={onClick}
    >
      {Icon && <Icon aria-hidden="true" />}
      <span className="zv-act-label">{label}</span>
      {count !== undefined && count > 0 && (
        <span className="zv-act-tab__badge" data-testid={testId && `${testId}-badge`}>
          {count}
        </span>
      )}
    </button>
  );
}

export function SectionHeader({
  title,
  subtitle,
  action,
}: {
  title: string;
  subtitle?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="zv-act-section">
      <div>
        <h2 className="zv-act-section__title">{title}</h2>
        {subtitle && <p className="zv-act-section__subtitle">{subtitle}</p>}
      </div>
      {action && <div className="zv-act-section__action">{action}</div>}
    </div>
  );
}

export function LoadingState({ label = 'Loading…' }: { label?: string }) {
  return (
    <div className="zv-act-state" role="status" data-testid="loading-state">
      <span className="zv-act-spinner" aria-hidden="true" />
      <span>{label}</span>
    </div>
  );
}

export function EmptyState({
  icon: Icon = FiInbox,
  title,
  hint,
}: {
  icon?: IconType;
  title: string;
  hint?: ReactNode;
}) {
  return (
    <div className="zv-act-state" data-testid="empty-state">
      <span className="zv-act-state__tile" aria-hidden="true">
        <Icon />
      </span>
      <strong className="zv-act-state__title">{title}</strong>
      {hint && <span className="zv-act-state__hint">{hint}</span>}
    </div>
  );
}

export type ActionButtonSize = 'xs' | 'sm';

export function ActionButton({
  size = 'sm',
  label,
  className = '',
  type = 'button',
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { size?: ActionButtonSize; label: ReactNode }) {
  return (
    <button type={type} className={`zv-act-action zv-act-action--${size} ${className}`} {...rest}>
      {label}
    </button>
  );
}
