// Interface texts: four bundles, the browser language detector and the React
// binding. Each page sets this up once, before its first render.
import i18next, { type i18n, type InitOptions, type Resource } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';

import en from './en.json';
import es from './es.json';
import it from './it.json';
import pt from './pt.json';

export interface InterfaceLanguage {
  code: string;
  nativeName: string;
  flag: string;
  /** Upper-case country code; the flag sheet is keyed by its lower-case form. */
  countryCode: string;
}

export const LANGUAGES = [
  { code: 'en', nativeName: 'English', flag: '🇬🇧', countryCode: 'GB' },
  { code: 'pt', nativeName: 'Português', flag: '🇧🇷', countryCode: 'BR' },
  { code: 'it', nativeName: 'Italiano', flag: '🇮🇹', countryCode: 'IT' },
  { code: 'es', nativeName: 'Español', flag: '🇪🇸', countryCode: 'ES' },
] as const satisfies readonly InterfaceLanguage[];

export type LanguageCode = (typeof LANGUAGES)[number]['code'];

export const LANGUAGE_CODES: readonly LanguageCode[] = LANGUAGES.map((l) => l.code);

export function isLanguageCode(value: unknown): value is LanguageCode {
  return typeof value === 'string' && (LANGUAGE_CODES as readonly string[]).includes(value);
}

export const INTERFACE_RESOURCES: Resource = {
  en: { translation: en },
  pt: { translation: pt },
  it: { translation: it },
  es: { translation: es },
};

type DetectorSource = Parameters<LanguageDetector['addDetector']>[0];

/**
 * The stock detector with its stock options, except that a source that throws
 * (cookies refused by the application scheme, storage that cannot be read)
 * counts as having found nothing, so detection goes on to the next source.
 */
class GuardedLanguageDetector extends LanguageDetector {
  override addDetector(source: DetectorSource): ReturnType<LanguageDetector['addDetector']> {
    const guarded: DetectorSource = {
      name: source.name,
      lookup: (options) => {
        try {
          return source.lookup(options);
        } catch {
          return undefined;
        }
      },
    };
    const cache = source.cacheUserLanguage?.bind(source);
    if (cache) {
      guarded.cacheUserLanguage = (lng, options) => {
        try {
          cache(lng, options);
        } catch {
          /* the choice is simply not remembered */
        }
      };
    }
    return super.addDetector(guarded);
  }
}

export function interfaceTextOptions(resources: Resource = INTERFACE_RESOURCES): InitOptions {
  return {
    resources,
    defaultNS: 'translation',
    fallbackLng: 'en',
    // A regional code ("pt-BR") resolves to its language; one without a
    // bundle ("de") gives English.
    supportedLngs: [...LANGUAGE_CODES],
    // Values are inserted as they are: every text is rendered as React text,
    // never as HTML.
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
    // The page's console is kept for the page's own diagnostics.
    showSupportNotice: false,
  };
}

/** Sets up `instance` (a fresh one unless given) with the interface texts. */
export function createInterfaceTexts(instance: i18n = i18next.createInstance(), resources?: Resource): i18n {
  void instance.use(GuardedLanguageDetector).use(initReactI18next).init(interfaceTextOptions(resources));
  return instance;
}

/** The page's texts, set up on the library's global instance once per page. */
export function initInterfaceTexts(): i18n {
  if (!i18next.isInitialized) createInterfaceTexts(i18next);
  return i18next;
}
