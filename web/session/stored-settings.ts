// One setting of the stored settings object, read or written outside the
// settings provider (the connection code runs before and beside React). A
// write starts from the latest stored object, changes that one path only and
// is announced like the settings provider's own writes, so every window's
// provider adopts it.

import { getAtPath, setAtPath } from '../settings/store';
import { isPlainObject, type JsonObject } from '../settings/defaults';
import { SETTINGS_STORAGE_KEY } from '../settings/start-state';
import { emit as nativeEmit } from '../shell/native';

// The stored-state hook's announcement; its module is not imported here because
// it brings React and the window-event hook into code that runs without them.
const STORAGE_UPDATE_EVENT = 'local-storage-update';

type ReadStore = Pick<Storage, 'getItem'>;
type WriteStore = Pick<Storage, 'getItem' | 'setItem'>;

/** A setting of the stored settings object; unreadable reads as none. */
export function readStoredSetting(path: string, storage: ReadStore | undefined = globalThis.localStorage): unknown {
  try {
    const text = storage?.getItem(SETTINGS_STORAGE_KEY);
    return text ? getAtPath(JSON.parse(text), path) : undefined;
  } catch {
    return undefined;
  }
}

/** Writes one setting into the latest stored object, leaving every other setting as it is. */
export function writeStoredSetting(
  path: string,
  value: unknown,
  storage: WriteStore | undefined = globalThis.localStorage,
  announce: (event: string, payload: unknown) => Promise<void> = nativeEmit,
): void {
  try {
    if (!storage) return;
    const text = storage.getItem(SETTINGS_STORAGE_KEY);
    const parsed: unknown = text ? JSON.parse(text) : {};
    const root: JsonObject = isPlainObject(parsed) ? parsed : {};
    if (!setAtPath(root, path, value)) return;
    storage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(root));
    void announce(STORAGE_UPDATE_EVENT, { key: SETTINGS_STORAGE_KEY, value: root, origin: 'connection' }).catch(
      () => {},
    );
  } catch {
    // an unwritable store keeps the old mode; the next decision writes again
  }
}
