// The shortcut settings read safely, the key rule every key listener applies,
// the stake step and the per-page register of the runner ladder with the
// keyboard focus.

import { cycleStake, type BetStakeValue } from '../../ladder/stakes';
import { DEFAULT_SETTINGS, isPlainObject, type ShortcutEntry } from '../defaults';

export const SHORTCUT_NAMES = [
  'cancelBuyUnmatchedBets',
  'cancelSellUnmatchedBets',
  'cancelAllPendingBets',
  'centerAllLadders',
  'changeStakeValue',
  'previousStakeValue',
  'setStakeModeStake',
  'setStakeModeLiability',
  'setStakeModeExposure',
  'toggleLadderTickStructure',
  'toggleBetPanels',
  'toggleRunnerCharts',
  'flattenMarket',
] as const;

export type ShortcutName = (typeof SHORTCUT_NAMES)[number];

/** Shortcuts a window may answer beyond the editor's list: they act only once stored with a key. */
export type WindowShortcutName = ShortcutName | 'changePersistenceType';

/** One row of a window's key table: matched in the table's order, the first match ends the search. */
export interface ShortcutRow {
  name: WindowShortcutName;
  /** The older name read when the entry is not stored under `name`. */
  formerName?: string;
  /** Only switched on does the key count as this shortcut's; else a set key is always taken. */
  onlyWhenOn?: boolean;
  /** A held key acts once. */
  once?: boolean;
}

/** The market window's keys: centring first, then the cancels, the stake keys, the modes, the toggles and flattening. */
export const MARKET_VIEW_SHORTCUTS: readonly ShortcutRow[] = Object.freeze([
  { name: 'centerAllLadders' },
  { name: 'cancelBuyUnmatchedBets', formerName: 'cancelBackUnmatchedBets', once: true },
  { name: 'cancelSellUnmatchedBets', formerName: 'cancelLayUnmatchedBets', once: true },
  { name: 'cancelAllPendingBets', once: true },
  { name: 'changeStakeValue', onlyWhenOn: true },
  { name: 'previousStakeValue', onlyWhenOn: true },
  { name: 'changePersistenceType' },
  { name: 'setStakeModeStake' },
  { name: 'setStakeModeLiability' },
  { name: 'setStakeModeExposure' },
  { name: 'toggleLadderTickStructure' },
  { name: 'toggleBetPanels' },
  { name: 'toggleRunnerCharts' },
  { name: 'flattenMarket', once: true },
]);

/** Shortcuts that only match when switched on and given a key. */
const STRICT_MATCH: ReadonlySet<string> = new Set([
  'changeStakeValue',
  'previousStakeValue',
  'setStakeModeStake',
  'setStakeModeLiability',
  'setStakeModeExposure',
]);

/** Shortcuts a held key fires once where the window asks it. */
export const ONCE_PER_PRESS: ReadonlySet<string> = new Set([
  'cancelBuyUnmatchedBets',
  'cancelSellUnmatchedBets',
  'cancelAllPendingBets',
  'flattenMarket',
]);

export interface ShortcutView {
  on: boolean;
  /** Lower-case; null when none. */
  key: string | null;
}

const DEFAULT_SHORTCUTS = DEFAULT_SETTINGS.shortcuts as unknown as Record<string, ShortcutEntry | undefined>;

const keyText = (key: unknown): string | null => (typeof key === 'string' && key !== '' ? key.toLowerCase() : null);

/** One stored entry as shown: a field of the wrong type reads as its default; an empty or null key is none. */
export function shortcutOf(shortcuts: unknown, name: string): ShortcutView {
  const entry = isPlainObject(shortcuts) ? shortcuts[name] : undefined;
  const fallback = DEFAULT_SHORTCUTS[name];
  const stored = isPlainObject(entry) ? entry : {};
  const on = typeof stored.on === 'boolean' ? stored.on : fallback?.on === true;
  const key = typeof stored.key === 'string' || stored.key === null ? keyText(stored.key) : keyText(fallback?.key);
  return { on, key };
}

export const shortcutsActive = (shortcuts: unknown): boolean => isPlainObject(shortcuts) && shortcuts.active === true;

/** What the key button shows. */
export function keyLabel(key: string | null): string {
  if (key === null) return '—';
  if (key === ' ') return 'Space';
  return key.toUpperCase();
}

const FUNCTION_KEY = /^f([1-9]|1[0-2])$/;

/** The key as stored when the editor accepts it: a-z, 0-9, space or F1–F12; else null. */
export function acceptedKey(eventKey: unknown): string | null {
  if (typeof eventKey !== 'string' || eventKey === '') return null;
  const key = eventKey.toLowerCase();
  if (key.length === 1 && /^[a-z0-9 ]$/.test(key)) return key;
  return FUNCTION_KEY.test(key) ? key : null;
}

export interface KeyEventLike {
  key?: string | undefined;
  repeat?: boolean;
  isComposing?: boolean;
  target?: EventTarget | null;
}

