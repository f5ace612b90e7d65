// One entry of a language picker: the flag, then the native name.
import 'flag-icons/css/flag-icons.min.css';

import type { InterfaceLanguage } from './i18n';

export function LanguageLabel({ language }: { language: InterfaceLanguage }) {
  return (
    <span style={{ display: 'inline-flex', alignItems: 'center', gap: '0.5em' }}>
      <span
        className={`fi fi-${language.countryCode.toLowerCase()}`}
        style={{ borderRadius: '3px' }}
        aria-hidden="true"
      />
      <span>{language.nativeName}</span>
    </span>
  );
}
