// A question a market window puts over everything else: the page behind it
// gets no click, wheel or key while it is open, and Escape answers it.

import { useEffect, useRef, type ReactNode, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';

const swallow = (event: SyntheticEvent) => {
  event.preventDefault();
  event.stopPropagation();
};

/** Takes every key-down of the document while mounted; Escape calls `onEscape`; Tab, Enter and Space still work the dialog. */
export function useCapturedKeys(onEscape: () => void): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      event.stopPropagation();
      if (event.key === 'Escape') {
        event.preventDefault();
        escape.current();
        return;
      }
      if (event.key === 'Tab' || event.key === 'Enter' || event.key === ' ') return;
      event.preventDefault();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);
}

export function WindowDialog({
  testId,
  role,
  zIndex,
  maxWidth,
  labelledBy,
  describedBy,
  children,
}: {
  testId: string;
  role: 'dialog' | 'alertdialog';
  zIndex: number;
  maxWidth: number;
  labelledBy: string;
  describedBy?: string;
  children: ReactNode;
}) {
  return createPortal(
    <div
      data-testid={testId}
      onMouseDown={swallow}
      onContextMenu={swallow}
      onWheel={(event) => event.stopPropagation()}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex,
        background: 'rgba(0,0,0,0.55)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <div
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        onMouseDown={(event) => event.stopPropagation()}
        style={{
          background: '#1c1917',
          color: '#e7e5e4',
          border: '1px solid #57534e',
          borderRadius: 6,
          padding: 14,
          maxWidth,
          fontFamily: 'system-ui, sans-serif',
          position: 'relative',
        }}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
