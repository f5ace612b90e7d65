// The key listener of a window that shows ladders: it exists only while
// shortcuts are active, and maps each key-down to the window's handler.

import { useContext, useEffect, useRef } from 'react';

import { ModalContext } from '../../shell/modal';
import { isPlainObject } from '../defaults';
import { useUserSettings } from '../UserSettingsProvider';
import { matchShortcut, shortcutsActive, type ShortcutRow, type WindowShortcutName } from './shortcut-rules';

export type ShortcutHandlers = Partial<Record<WindowShortcutName, (event: KeyboardEvent) => void>>;

export interface ShortcutKeysOptions {
  /** A held key cancels or flattens once. */
  ignoreRepeat?: boolean;
  /** The window's own key table (see `matchShortcut`). */
  table?: readonly ShortcutRow[];
  /** Where the listener goes: the page's window. */
  target?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

export function useShortcutKeys(handlers: ShortcutHandlers, options: ShortcutKeysOptions = {}): void {
  const { settings } = useUserSettings();
  const modal = useContext(ModalContext);
  const shortcuts = isPlainObject(settings.shortcuts) ? settings.shortcuts : {};
  const active = shortcutsActive(shortcuts);
  const current = {
    handlers,
    shortcuts,
    modalOpen: modal?.isOpen === true,
    ignoreRepeat: options.ignoreRepeat,
    table: options.table,
  };
  const latest = useRef(current);
  latest.current = current;
  const target = options.target ?? (typeof window === 'undefined' ? undefined : window);

  useEffect(() => {
    if (!active || !target) return;
    const onKeyDown = (event: Event) => {
      const key = event as KeyboardEvent;
      const now = latest.current;
      const match = matchShortcut(now.shortcuts, key, {
        modalOpen: now.modalOpen,
        names: Object.keys(now.handlers),
        ignoreRepeat: now.ignoreRepeat === true,
        ...(now.table ? { table: now.table } : {}),
      });
      if (!match) return;
      key.preventDefault();
      key.stopPropagation();
      if (match.run) now.handlers[match.name]?.(key);
    };
    target.addEventListener('keydown', onKeyDown);
    return () => target.removeEventListener('keydown', onKeyDown);
  }, [active, target]);
}
