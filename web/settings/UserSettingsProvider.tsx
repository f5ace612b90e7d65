import { createContext, useCallback, useContext, useEffect, useMemo, type ReactNode } from 'react';
import { DEFAULT_SETTINGS, isPlainObject, type JsonObject } from './defaults';
import { normalizeSettings, repairSettingsView, type NormalizeContext } from './normalize';
import { SETTINGS_STORAGE_KEY, hadStoredSettingsAtStart as startState } from './start-state';
import { useStoredState } from '../shell/useStoredState';
import { applySettingsChanges, completeSettings, settingsNeedCompletion, type SettingsChange } from './store';

/** The synced web-storage state the store is built on (the shell's stored-state hook). */
export type StoredStateSetter<T> = (next: T | ((previous: T) => T)) => void;
export type UseStoredState = <T>(key: string, initialValue: T | (() => T)) => [T, StoredStateSetter<T>];

export interface UserSettingsValue {
  /** The repaired view every consumer reads. */
  settings: JsonObject;
  /** The normalised object as stored, for the ladder designer. */
  storedSettings: JsonObject;
  updateSettings: (path: string, value: unknown, toggle?: boolean) => void;
  updateMultipleSettings: (changes: readonly SettingsChange[]) => void;
}

export const UserSettingsContext = createContext<UserSettingsValue | null>(null);
UserSettingsContext.displayName = 'UserSettingsContext';

export function useUserSettings(): UserSettingsValue {
  const value = useContext(UserSettingsContext);
  if (!value) throw new Error('useUserSettings must be used within a UserSettingsProvider');
  return value;
}

export interface UserSettingsProviderOptions {
  hadStoredSettingsAtStart?: boolean;
  /** The element that carries the `dark` class; the page root by default. */
  rootElement?: () => Element | null;
}

/** Builds the provider over the shell's stored-state hook. */
export function createUserSettingsProvider(useStoredState: UseStoredState, options: UserSettingsProviderOptions = {}) {
  const context: NormalizeContext = { hadStoredSettingsAtStart: options.hadStoredSettingsAtStart ?? startState };
  const rootElement = options.rootElement ?? (() => globalThis.document?.documentElement ?? null);

  function UserSettingsProvider({ children }: { children?: ReactNode }) {
    const [state, setState] = useStoredState<unknown>(SETTINGS_STORAGE_KEY, DEFAULT_SETTINGS);

    const storedSettings = useMemo(() => normalizeSettings(state, context), [state]);
    const settings = useMemo(() => repairSettingsView(storedSettings), [storedSettings]);

    const updateMultipleSettings = useCallback(
      (changes: readonly SettingsChange[]) =>
        setState((latest: unknown) => applySettingsChanges(latest, changes, context)),
      [setState],
    );
    const updateSettings = useCallback(
      (path: string, value: unknown, toggle?: boolean) => updateMultipleSettings([{ path, value, toggle }]),
      [updateMultipleSettings],
    );

    // Keys added by a newer version, and migrations, reach storage at once.
    useEffect(() => {
      if (settingsNeedCompletion(state, context)) setState((latest: unknown) => completeSettings(latest, context));
    }, [state, setState]);

    const global = isPlainObject(settings.global) ? settings.global : {};
    const dark = Boolean(global.darkMode);
    useEffect(() => {
      rootElement()?.classList.toggle('dark', dark);
    }, [dark]);

    const value = useMemo(
      () => ({ settings, storedSettings, updateSettings, updateMultipleSettings }),
      [settings, storedSettings, updateSettings, updateMultipleSettings],
    );
    return <UserSettingsContext.Provider value={value}>{children}</UserSettingsContext.Provider>;
  }
  return UserSettingsProvider;
}

export const UserSettingsProvider = createUserSettingsProvider(useStoredState);
