// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { JsonObject } from './defaults';
import { createUserSettingsProvider, useUserSettings, type UserSettingsValue } from './UserSettingsProvider';
import { readHadStoredSettings } from './start-state';
import { getAtPath } from './store';
import {
  createMemoryStorage,
  createSharedWorld,
  fakeUseStoredState,
  type SharedWorld,
} from './test-support/synced-state-fake';

function openWindow(world: SharedWorld, label: string, hadStoredSettingsAtStart = true) {
  const root = document.createElement('div');
  const Provider = createUserSettingsProvider(fakeUseStoredState(world, label), {
    hadStoredSettingsAtStart,
    rootElement: () => root,
  });
  const seen: { current: UserSettingsValue | null } = { current: null };
  function Probe() {
    seen.current = useUserSettings();
    return null;
  }
  const view = render(
    <Provider>
      <Probe />
    </Provider>,
  );
  return {
    root,
    view,
    get ctx() {
      if (!seen.current) throw new Error('not rendered');
      return seen.current;
    },
    read: (path: string) => getAtPath(seen.current?.settings, path),
  };
}

const stored = (world: SharedWorld) => JSON.parse(world.storage.getItem('settings') ?? 'null') as JsonObject;

describe('UserSettingsProvider', () => {
  it('throws outside a provider', () => {
    function Orphan() {
      useUserSettings();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Orphan />)).toThrow('useUserSettings must be used within a UserSettingsProvider');
  });

  it.each([
    ['missing', undefined],
    ['invalid JSON', '{not json'],
  ])('starts from the defaults when storage is %s and writes a complete object back', (_case, text) => {
    const world = createSharedWorld();
    if (text !== undefined) world.storage.setItem('settings', text);
    const w = openWindow(world, 'main', text !== undefined);
    const saved = stored(world);
    expect(getAtPath(saved, 'marketGlobal.ladderLook')).toBe('dark-v2');
    expect(getAtPath(saved, 'marketGlobal.darkV2Seeded')).toBe(true);
    expect(w.read('global.priceDisplayType')).toBe('impliedOdds');
    // The completion converges: opening another window writes nothing more.
    const setItem = vi.spyOn(world.storage, 'setItem');
    openWindow(world, 'other');
    expect(setItem).not.toHaveBeenCalled();
  });

  it('applies renames, value mapping, toggles and shared records in one write', () => {
    const world = createSharedWorld();
    const w = openWindow(world, 'main');
    const setItem = vi.spyOn(world.storage, 'setItem');
    let announcements = 0;
    world.listen(() => announcements++);
    act(() =>
      w.ctx.updateMultipleSettings([
        { path: 'global.oddsDisplayType', value: 'decimal' },
        { path: 'marketGlobal.horizontalReverseBackAndLay', value: true },
        { path: 'shortcuts.cancelLayUnmatchedBets.key', value: 'k' },
        { path: 'global.hideBalance', toggle: true, value: 'ignored' },
        { path: 'marketGlobal.ladderRefreshMs', value: 100 },
        { path: 'global.__proto__.polluted', value: true },
        { path: 'newSection.deep.flag', value: 1 },
      ]),
    );
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(announcements).toBe(1);
    const s = w.ctx.storedSettings;
    expect(getAtPath(s, 'global.priceDisplayType')).toBe('impliedOdds');
    expect(getAtPath(s, 'global.oddsDisplayType')).toBe('decimal');
    expect(getAtPath(s, 'marketGlobal.horizontalReverseBuyAndSell')).toBe(true);
    expect(getAtPath(s, 'shortcuts.cancelSellUnmatchedBets')).toEqual({ on: true, key: 'k' });
    expect(getAtPath(s, 'shortcuts.cancelLayUnmatchedBets')).toEqual({ on: true, key: 'k' });
    expect(getAtPath(s, 'global.hideBalance')).toBe(true);
    expect(getAtPath(s, 'marketGlobal.ladderRefreshMs')).toBe(33);
    expect(getAtPath(s, 'newSection.deep.flag')).toBe(1);
    expect(({} as JsonObject).polluted).toBeUndefined();
  });

  it('shares writes across windows without the receiver writing, and flips the dark class', () => {
    const world = createSharedWorld();
    const a = openWindow(world, 'main');
    const b = openWindow(world, 'market:::1');
    expect(b.root.classList.contains('dark')).toBe(true);
    const setItem = vi.spyOn(world.storage, 'setItem');

    act(() => a.ctx.updateSettings('global.darkMode', null, true));
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(b.read('global.darkMode')).toBe(false);
    expect(a.root.classList.contains('dark')).toBe(false);
    expect(b.root.classList.contains('dark')).toBe(false);

    // Writes in turn from both windows lose nothing.
    act(() => b.ctx.updateSettings('marketGlobal.ladderRowHeight', 24));
    act(() => a.ctx.updateSettings('global.language', 'pt'));
    act(() => b.ctx.updateSettings('shortcuts.cancelBackUnmatchedBets.key', 'q'));
    for (const w of [a, b]) {
      expect(w.read('marketGlobal.ladderRowHeight')).toBe(24);
      expect(w.read('global.language')).toBe('pt');
      expect(w.read('shortcuts.cancelBuyUnmatchedBets.key')).toBe('q');
      expect(w.read('global.darkMode')).toBe(false);
    }
    expect(setItem).toHaveBeenCalledTimes(4);
    expect(getAtPath(stored(world), 'global.language')).toBe('pt');
  });

  it('keeps changing state and announcing when storage is full', () => {
    const storage = createMemoryStorage();
    const world = createSharedWorld(storage);
    const a = openWindow(world, 'main');
    const b = openWindow(world, 'other');
    const before = storage.getItem('settings');
    storage.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    act(() => a.ctx.updateSettings('global.language', 'es'));
    act(() => a.ctx.updateSettings('global.hideIdentity', true));
    expect(a.read('global.language')).toBe('es');
    expect(b.read('global.language')).toBe('es');
    expect(b.read('global.hideIdentity')).toBe(true);
    expect(storage.getItem('settings')).toBe(before);
  });
});

describe('readHadStoredSettings', () => {
  it.each([
    ['an entry', () => ({ getItem: () => '{}' }), true],
    ['no entry', () => ({ getItem: () => null }), false],
    ['no storage', () => undefined, true],
    [
      'a throwing storage',
      () => ({
        getItem: () => {
          throw new Error('denied');
        },
      }),
      true,
    ],
  ])('%s gives %s', (_case, storage, expected) => {
    expect(readHadStoredSettings(storage)).toBe(expected);
  });
});
