// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import type { i18n } from 'i18next';
import { I18nextProvider, useTranslation } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import en from './en.json';
import pt from './pt.json';
import { createInterfaceTexts, INTERFACE_RESOURCES, LANGUAGES } from './i18n';
import { chooseLanguage, pickerLanguage } from './language';
import { LanguageLabel } from './LanguageLabel';

interface Browser {
  languages?: string[];
  query?: string;
  stored?: string;
}

/** Puts the faked browser in the state a window would start in. */
function browser({ languages = ['en-US'], query = '', stored }: Browser) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(languages[0] ?? '');
  window.history.replaceState(null, '', `/${query}`);
  if (stored !== undefined) localStorage.setItem('i18nextLng', stored);
}

/** A window starting now: its own texts, detected from the browser as it stands. */
const startWindow = () => createInterfaceTexts();

function Title({ k = 'settings.toggleLadderTickStructure' }: { k?: string }) {
  const { t } = useTranslation();
  return <p>{t(k)}</p>;
}

function mountIn(texts: i18n, testId: string) {
  render(
    <I18nextProvider i18n={texts}>
      <div data-testid={testId}>
        <Title />
      </div>
    </I18nextProvider>,
  );
  return () => screen.getByTestId(testId).textContent;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  document.documentElement.removeAttribute('lang');
});
afterEach(cleanup);

describe('the language a window starts in', () => {
  it.each<[string, Browser, string]>([
    ['a Brazilian browser with nothing stored', { languages: ['pt-BR', 'pt'] }, 'pt'],
    ['a German browser', { languages: ['de-DE', 'de'] }, 'en'],
    ['a German browser that also reads Spanish', { languages: ['de-DE', 'es'] }, 'es'],
    ['a stored choice over the browser', { languages: ['pt-BR'], stored: 'es' }, 'es'],
    ['the query over the stored choice', { query: '?lng=it', stored: 'pt' }, 'it'],
    ['a stored language without a bundle', { languages: ['fr-FR'], stored: 'de' }, 'en'],
  ])('%s', (_, setup, expected) => {
    browser(setup);
    const texts = startWindow();
    expect(texts.resolvedLanguage).toBe(expected);
    expect(texts.t('settings.toggleLadderTickStructure')).toBe(
      texts.getResource(expected, 'translation', 'settings.toggleLadderTickStructure'),
    );
  });

  it('a Brazilian browser shows Portuguese in the picker, not an unknown regional code', () => {
    browser({ languages: ['pt-BR'] });
    const texts = startWindow();
    const code = pickerLanguage({ global: {} }, texts);
    expect(LANGUAGES.find((l) => l.code === code)?.nativeName).toBe('Português');
  });

  it('goes on to the next source when cookies and web storage cannot be read', () => {
    browser({ languages: ['es-ES'], stored: 'it' });
    const refuse = () => {
      throw new DOMException('refused', 'SecurityError');
    };
    const cookie = vi.spyOn(document, 'cookie', 'get').mockImplementation(refuse);
    const getItem = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(refuse);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(refuse);
    const texts = startWindow();
    expect(cookie).toHaveBeenCalled();
    expect(getItem).toHaveBeenCalled();
    expect(texts.resolvedLanguage).toBe('es');
  });
});

describe('choosing a language', () => {
  it('switches only the choosing window, at once, and the next window starts in it', async () => {
    browser({ languages: ['en-GB'] });
    const choosing = startWindow();
    const alreadyOpen = startWindow();
    const choosingText = mountIn(choosing, 'choosing');
    const openText = mountIn(alreadyOpen, 'open');
    const updateSettings = vi.fn();

    await act(() => chooseLanguage('it', updateSettings, choosing));

    expect(choosingText()).toBe('Cambia la struttura dei tick della scala (fine / 99)');
    expect(openText()).toBe('Toggle Ladder Tick Structure (fine / 99)');
    expect(updateSettings).toHaveBeenCalledExactlyOnceWith('global.language', 'it');
    expect(localStorage.getItem('i18nextLng')).toBe('it');
    expect(startWindow().resolvedLanguage).toBe('it');
  });

  it('the picker shows the setting, else the texts own language, else English', () => {
    expect(pickerLanguage({ global: { language: 'it' } }, { resolvedLanguage: 'pt' })).toBe('it');
    expect(pickerLanguage({ global: {} }, { resolvedLanguage: 'pt' })).toBe('pt');
    expect(pickerLanguage(undefined, { resolvedLanguage: undefined })).toBe('en');
  });

  it('shows each language as its flag and native name', () => {
    render(<LanguageLabel language={LANGUAGES[1]} />);
    const name = screen.getByText('Português');
    expect(name.previousElementSibling?.className).toBe('fi fi-br');
  });
});

describe('lookups', () => {
  it('fills placeholders as plain text, never as markup', () => {
    browser({ languages: ['en'] });
    const texts = startWindow();
    expect(texts.t('settings.customSounds.removedUsed', { name: 'Bell', count: 3 })).toBe(
      'Removed “Bell” — 3 events reset',
    );
    function Removed() {
      const { t } = useTranslation();
      return <p data-testid="removed">{t('settings.customSounds.removed', { name: '<b>R&D</b>' })}</p>;
    }
    render(
      <I18nextProvider i18n={texts}>
        <Removed />
      </I18nextProvider>,
    );
    const line = screen.getByTestId('removed');
    expect(line.textContent).toBe('Removed “<b>R&D</b>”');
    expect(line.querySelector('b')).toBeNull();
  });

  it('falls back to English for a missing text and shows the key for an unknown one, silently', () => {
    browser({ languages: ['pt-BR'] });
    const { rail: _dropped, ...ptWithoutRail } = pt;
    const texts = createInterfaceTexts(undefined, {
      ...INTERFACE_RESOURCES,
      pt: { translation: ptWithoutRail },
    });
    const logged = [vi.spyOn(console, 'log'), vi.spyOn(console, 'warn'), vi.spyOn(console, 'error')];
    expect(texts.t('rail.stakeCount', { n: 2, max: 5 })).toBe('2 of 5 stake buttons');
    expect(texts.t('shared.cancel')).toBe('Cancelar');
    for (let i = 0; i < 3; i += 1) expect(texts.t('no.such.key')).toBe('no.such.key');
    for (const spy of logged) expect(spy).not.toHaveBeenCalled();
  });

  it('gives the loading lines as a list', () => {
    browser({ languages: ['en'] });
    expect(startWindow().t('loadingMessages', { returnObjects: true })).toEqual(en.loadingMessages);
  });
});
