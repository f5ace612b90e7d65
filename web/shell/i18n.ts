import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';

import { SHELL_TEXTS_EN } from './texts';

export function initTranslations(): void {
  if (i18next.isInitialized) return;
  void i18next.use(initReactI18next).init({
    lng: 'en',
    fallbackLng: 'en',
    resources: { en: { translation: SHELL_TEXTS_EN } },
    interpolation: { escapeValue: false },
    initAsync: false,
  });
}
