// The main window's question before the application closes, and the shutdown
// it starts on "Yes, Close".
import { Logo } from '../logo';

export const CLOSE_TEXTS = {
  heading: 'Close Zentavrill',
  question: 'Are you sure you want to close Zentavrill?',
  closing: 'Closing windows — this can take a few seconds.',
  no: 'No',
  yes: 'Yes, Close',
  yesClosing: 'Closing…',
} as const;

const button = { flex: 1, padding: '8px 12px', borderRadius: 6, cursor: 'pointer', fontSize: 14 } as const;

export function CloseConfirmationModal({
  open,
  shuttingDown,
  onNo,
  onYes,
}: {
  open: boolean;
  shuttingDown: boolean;
  onNo: () => void;
  onYes: () => void;
}) {
  if (!open) return null;
  return (
    <div
      data-testid="close-confirmation-backdrop"
      onClick={() => {
        if (!shuttingDown) onNo();
      }}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 10000,
        background: 'rgba(0,0,0,0.55)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <div
        role="alertdialog"
        aria-label={CLOSE_TEXTS.heading}
        onClick={(e) => e.stopPropagation()}
        style={{
          width: 360,
          maxWidth: 'calc(100vw - 2rem)',
          background: '#1c1917',
          color: '#e7e5e4',
          borderRadius: 12,
          padding: 20,
          textAlign: 'center',
          boxShadow: '0 10px 30px rgba(0,0,0,0.5)',
        }}
      >
        <Logo size={48} />
        <h2 style={{ fontSize: 18, margin: '12px 0 8px' }}>{CLOSE_TEXTS.heading}</h2>
        <p style={{ fontSize: 14, margin: '0 0 16px' }}>{shuttingDown ? CLOSE_TEXTS.closing : CLOSE_TEXTS.question}</p>
        <div style={{ display: 'flex', gap: 8 }}>
          <button
            type="button"
            disabled={shuttingDown}
            style={{ ...button, background: '#292524', color: '#e7e5e4', border: '1px solid #44403c' }}
            onClick={onNo}
          >
            {CLOSE_TEXTS.no}
          </button>
          <button
            type="button"
            disabled={shuttingDown}
            style={{ ...button, background: '#dc2626', color: '#fff', border: 'none' }}
            onClick={onYes}
          >
            {shuttingDown ? CLOSE_TEXTS.yesClosing : CLOSE_TEXTS.yes}
          </button>
        </div>
      </div>
    </div>
  );
}
