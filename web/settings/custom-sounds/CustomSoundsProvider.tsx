// The user's custom sounds, shared by every window: loaded on mount, reloaded
// after this window adds or removes one, and when another window says it did.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

import { emit as nativeEmit, getCurrentWindow, invoke } from '../../shell/native';
import { useWindowEvent as pageWindowEvent, type UseWindowEvent } from '../../shell/useWindowEvent';
import { validateAndUploadSound, type SoundMeasures } from './checks';
import { customSoundClient, type CustomSound, type CustomSoundClient } from './client';
import { CustomSoundError } from './keys';

export const CUSTOM_SOUNDS_CHANGED = 'custom-sounds-changed';

export interface CustomSoundsValue {
  sounds: readonly CustomSound[];
  add: (file: File | null | undefined) => Promise<CustomSound>;
  remove: (id: string) => Promise<void>;
  refresh: () => Promise<void>;
}

const OUTSIDE: CustomSoundsValue = Object.freeze({
  sounds: Object.freeze([]) as readonly CustomSound[],
  add: () => Promise.reject(new CustomSoundError('errorUnavailable')),
  remove: () => Promise.resolve(),
  refresh: () => Promise.resolve(),
});

export const CustomSoundsContext = createContext<CustomSoundsValue>(OUTSIDE);
CustomSoundsContext.displayName = 'CustomSoundsContext';

export const useCustomSounds = (): CustomSoundsValue => useContext(CustomSoundsContext);

/** The origin a change event names, from its object or its JSON text; "" when it names none. */
export function changeOriginOf(payload: unknown): string {
  let value = payload;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return '';
    }
  }
  const origin = typeof value === 'object' && value !== null ? (value as { origin?: unknown }).origin : undefined;
  return typeof origin === 'string' ? origin : '';
}

export interface CustomSoundsDeps {
  client: CustomSoundClient;
  emit: (event: string, payload: unknown) => Promise<void>;
  useWindowEvent: UseWindowEvent;
  /** This window's label, read once. */
  label: () => string;
  measures?: SoundMeasures;
}

const pageLabel = (() => {
  let label: string | undefined;
  return () => {
    if (label === undefined) {
      try {
        label = getCurrentWindow().label;
      } catch {
        label = '';
      }
    }
    return label;
  };
})();

export function createCustomSoundsProvider(deps: CustomSoundsDeps) {
  function CustomSoundsProvider({ children }: { children?: ReactNode }) {
    const [sounds, setSounds] = useState<readonly CustomSound[]>([]);

    const refresh = useCallback(async () => {
      setSounds(await deps.client.list());
    }, []);

    useEffect(() => {
      void refresh();
    }, [refresh]);

    const announce = useCallback(async () => {
      await refresh();
      await deps.emit(CUSTOM_SOUNDS_CHANGED, { origin: deps.label() }).catch(() => {});
    }, [refresh]);

    const add = useCallback(
      async (file: File | null | undefined) => {
        const sound = await validateAndUploadSound(file, deps.client.add, deps.measures);
        await announce();
        return sound;
      },
      [announce],
    );
    const remove = useCallback(
      async (id: string) => {
        await deps.client.remove(id);
        await announce();
      },
      [announce],
    );

    deps.useWindowEvent(CUSTOM_SOUNDS_CHANGED, (event) => {
      if (changeOriginOf(event.payload) !== deps.label() || deps.label() === '') void refresh();
    });

    const value = useMemo(() => ({ sounds, add, remove, refresh }), [sounds, add, remove, refresh]);
    return <CustomSoundsContext.Provider value={value}>{children}</CustomSoundsContext.Provider>;
  }
  return CustomSoundsProvider;
}

export const CustomSoundsProvider = createCustomSoundsProvider({
  client: customSoundClient((command, args) => invoke(command, args)),
  emit: nativeEmit,
  useWindowEvent: pageWindowEvent,
  label: pageLabel,
});
