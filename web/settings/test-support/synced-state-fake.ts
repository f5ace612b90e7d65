// A stand-in for the shell's stored-state hook in tests: windows of one test
// share a storage and an event bus; each hook instance tags its announcements
// with "<label>#<n>" and ignores its own echo; a receiver adopts the value
// without writing; functional updates re-read storage while the last write
// succeeded.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { StoredStateSetter, UseStoredState } from '../UserSettingsProvider';

interface Announcement {
  key: string;
  value: unknown;
  origin?: string;
}

export function createMemoryStorage() {
  const data = new Map<string, string>();
  return {
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, String(value)),
    removeItem: (key: string) => void data.delete(key),
  };
}

export type FakeStorage = ReturnType<typeof createMemoryStorage>;

export function createSharedWorld(storage: FakeStorage = createMemoryStorage()) {
  const listeners = new Set<(a: Announcement) => void>();
  return {
    storage,
    emit(a: Announcement) {
      // Events cross windows as JSON.
      const copy = JSON.parse(JSON.stringify(a)) as Announcement;
      for (const listener of [...listeners]) listener(copy);
    },
    listen(listener: (a: Announcement) => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export type SharedWorld = ReturnType<typeof createSharedWorld>;

export function fakeUseStoredState(world: SharedWorld, label: string): UseStoredState {
  let instances = 0;
  return function useStoredState<T>(key: string, initialValue: T | (() => T)) {
    const memory = useRef<{ origin: string; value: T; lastWriteOk: boolean } | null>(null);
    if (!memory.current) {
      let value: T | undefined;
      try {
        const text = world.storage.getItem(key);
        if (text) value = JSON.parse(text) as T;
      } catch {
        value = undefined;
      }
      if (value === undefined) value = typeof initialValue === 'function' ? (initialValue as () => T)() : initialValue;
      memory.current = { origin: `${label}#${++instances}`, value, lastWriteOk: true };
    }
    const [value, setValue] = useState<T>(memory.current.value);

    const setter = useCallback<StoredStateSetter<T>>(
      (next) => {
        const m = memory.current;
        if (!m) return;
        try {
          let previous = m.value;
          if (typeof next === 'function' && m.lastWriteOk) {
            const text = world.storage.getItem(key);
            if (text) {
              try {
                previous = JSON.parse(text) as T;
              } catch {
                /* keep memory */
              }
            }
          }
          const value = typeof next === 'function' ? (next as (p: T) => T)(previous) : next;
          m.value = value;
          setValue(value);
          m.lastWriteOk = false;
          try {
            world.storage.setItem(key, JSON.stringify(value));
            m.lastWriteOk = true;
          } catch {
            /* storage full: memory and the announcement stay in force */
          }
          world.emit({ key, value, origin: m.origin });
        } catch {
          /* the real hook swallows every error */
        }
      },
      [key],
    );

    useEffect(
      () =>
        world.listen((a) => {
          const m = memory.current;
          if (!m || a.key !== key || (a.origin !== undefined && a.origin === m.origin)) return;
          m.value = a.value as T;
          setValue(a.value as T);
        }),
      [key],
    );
    return [value, setter];
  } as UseStoredState;
}
