import { confirmAlert } from 'react-confirm-alert';
import 'react-confirm-alert/src/react-confirm-alert.css';

import './confirm.css';
import { Logo } from './logo';

export interface ConfirmModalProps {
  title: string;
  description?: string;
  confirmText?: string;
  confirmCallback: () => void;
  cancelText?: string;
  cancelCallback?: () => void;
  onClose: () => void;
}

const button = { flex: 1, padding: '8px 12px', borderRadius: 6, cursor: 'pointer' } as const;

/** The standard two-button confirmation panel. */
export function ConfirmModal(props: ConfirmModalProps) {
  const { title, description, confirmText, confirmCallback, cancelText, cancelCallback, onClose } = props;
  return (
    <div
      role="alertdialog"
      aria-label={title}
      style={{
        position: 'relative',
        width: 400,
        maxWidth: 'calc(100vw - 2rem)',
        background: '#1c1917',
        color: '#e7e5e4',
        borderRadius: 12,
        padding: 20,
      }}
    >
      <Logo size={48} />
      <h2 style={{ fontSize: 18 }}>{title}</h2>
      {description && <p>{description}</p>}
      <div style={{ display: 'flex', gap: 8 }}>
        {cancelText && (
          <button
            type="button"
            style={button}
            onClick={() => {
              cancelCallback?.();
              onClose();
            }}
          >
            {cancelText}
          </button>
        )}
        {confirmText && (
          <button
            type="button"
            style={{ ...button, background: '#f59e0b', color: '#0c0a09', border: 'none' }}
            onClick={() => {
              confirmCallback();
              onClose();
            }}
          >
            {confirmText}
          </button>
        )}
      </div>
    </div>
  );
}

/**
 * Shows the confirmation above everything else, on a dimmed backdrop; a click
 * on the backdrop or Escape only closes it.
 */
export function openConfirm(props: ConfirmModalProps): void {
  confirmAlert({
    overlayClassName: 'zr-confirm-overlay',
    closeOnClickOutside: true,
    closeOnEscape: true,
    onClickOutside: props.onClose,
    onKeypressEscape: props.onClose,
    customUI: ({ onClose }) => (
      <ConfirmModal
        {...props}
        onClose={() => {
          onClose();
          props.onClose();
        }}
      />
    ),
  });
}