/** A text field, a text area or anything editable takes the keys for itself. */
export function isTypingTarget(target: unknown): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  const tag = target.tagName.toLowerCase();
  if (tag === 'input' || tag === 'textarea' || tag === 'select') return true;
  return (target as HTMLElement).isContentEditable || target.closest('[contenteditable="true"]') !== null;
}

export interface ShortcutMatch {
  name: WindowShortcutName;
  /** The key's default and propagation stop on every match; the action runs only when true. */
  run: boolean;
}

export interface MatchOptions {
  modalOpen?: boolean;
  /** Only these shortcuts are looked at (the window's handlers). */
  names?: readonly string[];
  ignoreRepeat?: boolean;
  /** The window's own key table; without one the editor's list and its rules. */
  table?: readonly ShortcutRow[];
}

/** The shortcut a key-down means, or none. */
export function matchShortcut(
  shortcuts: unknown,
  event: KeyEventLike,
  options: MatchOptions = {},
): ShortcutMatch | null {
  if (!shortcutsActive(shortcuts) || options.modalOpen) return null;
  if (typeof event.key !== 'string' || event.key === '' || event.isComposing) return null;
  if (isTypingTarget(event.target)) return null;
  const key = event.key.toLowerCase();
  if (options.table)
    return matchInTable(shortcuts as Record<string, unknown>, options.table, key, event.repeat === true, options);
  const names = options.names ?? SHORTCUT_NAMES;
  for (const name of SHORTCUT_NAMES) {
    if (!names.includes(name)) continue;
    const { on, key: stored } = shortcutOf(shortcuts, name);
    if (stored === null || stored !== key) continue;
    if (STRICT_MATCH.has(name) && !on) continue;
    const repeatBlocked = options.ignoreRepeat === true && event.repeat === true && ONCE_PER_PRESS.has(name);
    return { name, run: on && !repeatBlocked };
  }
  return null;
}

function matchInTable(
  shortcuts: Record<string, unknown>,
  table: readonly ShortcutRow[],
  key: string,
  repeat: boolean,
  options: MatchOptions,
): ShortcutMatch | null {
  for (const row of table) {
    if (options.names && !options.names.includes(row.name)) continue;
    const stored =
      row.formerName && !isPlainObject(shortcuts[row.name]) && isPlainObject(shortcuts[row.formerName])
        ? row.formerName
        : row.name;
    const { on, key: shortcutKey } = shortcutOf(shortcuts, stored);
    if (shortcutKey === null || shortcutKey !== key) continue;
    if (row.onlyWhenOn && !on) continue;
    const repeatBlocked = options.ignoreRepeat === true && repeat && row.once === true;
    return { name: row.name, run: on && !repeatBlocked };
  }
  return null;
}

/** The neighbour stake, wrapping; without a current id "prev" is the last and "next" the first; an unknown id gives none. */
export function stepStake(
  stakes: readonly BetStakeValue[],
  currentId: number | null | undefined,
  direction: 'next' | 'prev',
): BetStakeValue | undefined {
  if (currentId !== null && currentId !== undefined && !stakes.some((s) => s.id === currentId)) return undefined;
  const current = currentId === null || currentId === undefined ? undefined : { id: currentId, value: 0 };
  return cycleStake(stakes, current, direction);
}

export const PERSISTENCE_CYCLE = ['GTC', 'FOK', 'FAK'] as const;

/** GTC → FOK → FAK → GTC; an unknown type becomes GTC. */
export function nextPersistenceType(current: unknown): string {
  const at = PERSISTENCE_CYCLE.indexOf(current as (typeof PERSISTENCE_CYCLE)[number]);
  return at < 0 ? 'GTC' : PERSISTENCE_CYCLE[(at + 1) % PERSISTENCE_CYCLE.length]!;
}

/** The runner ladders of one page in registration order, and the one with the keyboard focus. */
export function createFocusRegister(onChange: (focused: string | null) => void = () => {}) {
  const ids: string[] = [];
  let focused: string | null = null;
  const set = (next: string | null) => {
    if (next === focused) return;
    focused = next;
    onChange(next);
  };
  return {
    register(id: unknown) {
      const key = id === null || id === undefined ? '' : String(id);
      if (key === '') return;
      const at = ids.indexOf(key);
      if (at >= 0) ids.splice(at, 1);
      ids.push(key);
      if (focused === null) set(key);
    },
    unregister(id: unknown) {
      const key = id === null || id === undefined ? '' : String(id);
      if (key === '') return;
      const at = ids.indexOf(key);
      if (at >= 0) ids.splice(at, 1);
      if (focused === key) set(ids.length > 0 ? ids[ids.length - 1]! : null);
    },
    focus(id: unknown) {
      const key = id === null || id === undefined ? '' : String(id);
      if (key !== '') set(key);
    },
    focused: () => focused,
  };
}

export type FocusRegister = ReturnType<typeof createFocusRegister>;
