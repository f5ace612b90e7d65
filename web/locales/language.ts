// Choosing the interface language. Only the window where the user picks a
// language switches; other open windows keep theirs until they are opened
// again (the detector remembers the choice for the next window that starts).
import i18next from 'i18next';

import { isLanguageCode, type LanguageCode } from './i18n';

/** The settings write of the settings store: a dotted path and a value. */
export type UpdateSettings = (path: string, value: unknown) => void;

interface LanguageSwitch {
  changeLanguage: (code: string) => Promise<unknown>;
}

interface ResolvedLanguage {
  resolvedLanguage?: string | undefined;
}

/** Switches this window's texts, then records the choice as `global.language`. */
export async function chooseLanguage(
  code: LanguageCode,
  updateSettings: UpdateSettings,
  texts: LanguageSwitch = i18next,
): Promise<void> {
  const switched = texts.changeLanguage(code);
  updateSettings('global.language', code);
  await switched;
}

/** The language a picker shows: the setting, else the texts' own language, else English. */
export function pickerLanguage(settings: unknown, texts: ResolvedLanguage = i18next): LanguageCode {
  const stored = (settings as { global?: { language?: unknown } } | null | undefined)?.global?.language;
  if (isLanguageCode(stored)) return stored;
  if (isLanguageCode(texts.resolvedLanguage)) return texts.resolvedLanguage;
  return 'en';
}
