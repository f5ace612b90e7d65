// One settings row of the designer: its label, what it does and its control,
// with a way back to the shipped value whenever the stored one differs.
import type { ReactNode } from 'react';

import { DEFAULT_SETTINGS } from '../../../settings/defaults';
import { deepEqual } from '../../../settings/normalize';
import { getAtPath } from '../../../settings/store';
import { useUserSettings } from '../../../settings/UserSettingsProvider';

export const shippedValue = (path: string): unknown => getAtPath(DEFAULT_SETTINGS, path);

/** Whether the stored value at `path` is not the shipped one. */
export function differsFromShipped(stored: unknown, path: string): boolean {
  return !deepEqual(getAtPath(stored, path), shippedValue(path));
}

export interface RowProps {
  label: string;
  description?: ReactNode;
  /** When given, the row offers "↺" while this is true. */
  changed?: boolean;
  onReset?: () => void;
  children: ReactNode;
  testId?: string;
}

export function Row({ label, description, changed, onReset, children, testId }: RowProps) {
  return (
    <div className="lb-row" data-testid={testId}>
      <div className="lb-row-head">
        <span className="lb-row-label">{label}</span>
        {changed && onReset ? (
          <button
            type="button"
            className="lb-reset"
            aria-label={`Reset ${label} to default`}
            title="Back to default"
            onClick={onReset}
          >
            ↺
          </button>
        ) : null}
        <span className="lb-row-control">{children}</span>
      </div>
      {description ? <div className="lb-row-desc">{description}</div> : null}
    </div>
  );
}

export function Switch({ on, label, onChange }: { on: boolean; label: string; onChange: (next: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={`lb-switch${on ? ' on' : ''}`}
      onClick={() => onChange(!on)}
    >
      <span className="lb-knob" />
    </button>
  );
}

export interface SliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  text: string;
  onChange: (next: number) => void;
}

export function Slider({ label, value, min, max, step, text, onChange }: SliderProps) {
  return (
    <>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.currentTarget.value))}
      />
      <span className="lb-value">{text}</span>
    </>
  );
}

export function Segmented<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (next: T) => void;
}) {
  return (
    <span role="group" aria-label={label} className="lb-seg">
      {options.map((o) => (
        <button key={o.value} type="button" aria-pressed={o.value === value} onClick={() => onChange(o.value)}>
          {o.label}
        </button>
      ))}
    </span>
  );
}

// ---- rows bound to one setting ----------------------------------------------------

export interface SwitchRowSpec {
  path: string;
  label: string;
  description?: ReactNode;
  /** On unless the stored value is false, for settings that ship on. */
  onUnlessFalse?: boolean;
  /** More writes to make in the same update, e.g. clearing per-column choices. */
  alsoWrite?: readonly { path: string; value: unknown }[];
}

export function SwitchRow({ path, label, description, onUnlessFalse, alsoWrite }: SwitchRowSpec) {
  const { settings, storedSettings, updateMultipleSettings } = useUserSettings();
  const value = getAtPath(settings, path);
  const on = onUnlessFalse ? value !== false : value === true;
  return (
    <Row
      label={label}
      description={description}
      changed={differsFromShipped(storedSettings, path)}
      onReset={() => updateMultipleSettings([{ path, value: shippedValue(path) }])}
    >
      <Switch
        on={on}
        label={label}
        onChange={(next) => updateMultipleSettings([{ path, value: next }, ...(alsoWrite ?? [])])}
      />
    </Row>
  );
}

export interface SliderRowSpec {
  path: string;
  label: string;
  description?: ReactNode | ((value: number) => ReactNode);
  min: number;
  max: number;
  step: number;
  fallback: number;
  format: (value: number) => string;
  /** Whether a stored value counts as set; else the fallback shows. */
  valid?: (value: unknown) => value is number;
}

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function SliderRow({ path, label, description, min, max, step, fallback, format, valid }: SliderRowSpec) {
  const { settings, storedSettings, updateSettings } = useUserSettings();
  const raw = getAtPath(settings, path);
  const value = (valid ?? isFiniteNumber)(raw) ? (raw as number) : fallback;
  return (
    <Row
      label={label}
      description={typeof description === 'function' ? description(value) : description}
      changed={differsFromShipped(storedSettings, path)}
      onReset={() => updateSettings(path, shippedValue(path))}
    >
      <Slider
        label={label}
        value={value}
        min={min}
        max={max}
        step={step}
        text={format(value)}
        onChange={(next) => updateSettings(path, next)}
      />
    </Row>
  );
}
