// The hot-keys tab: the master switch and, per shortcut, its switch and the
// button that records its key.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'react-toastify';

import { isPlainObject } from '../defaults';
import { useUserSettings } from '../UserSettingsProvider';
import { SettingsToggleRow, Switch } from '../window/controls';
import { acceptedKey, keyLabel, SHORTCUT_NAMES, shortcutOf } from './shortcut-rules';

export const KEY_REFUSED_TEXT = 'Use a letter, a number or F1–F12';

interface Row {
  /** The stored entry the row writes. */
  name: string;
  textKey: string;
}

const CANCEL_ROWS: readonly Row[] = [
  { name: 'cancelBackUnmatchedBets', textKey: 'settings.cancelBackUnmatchedBets' },
  { name: 'cancelLayUnmatchedBets', textKey: 'settings.cancelLayUnmatchedBets' },
  { name: 'cancelAllPendingBets', textKey: 'settings.cancelAllPendingBets' },
];

const LADDER_ROWS: readonly Row[] = [
  'centerAllLadders',
  'previousStakeValue',
  'changeStakeValue',
  'setStakeModeStake',
  'setStakeModeLiability',
  'setStakeModeExposure',
  'toggleLadderTickStructure',
  'toggleBetPanels',
  'toggleRunnerCharts',
  'flattenMarket',
].map((name) => ({ name, textKey: name === 'changeStakeValue' ? 'settings.nextStakeValue' : `settings.${name}` }));

/** The names a row's entry is stored under: the cancel-by-side rows write their first names. */
const STORED_NAME: Readonly<Record<string, string>> = {
  cancelBackUnmatchedBets: 'cancelBuyUnmatchedBets',
  cancelLayUnmatchedBets: 'cancelSellUnmatchedBets',
};

export interface ShortcutKeyButtonProps {
  name: string;
  label: string;
}

/** Shows a shortcut's key; a click records the next accepted key. */
export function ShortcutKeyButton({ name, label }: ShortcutKeyButtonProps) {
  const { t } = useTranslation();
  const { settings, updateSettings } = useUserSettings();
  const [capturing, setCapturing] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const shortcuts = isPlainObject(settings.shortcuts) ? settings.shortcuts : {};
  const { key } = shortcutOf(shortcuts, STORED_NAME[name] ?? name);
  const latest = useRef(shortcuts);
  latest.current = shortcuts;

  useEffect(() => {
    if (!capturing) return;
    const onKeyDown = (event: KeyboardEvent) => {
      // Nothing the key would do elsewhere happens while it is being recorded.
      event.preventDefault();
      event.stopPropagation();
      if (event.isComposing || typeof event.key !== 'string' || event.key === '') return;
      if (event.key === 'Escape') {
        setCapturing(false);
        return;
      }
      const next = acceptedKey(event.key);
      if (next === null) {
        toast.error(KEY_REFUSED_TEXT);
        return;
      }
      // A key belongs to one shortcut only.
      for (const other of SHORTCUT_NAMES) {
        if (shortcutOf(latest.current, other).key === next) updateSettings(`shortcuts.${other}.key`, null);
      }
      updateSettings(`shortcuts.${STORED_NAME[name] ?? name}.key`, next);
      setCapturing(false);
    };
    const onPress = (event: Event) => {
      if (button.current && !button.current.contains(event.target as Node | null)) setCapturing(false);
    };
    window.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('mousedown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [capturing, name, updateSettings]);

  return (
    <button
      ref={button}
      type="button"
      data-shortcut={name}
      aria-label={label}
      title={capturing ? t('settings.enterShortcutKey') : t('settings.clickToChange')}
      onClick={(event) => {
        event.stopPropagation();
        setCapturing(true);
      }}
      style={{ minWidth: 72, fontFamily: 'monospace' }}
    >
      {capturing ? 'press…' : keyLabel(key)}
    </button>
  );
}

function ShortcutRow({ row }: { row: Row }) {
  const { t } = useTranslation();
  const { settings, updateSettings } = useUserSettings();
  const shortcuts = isPlainObject(settings.shortcuts) ? settings.shortcuts : {};
  const stored = STORED_NAME[row.name] ?? row.name;
  const { on } = shortcutOf(shortcuts, stored);
  const text = t(row.textKey);
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '6px 10px' }}>
      <span
        role="button"
        tabIndex={0}
        style={{ cursor: 'pointer' }}
        onClick={() => updateSettings(`shortcuts.${stored}.on`, null, true)}
      >
        <Switch on={on} label={text} />
      </span>
      <span style={{ flex: 1 }}>{text}</span>
      <ShortcutKeyButton name={row.name} label={text} />
    </div>
  );
}

function Group({ title, rows }: { title: string; rows: readonly Row[] }) {
  return (
    <section style={{ marginTop: 18 }}>
      <h3 style={{ margin: '0 0 6px', fontSize: 14 }}>{title}</h3>
      {rows.map((row) => (
        <ShortcutRow key={row.name} row={row} />
      ))}
    </section>
  );
}

export function HotKeysTab() {
  return (
    <div>
      <SettingsToggleRow path="shortcuts.active" label="settings.shortcutsActive" />
      <Group title="Cancel Orders" rows={CANCEL_ROWS} />
      <Group title="Ladder Controls" rows={LADDER_ROWS} />
    </div>
  );
}
