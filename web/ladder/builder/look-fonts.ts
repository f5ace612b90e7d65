// Each look brings its own face, and the designer remembers the face a trader
// picked for a look so that switching looks and back gives them theirs again.
import type { SettingsChange } from '../../settings/store';

export interface LookEntry {
  id: string;
  labelKey: string;
  label: string;
  ownFont: string;
}

/** The looks in the order their cards show. */
export const LOOK_CATALOGUE: readonly LookEntry[] = Object.freeze([
  { id: 'bright-legacy', labelKey: 'settings.brightLegacyOption', label: 'Bright Legacy', ownFont: 'system' },
  { id: 'dark-legacy', labelKey: 'settings.darkLegacyOption', label: 'Dark Legacy', ownFont: 'system' },
  { id: 'dark-trading', labelKey: 'settings.darkTradingOption', label: 'Dark Trading', ownFont: 'system' },
  { id: 'web-trading', labelKey: 'settings.webTradingOption', label: 'Web Trading', ownFont: 'ibm-plex-mono' },
  { id: 'dark-beach', labelKey: 'settings.darkBeachOption', label: 'Dark Beach', ownFont: 'rubik' },
  { id: 'dark-v2', labelKey: 'settings.darkV2Option', label: 'Dark V2', ownFont: 'geist' },
]);
const FALLBACK_LOOK = 'dark-trading';

const objectOf = (value: unknown): Record<string, unknown> =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

export const lookEntry = (id: unknown): LookEntry =>
  LOOK_CATALOGUE.find((l) => l.id === id) ?? (LOOK_CATALOGUE.find((l) => l.id === FALLBACK_LOOK) as LookEntry);

/** The current look, read from `marketGlobal.ladderLook`. */
export const currentLook = (marketGlobal: unknown): LookEntry => lookEntry(objectOf(marketGlobal).ladderLook);

/** The face the trader picked for a look, none when they kept its own. */
export function rememberedFont(marketGlobal: unknown, look: string): string | undefined {
  const font = objectOf(objectOf(marketGlobal).ladderFontByLook)[look];
  return typeof font === 'string' && font !== '' ? font : undefined;
}

/** Changing look in one update: the face in use is kept for the look left, and the new look brings its face. */
export function chooseLookChanges(marketGlobal: unknown, next: string): SettingsChange[] {
  const mg = objectOf(marketGlobal);
  const look = currentLook(mg);
  const target = lookEntry(next);
  const byLook = { ...objectOf(mg.ladderFontByLook) };
  const font = mg.ladderFont;
  if (
    rememberedFont(mg, look.id) === undefined &&
    typeof font === 'string' &&
    font !== '' &&
    font !== 'system' &&
    font !== look.ownFont
  )
    byLook[look.id] = font;
  return [
    { path: 'marketGlobal.ladderFontByLook', value: byLook },
    { path: 'marketGlobal.ladderLook', value: target.id },
    {
      path: 'marketGlobal.ladderFont',
      value: rememberedFont({ ladderFontByLook: byLook }, target.id) ?? target.ownFont,
    },
  ];
}

/** Picking a face: it is the ladder's and the current look's, forgotten when it is the look's own anyway. */
export function chooseFontChanges(marketGlobal: unknown, font: string): SettingsChange[] {
  const look = currentLook(marketGlobal);
  return [
    { path: 'marketGlobal.ladderFont', value: font },
    { path: `marketGlobal.ladderFontByLook.${look.id}`, value: font === look.ownFont ? '' : font },
  ];
}

/** Back to the face the current look comes with. */
export function useLooksFontChanges(marketGlobal: unknown): SettingsChange[] {
  const look = currentLook(marketGlobal);
  return [
    { path: 'marketGlobal.ladderFont', value: look.ownFont },
    { path: `marketGlobal.ladderFontByLook.${look.id}`, value: '' },
  ];
}
