// The question a market window asks before it closes while the trader still
// holds shares or has orders resting: closing the window neither sells nor
// cancels. "Keep open" has the focus, and "Close anyway" waits a moment so a
// key or click meant for something else cannot close the window by accident.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { sharesText, type CloseWarningReason } from './bets-side-panel-rules';
import { useCapturedKeys, WindowDialog } from './WindowDialog';

export const CONFIRM_ENABLED_AFTER_MS = 350;

export interface ClosePositionsWarningModalProps {
  isOpen: boolean;
  shares?: number;
  orders?: number;
  reason?: Exclude<CloseWarningReason, null>;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Mounted afresh for every question, so "Close anyway" always starts disabled. */
export function ClosePositionsWarningModal({ isOpen, ...props }: ClosePositionsWarningModalProps) {
  return isOpen ? <WarningDialog {...props} /> : null;
}

function WarningDialog({
  shares = 0,
  orders = 0,
  reason = 'position',
  onConfirm,
  onCancel,
}: Omit<ClosePositionsWarningModalProps, 'isOpen'>) {
  const { t } = useTranslation();
  const [confirmReady, setConfirmReady] = useState(false);
  const keep = useRef<HTMLButtonElement | null>(null);
  useCapturedKeys(onCancel);
  useEffect(() => {
    keep.current?.focus();
    const timer = setTimeout(() => setConfirmReady(true), CONFIRM_ENABLED_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);

  const counts = { shares: sharesText(shares), orders: String(orders) };
  const title = reason === 'orders' ? t('warnings.closeWithOrdersTitle') : t('warnings.closeWithPositionsTitle');
  const text =
    reason === 'orders'
      ? t('warnings.closeWithOrdersText', counts)
      : reason === 'both'
        ? t('warnings.closeWithBothText', counts)
        : t('warnings.closeWithPositionsText', counts);
  return (
    <WindowDialog
      testId="close-positions-warning"
      role="alertdialog"
      zIndex={100000}
      maxWidth={320}
      labelledBy="close-warning-title"
      describedBy="close-warning-text"
    >
      <h2 id="close-warning-title" style={{ fontSize: 14, margin: '0 0 8px' }}>
        {title}
      </h2>
      <p id="close-warning-text" style={{ fontSize: 12, margin: '0 0 12px' }}>
        {text}
      </p>
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
        <button ref={keep} type="button" data-testid="close-warning-keep" onClick={onCancel}>
          {t('warnings.closeWithPositionsCancel')}
        </button>
        <button type="button" data-testid="close-warning-confirm" disabled={!confirmReady} onClick={onConfirm}>
          {t('warnings.closeWithPositionsConfirm')}
        </button>
      </div>
    </WindowDialog>
  );
}
