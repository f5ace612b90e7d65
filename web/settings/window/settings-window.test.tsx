// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import type { UseWindowEvent } from '../../shell/useWindowEvent';
import { SettingsModalOpener } from './SettingsModalOpener';
import { settingsPage } from '../test-support/settings-page';

afterEach(cleanup);

/** The application bus as the opener sees it: one handler per event name. */
function fakeBus() {
  const handlers = new Map<string, (event: { event: string; payload: unknown }) => void>();
  const useWindowEvent: UseWindowEvent = (name, handler, options) => {
    const latest = useRef(handler);
    latest.current = handler;
    if (options?.enabled === false) handlers.delete(name);
    else handlers.set(name, (e) => latest.current(e as never));
  };
  const emit = (name: string, payload?: unknown) => act(() => handlers.get(name)?.({ event: name, payload }));
  return { useWindowEvent, emit };
}

function openSettings(stored?: unknown, payload?: unknown, label = 'main') {
  const bus = fakeBus();
  const page = settingsPage(stored, <SettingsModalOpener useWindowEvent={bus.useWindowEvent} />, label);
  bus.emit('open-settings-modal', payload);
  return page;
}

const dialog = () => screen.queryByTestId('settings-modal');

function pick(select: string, optionText: string) {
  fireEvent.click(document.querySelector(`[data-select="${select}"]`)!);
  fireEvent.click(within(screen.getByRole('listbox')).getByText(optionText));
}

describe('opening the settings window', () => {
  it.each([
    [undefined, 'general'],
    [{ initialTab: 'relayer' }, 'relayer'],
    [{ initialTab: 'foo' }, 'general'],
    ['hot-keys', 'hot-keys'],
  ])('the event with %j opens it on %s', (payload, tab) => {
    openSettings(undefined, payload);
    expect(dialog()?.dataset.tab).toBe(tab);
  });

  it('only the main window listens to the application event; any window opens it on its own page event', () => {
    openSettings(undefined, undefined, 'market:::1');
    expect(dialog()).toBeNull();
    act(() => void window.dispatchEvent(new Event('open-settings-modal')));
    expect(dialog()?.dataset.tab).toBe('general');
  });

  it('the tab buttons stop at the ends', () => {
    openSettings();
    const previous = screen.getByLabelText('Previous tab') as HTMLButtonElement;
    const next = screen.getByLabelText('Next tab') as HTMLButtonElement;
    expect(previous.disabled).toBe(true);
    for (let i = 0; i < 4; i++) fireEvent.click(next);
    expect(dialog()?.dataset.tab).toBe('relayer');
    expect(next.disabled).toBe(true);
    expect(previous.disabled).toBe(false);
  });
});

describe('the general tab', () => {
  it.each([
    ['rememberLast', 'Remember last place', false],
    ['autoSort', 'Sort automatically', true],
    ['inactive', 'Off', false],
  ])('choosing %s writes the placement and the sort flag in one write', (value, text, sort) => {
    const page = openSettings({ global: { windowPlacement: 'inactive', sortInWindowOnOpen: true } });
    const writes = vi.spyOn(page.world.storage, 'setItem');
    pick('window-placement', text);
    expect(writes).toHaveBeenCalledTimes(1);
    expect(page.storedSettings().global).toMatchObject({ windowPlacement: value, sortInWindowOnOpen: sort });
  });

  it.each([
    ['traditional', 'Traditional', 'false'],
    ['', 'Traditional', 'false'],
    [undefined, 'Traditional', 'false'],
    [5, 'Traditional', 'false'],
    ['Legacy', 'Traditional', 'false'],
    ['legacy', 'Legacy', 'true'],
  ])('cash-out mode %j shows %s', (mode, shown, active) => {
    openSettings({ global: mode === undefined ? {} : { cashoutMode: mode } });
    const button = document.querySelector('[data-select="cashout-mode"]')!;
    expect(button.textContent).toContain(shown);
    expect(button.closest('[data-active]')?.getAttribute('data-active')).toBe(active);
  });

  it('shows defaults for values of the wrong type without throwing', () => {
    openSettings({
      global: { windowPlacement: 'sideways', sortInWindowOnOpen: 'yes', language: 7 },
      marketGlobal: { defaultStakeType: 3 },
      shortcuts: 'none',
    });
    expect(document.querySelector('[data-select="stake-type"]')!.textContent).toContain('Liability');
    expect(document.querySelector('[data-select="language"]')!.textContent).toContain('English');
    expect(dialog()).not.toBeNull();
  });

  it('Escape closes an open list and leaves the dialog; a second Escape closes the dialog', () => {
    openSettings();
    fireEvent.click(document.querySelector('[data-select="window-placement"]')!);
    expect(screen.queryByRole('listbox')).not.toBeNull();
    act(() => void fireEvent.keyDown(document, { key: 'Escape' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(dialog()).not.toBeNull();
    act(() => void fireEvent.keyDown(document, { key: 'Escape' }));
    expect(dialog()).toBeNull();
  });

  it('a press outside an open list closes it', () => {
    openSettings();
    fireEvent.click(document.querySelector('[data-select="stake-type"]')!);
    fireEvent.pointerDown(screen.getByText('Trading & Privacy'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('a language change switches the dialog texts at once and is stored', async () => {
    const page = openSettings();
    pick('language', 'Português');
    await act(async () => {});
    const pt = page.texts.getFixedT('pt');
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe(pt('settings.tabs.global.title'));
    expect(screen.getByText(pt('settings.windowPlacement'))).toBeTruthy();
    // The section titles stay English in every language.
    expect(screen.getByText('Trading & Privacy')).toBeTruthy();
    expect(page.storedSettings().global!.language).toBe('pt');
  });

  it.each([
    ['the row', 'global.hideBalance', (row: Element) => row],
    ['the switch inside the row', 'global.hideBalance', (row: Element) => row.querySelector('[role="switch"]')!],
    ['the card', 'marketGlobal.globalBetStakeMode', (card: Element) => card],
    [
      'the switch inside the card',
      'marketGlobal.globalBetStakeMode',
      (card: Element) => card.querySelector('[role="switch"]')!,
    ],
  ])('a click on %s flips the setting once', (_name, path, target) => {
    const page = openSettings({ global: { hideBalance: false }, marketGlobal: { globalBetStakeMode: false } });
    const [section, key] = path.split('.') as [string, string];
    const control = () => document.querySelector(`[data-setting="${path}"]`)!;
    fireEvent.click(target(control()));
    expect(page.storedSettings()[section]![key]).toBe(true);
    expect(control().querySelector('[role="switch"]')!.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(target(control()));
    expect(page.storedSettings()[section]![key]).toBe(false);
  });

  it('two controls written in a row keep both changes', () => {
    const page = openSettings({ global: { hideBalance: false, betsPanel: false } });
    act(() => {
      fireEvent.click(document.querySelector('[data-setting="global.hideBalance"]')!);
      fireEvent.click(document.querySelector('[data-setting="global.betsPanel"]')!);
    });
    expect(page.storedSettings().global).toMatchObject({ hideBalance: true, betsPanel: true });
  });
});
