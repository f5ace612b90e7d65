import { createPortal } from 'react-dom';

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

/** The standard two-button confirmation, above everything else. */
export function ConfirmModal(props: ConfirmModalProps) {
  const { title, description, confirmText, confirmCallback, cancelText, cancelCallback, onClose } = props;
  return createPortal(
    <div style={{ position: 'fixed', inset: 0, zIndex: 2000, display: 'grid', placeItems: 'center' }}>
      <div
        data-testid="confirm-backdrop"
        onClick={onClose}
        style={{ position: 'absolute', inset: 0, background: 'rgba(0, 0, 0, 0.6)', backdropFilter: 'blur(4px)' }}
      />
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
    </div>,
    document.body,
  );
}
