// The question a market window asks before it closes while the trader still
// holds shares or has orders resting: closing the window neither sells nor
// cancels. "Keep open" has the focus, and "Close anyway" waits a moment so a
// key or click meant for something else cannot close the window by accident.

import { useEffect, useRef, useState, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { sharesText, type CloseWarningReason } from './bets-side-panel-rules';

export const CONFIRM_ENABLED_AFTER_MS = 350;

export interface ClosePositionsWarningModalProps {
  isOpen: boolean;
  shares?: number;
  orders?: number;
  reason?: Exclude<CloseWarningReason, null>;
  onConfirm: () => void;
  onCancel: () => void;
}

const swallow = (event: SyntheticEvent) => {
  event.preventDefault();
  event.stopPropagation();
};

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
  const cancel = useRef(onCancel);
  cancel.current = onCancel;

  useEffect(() => {
    keep.current?.focus();
    const timer = setTimeout(() => setConfirmReady(true), CONFIRM_ENABLED_AFTER_MS);
    // Every key goes to this question while it is open; Escape keeps the window.
    const onKey = (event: KeyboardEvent) => {
      event.stopPropagation();
      if (event.key === 'Escape') {
        event.preventDefault();
        cancel.current();
        return;
      }
      if (event.key === 'Tab' || event.key === 'Enter' || event.key === ' ') return;
      event.preventDefault();
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('keydown', onKey, true);
    };
  }, []);

  const counts = { shares: sharesText(shares), orders: String(orders) };
  const title = reason === 'orders' ? t('warnings.closeWithOrdersTitle') : t('warnings.closeWithPositionsTitle');
  const text =
    reason === 'orders'
      ? t('warnings.closeWithOrdersText', counts)
      : reason === 'both'
        ? t('warnings.closeWithBothText', counts)
        : t('warnings.closeWithPositionsText', counts);
  return createPortal(
    <div
      data-testid="close-positions-warning"
      onMouseDown={swallow}
      onContextMenu={swallow}
      onWheel={(event) => event.stopPropagation()}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 100000,
        background: 'rgba(0,0,0,0.55)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="close-warning-title"
        aria-describedby="close-warning-text"
        onMouseDown={(event) => event.stopPropagation()}
        style={{
          background: '#1c1917',
          color: '#e7e5e4',
          border: '1px solid #57534e',
          borderRadius: 6,
          padding: 14,
          maxWidth: 320,
          fontFamily: 'system-ui, sans-serif',
        }}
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
      </div>
    </div>,
    document.body,
  );
}
