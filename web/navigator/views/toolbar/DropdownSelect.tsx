// A button that opens a menu of radio items; a click anywhere else closes it.

import { useEffect, useRef, useState, type ReactNode } from 'react';

import { useMenuPlacement } from './menu-place';

export interface DropdownSelectProps<O> {
  /** Text (followed by ":" when `showLabelText`) or an element. */
  label: ReactNode;
  value: unknown;
  options: readonly O[];
  onChange: (value: unknown) => void;
  valueKey?: string;
  labelKey?: string;
  footer?: ReactNode;
  /** Wide layouts show a text label before the value. */
  showLabelText?: boolean;
  testId?: string;
}

const field = (option: unknown, key: string): unknown =>
  typeof option === 'object' && option !== null ? (option as Record<string, unknown>)[key] : undefined;

export function DropdownSelect<O>({
  label,
  value,
  options,
  onChange,
  valueKey = 'value',
  labelKey = 'label',
  footer,
  showLabelText = true,
  testId,
}: DropdownSelectProps<O>) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement | null>(null);
  useMenuPlacement(root, open);
  useEffect(() => {
    if (!open) return undefined;
    const close = (event: MouseEvent) => {
      if (root.current && event.target instanceof Node && root.current.contains(event.target)) return;
      setOpen(false);
    };
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [open]);
  const selected = options.find((option) => field(option, valueKey) === value);
  const shown = selected === undefined ? '—' : String(field(selected, labelKey) ?? '—');
  return (
    // Clicks inside the control stay inside it: the page under it never sees them.
    <span ref={root} className="zv-dropdown" data-testid={testId} onClick={(event) => event.stopPropagation()}>
      <button
        type="button"
        className="zv-segment"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        {typeof label === 'string' ? showLabelText && <span className="zv-dropdown-label">{label}:</span> : label}
        <span className="zv-dropdown-value">{shown}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div className="zv-menu" role="menu">
          {options.map((option) => {
            const optionValue = field(option, valueKey);
            const checked = optionValue === value;
            return (
              <button
                key={String(optionValue)}
                type="button"
                role="menuitemradio"
                aria-checked={checked}
                className="zv-menu-item"
                onClick={() => {
                  onChange(optionValue);
                  setOpen(false);
                }}
              >
                <span className="zv-menu-check" aria-hidden="true">
                  {checked ? '✓' : ''}
                </span>
                {String(field(option, labelKey) ?? '')}
              </button>
            );
          })}
          {footer && <div className="zv-menu-footer">{footer}</div>}
        </div>
      )}
    </span>
  );
}
