// A row of buttons of which one is pressed.

import type { ReactNode } from 'react';

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
  icon?: ReactNode;
  /** Tooltip and accessible name, when they differ from the label. */
  title?: string;
  /** The label is drawn only when this is not false. */
  showLabel?: boolean;
}

export function SegmentedControl<T extends string>({
  options,
  value,
  onChange,
  name,
}: {
  options: readonly SegmentOption<T>[];
  value: T | null;
  onChange: (value: T) => void;
  /** The group's accessible name. */
  name?: string;
}) {
  return (
    <span className="zv-segments" role="group" aria-label={name}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          className="zv-segment"
          aria-pressed={option.value === value}
          title={option.title}
          aria-label={option.title}
          onClick={() => onChange(option.value)}
        >
          {option.icon}
          {option.showLabel !== false && option.label}
        </button>
      ))}
    </span>
  );
}
