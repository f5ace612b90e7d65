// Whether web storage held a settings entry when this page's script started.
// It tells a fresh installation from an existing one; a storage that cannot be
// read counts as an existing installation, so no one-time fresh-install step
// runs over settings that may still be there.

export const SETTINGS_STORAGE_KEY = 'settings';

export function readHadStoredSettings(getStorage: () => Pick<Storage, 'getItem'> | undefined): boolean {
  try {
    const storage = getStorage();
    if (!storage) return true;
    return storage.getItem(SETTINGS_STORAGE_KEY) !== null;
  } catch {
    return true;
  }
}

export const hadStoredSettingsAtStart: boolean = readHadStoredSettings(() => globalThis.localStorage);
