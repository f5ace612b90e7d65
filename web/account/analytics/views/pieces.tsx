// Small parts the analytics views share: the order menu, the sport icon, the
// empty-box line, the toned money amount and event names with their
// separators picked out.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { IconType } from 'react-icons';
import { FaSort } from 'react-icons/fa';
import { FiCheck, FiChevronDown } from 'react-icons/fi';

import { useServices } from '../../../orders/views/ServicesProvider';
import { EVENT_TYPE_FALLBACK_EMOJI, iconTable } from '../../../navigator/vocabulary/icons';
import { Logo } from '../../../shell/logo';
import { shownValue } from '../computations';
import type { LegacyBetRow } from '../computations';
import { CumulativeChart } from './CumulativeChart';
import { signTone, toneClass } from './format';

/** A box that closes what `open` shows on a mouse press outside it. */
export function useOutsidePress(open: boolean, close: () => void) {
  const box = useRef<HTMLDivElement>(null);
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!open) return undefined;
    const outside = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) closeRef.current();
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);
  return box;
}

export interface MenuOption<K extends string> {
  key: K;
  label: string;
}

/** A button with the chosen option that opens the list; closes on a choice or a press outside. */
export function OrderMenu<K extends string>({
  options,
  value,
  onChange,
  icon: Icon = FaSort,
  testId,
}: {
  options: readonly MenuOption<K>[];
  value: K;
  onChange: (key: K) => void;
  icon?: IconType;
  testId?: string;
}) {
  const [open, setOpen] = useState(false);
  const box = useOutsidePress(open, () => setOpen(false));
  const chosen = options.find((o) => o.key === value);
  return (
    <div className="zv-an-menu" ref={box} data-testid={testId}>
      <button type="button" className="zv-an-menu-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Icon aria-hidden="true" />
        <span>{chosen?.label ?? 'Sort'}</span>
        <FiChevronDown aria-hidden="true" />
      </button>
      {open && (
        <ul className="zv-an-menu-list" role="listbox">
          {options.map((option) => (
            <li key={option.key} role="option" aria-selected={option.key === value}>
              <button
                type="button"
                data-option={option.key}
                onClick={() => {
                  onChange(option.key);
                  setOpen(false);
                }}
              >
                <span>{option.label}</span>
                {option.key === value && <FiCheck aria-hidden="true" />}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** The sport's emoji, else its image, else the calendar. */
export function SportIcon({ sportId }: { sportId: unknown }) {
  const row = typeof sportId === 'number' ? iconTable.EVENT_TYPE.get(sportId) : undefined;
  if (row?.emoji) return <span className="zv-an-sport">{row.emoji}</span>;
  if (row?.src) return <img className="zv-an-sport" src={row.src} alt="" />;
  return <span className="zv-an-sport">{EVENT_TYPE_FALLBACK_EMOJI}</span>;
}

/** The text of an empty box, under the application's mark or another icon. */
export function EmptyBox({ icon, children, testId }: { icon?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <div className="zv-an-empty" data-testid={testId}>
      {icon ?? <Logo size={40} style={{ opacity: 0.5 }} />}
      <span>{children}</span>
    </div>
  );
}

/** An amount in the account's currency, green above 0, red below, white at 0. */
export function Money({ value, plain = false }: { value: number; plain?: boolean }) {
  const { locationService } = useServices();
  return (
    <span className={plain ? undefined : toneClass(value)} data-amount={value}>
      {locationService.formatCurrency(shownValue(value))}
    </span>
  );
}

/** An event name with its " v " and " @ " separators (any case) picked out. */
export function EventName({ name }: { name: string }) {
  const pieces = name.split(/( v | @ )/i);
  return (
    <>
      {pieces.map((piece, i) =>
        // split keeps the separators at the odd places
        i % 2 === 1 ? (
          <span key={i} className="zv-an-sep">
            {piece}
          </span>
        ) : (
          piece
        ),
      )}
    </>
  );
}

/** A bar as wide as the value's share of the widest one, green at 0 and above, red below. */
export function ShareBar({ value, widest }: { value: number; widest: number }) {
  return (
    <span className="zv-an-bar">
      <span
        className={`zv-an-bar-fill zv-an-bar--${signTone(value)}`}
        style={{ width: `${(Math.abs(value) / widest) * 100}%` }}
      />
    </span>
  );
}

/** The right column of a breakdown: the running total of its rows over a box of their activity. */
export function ChartColumn({
  rows,
  title,
  children,
}: {
  rows: readonly LegacyBetRow[];
  title: string;
  children: ReactNode;
}) {
  return (
    <div className="zv-an-column">
      <section className="zv-an-panel zv-an-chart-box">
        <h2>Cumulative P&L</h2>
        <CumulativeChart rows={rows} />
      </section>
      <section className="zv-an-panel zv-an-grow">
        <h2>{title}</h2>
        {children}
      </section>
    </div>
  );
}
