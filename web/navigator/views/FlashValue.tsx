// A value that flashes its background and slides in from the side it moved
// towards whenever it changes; nothing moves until the first change.

import { useRef, type ReactNode } from 'react';

import './board.css';

export type FlashKind = 'price' | 'score' | 'none';
export type TickDirection = 'up' | 'down' | 'flat';

export interface FlashValueProps {
  value: ReactNode;
  /** The number compared to pick the direction; defaults to the value. */
  order?: unknown;
  flash?: FlashKind;
  className?: string;
}

interface Seen {
  value: ReactNode;
  order: unknown;
  changes: number;
  direction: TickDirection;
}

const asNumber = (v: unknown): number => (typeof v === 'number' ? v : typeof v === 'string' ? Number(v) : NaN);

export function tickDirection(previous: unknown, next: unknown): TickDirection {
  const a = asNumber(previous);
  const b = asNumber(next);
  if (!Number.isFinite(a) || !Number.isFinite(b) || a === b) return 'flat';
  return b > a ? 'up' : 'down';
}

export function FlashValue({ value, order, flash = 'price', className }: FlashValueProps) {
  const orderNow = order === undefined ? value : order;
  const seen = useRef<Seen | null>(null);
  if (seen.current === null) seen.current = { value, order: orderNow, changes: 0, direction: 'flat' };
  else if (!Object.is(seen.current.value, value)) {
    seen.current = {
      value,
      order: orderNow,
      changes: seen.current.changes + 1,
      direction: tickDirection(seen.current.order, orderNow),
    };
  }
  const { changes, direction } = seen.current;
  const classes = ['zv-flash', className].filter(Boolean).join(' ');
  if (changes === 0) return <span className={classes}>{value}</span>;
  return (
    <span key={changes} className={`${classes} zv-flash-${flash}`} data-tick={direction}>
      <span className={`zv-slide zv-slide-${direction}`}>{value}</span>
    </span>
  );
}
