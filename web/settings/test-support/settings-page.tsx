// A page for the settings window's tests: texts, one window's settings over a
// shared fake storage, the modal host and a router.
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter } from 'react-router-dom';

import { silentSoundService } from '../../orders/services/read-only';
import { ServicesContext, type ServicesValue } from '../../orders/views/ServicesProvider';

import { createInterfaceTexts } from '../../locales/i18n';
import { MainWindowProvider } from '../../shell/main-window';
import { ModalHost, ModalProvider } from '../../shell/modal';
import { createSharedWorld, fakeUseStoredState, type SharedWorld } from './synced-state-fake';
import { createUserSettingsProvider } from '../UserSettingsProvider';
import { SETTINGS_STORAGE_KEY } from '../start-state';

/** The services the settings window reads: only the sound service plays anything. */
const pageServices = (soundService: Record<string, unknown>) => ({ soundService }) as unknown as ServicesValue;

export function settingsPage(
  stored: unknown,
  children: ReactNode,
  label = 'main',
  soundService: Record<string, unknown> = silentSoundService,
) {
  const world: SharedWorld = createSharedWorld();
  if (stored !== undefined) world.storage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(stored));
  const texts = createInterfaceTexts();
  void texts.changeLanguage('en');
  const Settings = createUserSettingsProvider(fakeUseStoredState(world, label), {
    hadStoredSettingsAtStart: true,
    rootElement: () => null,
  });
  const view = render(
    <I18nextProvider i18n={texts}>
      <MainWindowProvider label={label}>
        <ModalProvider>
          <Settings>
            <ServicesContext.Provider value={pageServices(soundService)}>
              <MemoryRouter>
                {children}
                <ModalHost />
              </MemoryRouter>
            </ServicesContext.Provider>
          </Settings>
        </ModalProvider>
      </MainWindowProvider>
    </I18nextProvider>,
  );
  const storedSettings = () =>
    JSON.parse(world.storage.getItem(SETTINGS_STORAGE_KEY) ?? '{}') as Record<string, Record<string, unknown>>;
  return { world, texts, view, storedSettings };
}
