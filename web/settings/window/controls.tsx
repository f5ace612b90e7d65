// The settings window's controls: a switch row, a switch card and a drop-down.
// Each writes through the settings store at once; toggles flip the latest
// stored value, so two quick clicks never act on a stale one.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { getAtPath } from '../store';
import { useUserSettings } from '../UserSettingsProvider';

const ROW: React.CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  gap: 10,
  padding: '8px 10px',
  borderRadius: 6,
  cursor: 'pointer',
};

/** A switch that only shows its state: its row or card does the flipping. */
export function Switch({ on, label }: { on: boolean; label: string }) {
  return (
    <span
      role="switch"
      aria-checked={on}
      aria-label={label}
      style={{
        display: 'inline-block',
        width: 32,
        height: 18,
        borderRadius: 9,
        background: on ? '#0ea5e9' : '#57534e',
        position: 'relative',
        flexShrink: 0,
      }}
    >
      <span
        style={{
          position: 'absolute',
          top: 2,
          left: on ? 16 : 2,
          width: 14,
          height: 14,
          borderRadius: 7,
          background: '#fafaf9',
        }}
      />
    </span>
  );
}

function useToggle(path: string): [boolean, () => void] {
  const { settings, updateSettings } = useUserSettings();
  return [Boolean(getAtPath(settings, path)), () => updateSettings(path, null, true)];
}

export interface SettingsToggleRowProps {
  path: string;
  /** A text key; `plainLabel` shows a text as it is. */
  label: string;
  plainLabel?: boolean;
  icon?: ReactNode;
  iconOn?: ReactNode;
  iconOff?: ReactNode;
}

export function SettingsToggleRow({ path, label, plainLabel, icon, iconOn, iconOff }: SettingsToggleRowProps) {
  const { t } = useTranslation();
  const [on, flip] = useToggle(path);
  const text = plainLabel ? label : t(label);
  const shownIcon = (on ? iconOn : iconOff) ?? icon;
  return (
    <div role="button" tabIndex={0} data-setting={path} style={ROW} onClick={flip}>
      {shownIcon !== undefined && <span aria-hidden>{shownIcon}</span>}
      <span style={{ flex: 1 }}>{text}</span>
      <Switch on={on} label={text} />
    </div>
  );
}

export interface SettingsSwitchCardProps {
  path: string;
  title: string;
  subtitle?: string;
  icon?: ReactNode;
}

/** A card that flips its setting once per click, its switch included. */
export function SettingsSwitchCard({ path, title, subtitle, icon }: SettingsSwitchCardProps) {
  const [on, flip] = useToggle(path);
  return (
    <div
      role="button"
      tabIndex={0}
      data-setting={path}
      onClick={flip}
      style={{ ...ROW, border: '1px solid #44403c', flex: 1, minWidth: 220 }}
    >
      {icon !== undefined && <span aria-hidden>{icon}</span>}
      <span style={{ flex: 1 }}>
        <span style={{ display: 'block' }}>{title}</span>
        {subtitle && <span style={{ display: 'block', fontSize: 12, opacity: 0.7 }}>{subtitle}</span>}
      </span>
      <Switch on={on} label={title} />
    </div>
  );
}

export interface SelectOption<V> {
  value: V;
  label: ReactNode;
}

export interface SelectGroupHeader {
  header: ReactNode;
}

export type SelectEntry<V> = V | SelectOption<V> | SelectGroupHeader;

export interface SettingsSelectProps<V> {
  /** A text key. */
  label?: string;
  value: V;
  options: readonly SelectEntry<V>[];
  onChange: (value: V) => void;
  /** An entry under a separator that runs its own action. */
  footer?: { label: ReactNode; onSelect: () => void };
  /** How a plain value is shown. */
  renderValue?: (value: V) => ReactNode;
  name?: string;
}

const isHeader = (entry: unknown): entry is SelectGroupHeader =>
  typeof entry === 'object' && entry !== null && 'header' in entry;
const isOption = <V,>(entry: unknown): entry is SelectOption<V> =>
  typeof entry === 'object' && entry !== null && 'value' in entry && 'label' in entry;

export function SettingsSelect<V>({
  label,
  value,
  options,
  onChange,
  footer,
  renderValue,
  name,
}: SettingsSelectProps<V>) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const show = (v: V): ReactNode => (renderValue ? renderValue(v) : String(v));
  const choices = options
    .filter((o) => !isHeader(o))
    .map((o) => (isOption<V>(o) ? o : { value: o as V, label: show(o as V) }));
  const current = choices.find((o) => Object.is(o.value, value));

  useEffect(() => {
    if (!open) return;
    // The modal around closes on Escape: the list takes it first and keeps it.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    };
    const onPress = (event: PointerEvent | MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node | null)) setOpen(false);
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('mousedown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [open]);

  return (
    <div ref={box} style={{ position: 'relative', display: 'inline-flex', flexDirection: 'column', gap: 4 }}>
      {label && <span>{t(label)}</span>}
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        data-select={name}
        onClick={() => setOpen((o) => !o)}
        style={{ display: 'inline-flex', alignItems: 'center', gap: 8, minWidth: 160, justifyContent: 'space-between' }}
      >
        <span>{current ? current.label : show(value)}</span>
        <span aria-hidden>▾</span>
      </button>
      {open && (
        <div
          role="listbox"
          style={{
            position: 'absolute',
            top: '100%',
            left: 0,
            zIndex: 10,
            minWidth: '100%',
            marginTop: 4,
            background: '#292524',
            border: '1px solid #57534e',
            borderRadius: 6,
            padding: 4,
            maxHeight: 320,
            overflowY: 'auto',
          }}
        >
          {options.map((entry, index) => {
            if (isHeader(entry))
              return (
                <div key={`h${index}`} role="presentation" style={{ padding: '4px 8px', fontSize: 11, opacity: 0.6 }}>
                  {entry.header}
                </div>
              );
            const option = isOption<V>(entry) ? entry : { value: entry as V, label: show(entry as V) };
            const selected = Object.is(option.value, value);
            return (
              <div
                key={`o${index}`}
                role="option"
                aria-selected={selected}
                onClick={() => {
                  onChange(option.value);
                  setOpen(false);
                }}
                style={{ padding: '6px 8px', cursor: 'pointer', background: selected ? '#44403c' : undefined }}
              >
                {option.label}
              </div>
            );
          })}
          {footer && (
            <>
              <hr style={{ borderColor: '#57534e', margin: '4px 0' }} />
              <div
                role="option"
                aria-selected={false}
                onClick={() => {
                  setOpen(false);
                  footer.onSelect();
                }}
                style={{ padding: '6px 8px', cursor: 'pointer' }}
              >
                {footer.label}
              </div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
