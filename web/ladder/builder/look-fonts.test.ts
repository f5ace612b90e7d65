import { describe, expect, it } from 'vitest';

import { applySettingsChanges, getAtPath, type SettingsChange } from '../../settings/store';
import { DEFAULT_SETTINGS } from '../../settings/defaults';
import { chooseFontChanges, chooseLookChanges, useLooksFontChanges } from './look-fonts';

const EXISTING_INSTALL = { hadStoredSettingsAtStart: true };

/** Settings after some writes, each step made against the result of the one before. */
function after(steps: ((mg: unknown) => readonly SettingsChange[])[], start: Record<string, unknown>) {
  const first = Object.entries(start).map(([key, value]) => ({ path: `marketGlobal.${key}`, value }));
  let state: unknown = applySettingsChanges(DEFAULT_SETTINGS, first, EXISTING_INSTALL);
  for (const step of steps)
    state = applySettingsChanges(state, step(getAtPath(state, 'marketGlobal')), EXISTING_INSTALL);
  return (path: string) => getAtPath(state, `marketGlobal.${path}`);
}

describe('looks and their fonts', () => {
  it('leaving dark-v2 with inter keeps inter for it; web-trading brings its own; coming back brings inter', () => {
    const start = { ladderLook: 'dark-v2', ladderFont: 'inter', ladderFontByLook: {} };
    const away = after([(mg) => chooseLookChanges(mg, 'web-trading')], start);
    expect(away('ladderFont')).toBe('ibm-plex-mono');
    expect(away('ladderFontByLook.dark-v2')).toBe('inter');
    const back = after([(mg) => chooseLookChanges(mg, 'web-trading'), (mg) => chooseLookChanges(mg, 'dark-v2')], start);
    expect(back('ladderLook')).toBe('dark-v2');
    expect(back('ladderFont')).toBe('inter');
  });

  it.each([
    { name: 'the look’s own face', font: 'geist' },
    { name: 'the system face', font: 'system' },
  ])('leaving a look on $name remembers nothing for it', ({ font }) => {
    const read = after([(mg) => chooseLookChanges(mg, 'dark-beach')], { ladderLook: 'dark-v2', ladderFont: font });
    expect(read('ladderFontByLook.dark-v2') ?? '').toBe('');
    expect(read('ladderFont')).toBe('rubik');
  });

  it('a face picked is the look’s; its own face, or “Use the look’s font”, forgets it', () => {
    const picked = after([(mg) => chooseFontChanges(mg, 'inter')], { ladderLook: 'dark-v2' });
    expect([picked('ladderFont'), picked('ladderFontByLook.dark-v2')]).toEqual(['inter', 'inter']);
    const own = after([(mg) => chooseFontChanges(mg, 'inter'), (mg) => chooseFontChanges(mg, 'geist')], {
      ladderLook: 'dark-v2',
    });
    expect([own('ladderFont'), own('ladderFontByLook.dark-v2') ?? '']).toEqual(['geist', '']);
    const reset = after([(mg) => chooseFontChanges(mg, 'inter'), useLooksFontChanges], { ladderLook: 'dark-v2' });
    expect([reset('ladderFont'), reset('ladderFontByLook.dark-v2') ?? '']).toEqual(['geist', '']);
  });
});
