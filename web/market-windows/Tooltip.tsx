// A hover hint beside its trigger, drawn in a fixed layer on the page body so
// that no scrolling or clipping parent cuts it off.

import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export type TooltipDirection = 'top' | 'bottom' | 'left' | 'right';

export const TOOLTIP_GAP_PX = 4;

interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** Where the hint's anchor point sits and how the hint is shifted around it. */
export function tooltipPlacement(box: Box, direction: unknown): { style: CSSProperties; direction: TooltipDirection } {
  const gap = TOOLTIP_GAP_PX;
  const midX = box.left + box.width / 2;
  const midY = box.top + box.height / 2;
  switch (direction) {
    case 'bottom':
      return { direction, style: { top: box.top + box.height + gap, left: midX, transform: 'translateX(-50%)' } };
    case 'left':
      return { direction, style: { top: midY, left: box.left - gap, transform: 'translate(-100%, -50%)' } };
    case 'right':
      return { direction, style: { top: midY, left: box.left + box.width + gap, transform: 'translateY(-50%)' } };
    default:
      return { direction: 'top', style: { top: box.top - gap, left: midX, transform: 'translate(-50%, -100%)' } };
  }
}

export interface TooltipProps {
  children?: ReactNode;
  content: ReactNode;
  direction?: TooltipDirection;
  delay?: number;
  shouldShow?: boolean;
}

export function Tooltip({ children, content, direction = 'top', delay = 0, shouldShow = true }: TooltipProps) {
  const trigger = useRef<HTMLSpanElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [shown, setShown] = useState<ReturnType<typeof tooltipPlacement> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  if (!shouldShow) return <>{children}</>;
  const hide = () => {
    cancel();
    setShown(null);
  };
  const enter = () => {
    cancel();
    timer.current = setTimeout(
      () => {
        timer.current = null;
        const el = trigger.current;
        if (!el) return;
        const r = el.getBoundingClientRect();
        setShown(tooltipPlacement({ top: r.top, left: r.left, width: r.width, height: r.height }, direction));
      },
      Math.max(0, Number(delay) || 0),
    );
  };
  return (
    <span ref={trigger} onMouseEnter={enter} onMouseLeave={hide} style={{ display: 'inline-flex' }}>
      {children}
      {shown &&
        typeof document !== 'undefined' &&
        createPortal(
          <div
            className={`Tooltip-Tip ${shown.direction}`}
            role="tooltip"
            onMouseEnter={hide}
            style={{
              position: 'fixed',
              zIndex: 10000,
              pointerEvents: 'auto',
              background: '#1c1917',
              color: '#e7e5e4',
              border: '1px solid #44403c',
              borderRadius: 4,
              padding: '3px 6px',
              fontSize: 11,
              whiteSpace: 'nowrap',
              ...shown.style,
            }}
          >
            {content}
          </div>,
          document.body,
        )}
    </span>
  );
}
