// State backed by one web-storage key and kept in step across windows: every
// write is announced to all windows as `local-storage-update`, tagged with the
// writer's origin so that it ignores its own echo. Receivers only adopt; they
// never write or announce, so an announcement is never answered.

import { useCallback, useState } from 'react';

import { emit as nativeEmit, getCurrentWindow, type EventMessage } from './native';
import { useWindowEvent as pageWindowEvent, type UseWindowEvent } from './useWindowEvent';

export const STORAGE_UPDATE_EVENT = 'local-storage-update';

export interface StorageUpdate {
  key: string;
  value: unknown;
  origin?: string;
}

export type StoredStateSetter<T> = (next: T | ((previous: T) => T)) => void;

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

export interface StoredStateDeps {
  storage: () => StorageLike | undefined;
  emit: (event: string, payload: StorageUpdate) => Promise<void>;
  useWindowEvent: UseWindowEvent;
  /** The page's window label; "unknown" is used when it cannot be read. */
  label: () => string;
  warn: (message: string) => void;
}

const NOTHING = Symbol('nothing');

function readStored(storage: () => StorageLike | undefined, key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    if (!text) return NOTHING;
    return JSON.parse(text) as unknown;
  } catch {
    return NOTHING;
  }
}

function isStorageUpdate(payload: unknown): payload is StorageUpdate {
  return typeof payload === 'object' && payload !== null && typeof (payload as { key?: unknown }).key === 'string';
}

// Match-statistics pages run an outside widget; what they announce is not
// adopted. Only a sender label stamped by the bridge is trusted for this.
function fromStatsWindow(event: EventMessage<unknown>): boolean {
  const source = (event as { source?: unknown }).source;
  return typeof source === 'string' && source.startsWith('radar-');
}

function safeLabel(label: () => string): string {
  try {
    return label() || 'unknown';
  } catch {
    return 'unknown';
  }
}

interface Instance {
  origin: string;
  value: unknown;
  lastWriteSucceeded: boolean;
}

export function createStoredStateHook(deps: StoredStateDeps) {
  let instances = 0;

  return function useStoredState<T>(key: string, initialValue: T | (() => T)): [T, StoredStateSetter<T>] {
    const [instance] = useState<Instance>(() => {
      const stored = readStored(deps.storage, key);
      const value =
        stored !== NOTHING ? stored : typeof initialValue === 'function' ? (initialValue as () => T)() : initialValue;
      instances += 1;
      return { origin: `${safeLabel(deps.label)}#${instances}`, value, lastWriteSucceeded: true };
    });
    const [value, setValue] = useState<T>(instance.value as T);

    const setStored = useCallback<StoredStateSetter<T>>(
      (next) => {
        try {
          let previous = instance.value as T;
          if (typeof next === 'function' && instance.lastWriteSucceeded) {
            const stored = readStored(deps.storage, key);
            if (stored !== NOTHING) previous = stored as T;
          }
          const value = typeof next === 'function' ? (next as (p: T) => T)(previous) : next;
          instance.value = value;
          setValue(() => value);
          instance.lastWriteSucceeded = false;
          try {
            deps.storage()?.setItem(key, JSON.stringify(value));
            instance.lastWriteSucceeded = true;
          } catch {
            // The value is still announced: every window keeps it for this run.
            deps.warn(`stored state: could not write "${key}"`);
          }
          deps.emit(STORAGE_UPDATE_EVENT, { key, value, origin: instance.origin }).catch(() => {});
        } catch {
          /* an update function that throws changes nothing */
        }
      },
      [instance, key],
    );

    deps.useWindowEvent<unknown>(STORAGE_UPDATE_EVENT, (event) => {
      const update = event.payload;
      if (!isStorageUpdate(update) || update.key !== key) return;
      if (update.origin !== undefined && update.origin === instance.origin) return;
      if (fromStatsWindow(event)) return;
      instance.value = update.value;
      setValue(() => update.value as T);
    });

    return [value, setStored];
  };
}

export const useStoredState = createStoredStateHook({
  storage: () => globalThis.localStorage,
  emit: (event, payload) => nativeEmit(event, payload),
  useWindowEvent: pageWindowEvent,
  label: () => getCurrentWindow().label,
  warn: (message) => console.warn(message),
});
