// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { settingsPage } from '../test-support/settings-page';
import { LAST_SPORT_KEY } from './preset-editor';
import { PresetsTab } from './PresetsTab';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  Object.defineProperty(window, 'innerWidth', { value: 1024, configurable: true });
});

const MATCH_ODDS = 'MATCH_ODDS:n3';
const card = (bucket = MATCH_ODDS) => document.querySelector<HTMLElement>(`[data-shape="${bucket}"]`)!;
const chips = (bucket = MATCH_ODDS) =>
  [...card(bucket).querySelectorAll('[data-slot]')].map((chip) => chip.firstElementChild!.textContent);
const chip = (name: string) =>
  within([...card().querySelectorAll<HTMLElement>('[data-slot]')].find((c) => c.textContent!.startsWith(name))!);
const presetsOf = (page: ReturnType<typeof settingsPage>) =>
  page.storedSettings().marketPresets as { enabled?: boolean; bySport: Record<string, Record<string, unknown>> };

function openTab(stored?: unknown) {
  return settingsPage(stored, <PresetsTab />);
}

describe('the presets tab', () => {
  it('sets up football match odds, removes the draw and moves away first, one whole-map write per change', () => {
    const page = openTab({ marketPresets: { enabled: true, bySport: { tennis: { 'SPREAD:n2': { order: [2, 1] } } } } });
    const writes = vi.spyOn(page.world.storage, 'setItem');
    const setUp = screen.getByRole('button', { name: 'Match odds (3 ways): set up a preset' });
    fireEvent.click(setUp);
    expect(chips()).toEqual(['Home', 'Draw', 'Away']);
    expect(chip('Home').getByLabelText('Move left')).toHaveProperty('disabled', true);
    expect(chip('Away').getByLabelText('Move right')).toHaveProperty('disabled', true);

    fireEvent.click(chip('Draw').getByLabelText('Remove'));
    fireEvent.click(chip('Away').getByLabelText('Move left'));
    expect(chips()).toEqual(['Away', 'Home']);
    expect(writes).toHaveBeenCalledTimes(3);
    expect(presetsOf(page).bySport).toEqual({
      football: { [MATCH_ODDS]: { order: [3, 1], hidden: [2] } },
      tennis: { 'SPREAD:n2': { order: [2, 1] } },
    });

    fireEvent.click(chip('Home').getByLabelText('Remove'));
    expect(chip('Away').getByLabelText('Remove')).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: 'Add Draw' }));
    expect(chips()).toEqual(['Away', 'Draw']);
    expect(screen.getByRole('button', { name: 'Add Home' })).toBeTruthy();
  });

  it.each([['Enter'], [' ']])('the set-up card also answers %j', (key) => {
    const page = openTab();
    fireEvent.keyDown(card('OVER_UNDER:n2'), { key });
    expect(presetsOf(page).bySport.football).toEqual({ 'OVER_UNDER:n2': { order: [1, 2], hidden: [] } });
  });

  it('a stored record lists its slots first, then the others; hand-edited junk is skipped', () => {
    openTab({
      marketPresets: {
        enabled: true,
        bySport: {
          football: { [MATCH_ODDS]: { order: [2], hidden: [] }, 'SPREAD:n2': { order: ['x', 2, 2, 7], hidden: [1] } },
        },
      },
    });
    expect(chips()).toEqual(['Draw', 'Home', 'Away']);
    expect(chips('SPREAD:n2')).toEqual(['Away']);
    expect(within(card('SPREAD:n2')).getByRole('button', { name: 'Add Home' })).toBeTruthy();
  });

  it('resetting the last preset of a sport drops the sport; the tab counts the presets of each sport', () => {
    const page = openTab({
      marketPresets: { enabled: true, bySport: { football: { [MATCH_ODDS]: { order: [1, 3], hidden: [2] } } } },
    });
    const footballTab = () => document.querySelector('[data-sport="football"]')!;
    expect(footballTab().querySelector('[data-preset-count]')?.textContent).toBe('1');
    fireEvent.click(within(card()).getByRole('button', { name: 'Reset' }));
    expect(presetsOf(page).bySport).toEqual({});
    expect(footballTab().querySelector('[data-preset-count]')).toBeNull();
    expect(screen.getByRole('button', { name: 'Match odds (3 ways): set up a preset' })).toBeTruthy();
  });

  it('the switch turns every preset off and keeps the records', () => {
    const bySport = { football: { [MATCH_ODDS]: { order: [3], hidden: [1, 2] } } };
    const page = openTab({ marketPresets: { enabled: true, bySport } });
    fireEvent.click(document.querySelector('[data-setting="marketPresets.enabled"]')!);
    expect(presetsOf(page)).toEqual({ enabled: false, bySport });
  });

  it.each([
    ['golf', 'football', MATCH_ODDS, 'Home'],
    ['__proto__', 'football', MATCH_ODDS, 'Home'],
    ['tennis', 'tennis', 'MATCH_ODDS:n2', 'Player 1'],
    ['combat_sports', 'combat_sports', 'MATCH_ODDS:n2', 'Fighter 1'],
  ])('stored last sport %j opens on %s', (stored, shown, bucket, firstSlot) => {
    localStorage.setItem(LAST_SPORT_KEY, stored);
    openTab();
    expect(screen.getByRole('tab', { selected: true }).getAttribute('data-sport')).toBe(shown);
    fireEvent.click(card(bucket));
    expect(chips(bucket)[0]).toBe(firstSlot);
  });

  it('choosing a sport remembers it; below 720 pixels the sports are a drop-down', () => {
    openTab();
    fireEvent.click(document.querySelector('[data-sport="rugby"]')!);
    expect(localStorage.getItem(LAST_SPORT_KEY)).toBe('rugby');
    cleanup();

    Object.defineProperty(window, 'innerWidth', { value: 600, configurable: true });
    openTab();
    expect(screen.queryByRole('tablist', { name: 'Sports' })).toBeNull();
    fireEvent.click(document.querySelector('[data-select="preset-sport"]')!);
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Crypto'));
    expect(localStorage.getItem(LAST_SPORT_KEY)).toBe('crypto');
    expect(card('UP_DOWN:n2').textContent).toContain('Up or Down');
  });

  it('the crypto price chooser shows both formats on 0.62 and writes the view and the choice in one write', () => {
    localStorage.setItem(LAST_SPORT_KEY, 'crypto');
    const page = openTab({ global: { priceDisplayType: 'percentage' }, crypto: { priceView: 'cents' } });
    const chooser = within(screen.getByTestId('crypto-price-view'));
    const standard = chooser.getByRole('button', { name: /Standard \(Percentage\)/ });
    expect(chooser.getByRole('button', { name: /Cents/ }).getAttribute('aria-pressed')).toBe('true');
    expect(standard.textContent).toContain('62');
    const writes = vi.spyOn(page.world.storage, 'setItem');
    act(() => void fireEvent.click(standard));
    expect(writes).toHaveBeenCalledTimes(1);
    expect(page.storedSettings().crypto).toMatchObject({ priceView: 'standard', priceViewChosen: true });
    expect(standard.getAttribute('aria-pressed')).toBe('true');
  });
});
