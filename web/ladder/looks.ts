// The ladder's appearance as data: the looks and their palettes, the user's
// colour overrides per look, and the colours of order pills. The look ids,
// flags and skin key groups belong to the settings tables; this module builds
// themes from them.

import {
  DEFAULT_LADDER_LOOK,
  isKnownLook,
  isSkinColour,
  LADDER_LOOKS,
  lookFlags,
  lookFromFlags,
  resolveLookAlias,
  SKIN_KEY_GROUPS,
  SKIN_KEYS,
  type LookFlags,
} from '../settings/defaults';

export { DEFAULT_LADDER_LOOK, LADDER_LOOKS, lookFlags, lookFromFlags, resolveLookAlias, SKIN_KEY_GROUPS };
export type { LookFlags };

export type LadderLook = 'dark-v2' | 'dark-trading' | 'web-trading' | 'dark-beach' | 'dark-legacy' | 'bright-legacy';
export type ColourMode = 'web' | 'modern' | 'legacy';
export type PillSide = 'back' | 'lay';

export interface LadderTheme {
  bg: string;
  headerBg: string;
  cellBorder: string;
  text: string;
  cellText: string;
  layCell: string;
  layEmpty: string;
  layBase?: string;
  layBar: string;
  layCellText: string;
  backCell: string;
  backEmpty: string;
  backBase?: string;
  backBar: string;
  backCellText: string;
  layWom: string;
  backWom: string;
  centerBg: string;
  centerText: string;
  lastTradedBg: string;
  lastTradedText: string;
  pnlPos: string;
  pnlNeg: string;
  tradedBar: string;
  histNeutral: string;
  hoverOutline: string;
  tradedFlash: string;
  tradedFlashText: string;
  closedBg: string;
  closedText: string;
  pillBack: string;
  pillLay: string;
  emptyIsAlpha: boolean;
  depthBars?: true;
}

export type ThemeColourKey = Exclude<keyof LadderTheme, 'emptyIsAlpha' | 'depthBars'>;

const PALETTE_LOOKS: readonly LadderLook[] = [
  'dark-v2',
  'dark-trading',
  'web-trading',
  'dark-beach',
  'dark-legacy',
  'bright-legacy',
];

// Cells that say "common" take the shared value below; "border" is the legacy
// border rule; null leaves the key out of that look's theme.
const C = 'common';
const B = 'border';
type Cell = string | null;

// prettier-ignore
const PALETTE_ROWS: Readonly<Record<string, readonly Cell[]>> = {
  //              dark-v2     dark-trading web-trading  dark-beach    dark-legacy  bright-legacy
  bg:             ['#0E0E0E', '#0E0E0E', '#0A0A0C', '#0B0D11', '#1C1917', '#FAFAF9'],
  headerBg:       ['#0E0E0E', '#0E0E0E', '#0A0A0C', '#111419', '#1C1917', '#E7E5E4'],
  cellBorder:     ['#383838', '#383838', '#26262A', '#2C3138', B, B],
  text:           ['#FFFFFF', '#FFFFFF', '#FFFFFF', '#EAF0F5', '#F5F5F4', '#292524'],
  cellText:       ['#FFFFFF', '#FFFFFF', '#FFFFFF', '#EAF0F5', '#292524', '#292524'],
  layCell:        ['#681A1A', '#681A1A', '#2C1517', '#F896F08C', '#FCA5A5', '#FCA5A5'],
  layEmpty:       ['#3B1616', '#3B1616', '#110C0E', '#F896F042', '#FCA5A5', '#FCA5A5'],
  layBase:        ['#3B1616', '#3B1616', null, '#F896F018', '#4A2626', '#FBDCDB'],
  layBar:         ['#943030', '#943030', '#612628', '#F896F063', '#F87171', '#FCA5A5'],
  layCellText:    ['#FFFFFF', '#FFFFFF', '#FF5A5A', '#EAF0F5', '#FFFFFF', '#292524'],
  backCell:       ['#133F59', '#203B68', '#0B2A1F', '#33C0F090', '#93C5FD', '#93C5FD'],
  backEmpty:      ['#0F2836', '#16253B', '#0A1110', '#33C0F04A', '#93C5FD', '#93C5FD'],
  backBase:       ['#0F2836', '#16253B', null, '#33C0F01C', '#24344E', '#D6E7FA'],
  backBar:        ['#1C5A80', '#2E5594', '#0D5C3D', '#33C0F06B', '#60A5FA', '#93C5FD'],
  backCellText:   ['#FFFFFF', '#FFFFFF', '#14F195', '#EAF0F5', '#FFFFFF', '#292524'],
  layWom:         ['#681A1A', '#681A1A', '#612628', '#F896F0', '#F87171', '#F87171'],
  backWom:        ['#133F59', '#203B68', '#0D5C3D', '#33C0F0', '#60A5FA', '#60A5FA'],
  centerBg:       ['#141414', '#141414', '#0A0A0C', '#161A20', '#44403C', '#D6D3D1'],
  centerText:     ['#FFFFFF', '#FFFFFF', '#FFFFFF', '#EAF0F5', '#F5F5F4', '#1C1917'],
  lastTradedBg:   ['#FFFFFF', '#FFFFFF', '#FFFFFF', '#E5DDD6', '#F5F5F4', '#000000'],
  lastTradedText: ['#000000', '#000000', '#000000', '#0B0D11', '#1C1917', '#FFFFFF'],
  pnlPos:         [C, C, '#14F195', '#57E955', '#18AA4E', '#16A34A'],
  pnlNeg:         [C, C, '#FF5A5A', '#FB6C46', C, C],
  tradedBar:      [C, C, '#3F3F46', '#9BF88B48', '#3F3F46', '#D6D3D1'],
  histNeutral:    [C, C, C, '#27313C', '#A8A29E', '#78716C'],
  hoverOutline:   [C, C, C, '#6ECFC2', C, C],
};

const EMPTY_IS_ALPHA: readonly boolean[] = [false, false, false, false, true, true];

const COMMON: Readonly<Record<string, string>> = Object.freeze({
  histNeutral: '#A8A29E',
  pnlPos: '#22C55E',
  pnlNeg: '#F87171',
  tradedBar: '#3F3F46',
  hoverOutline: '#FBBF24',
  closedBg: '#F87171',
  closedText: '#FFFFFF',
  tradedFlash: '#facc15',
  tradedFlashText: '#292524',
});

export const BRIGHT_LEGACY_BORDER = 'rgba(220,220,220,0.6)';
export const LEGACY_BORDER = 'rgba(120,113,108,0.6)';

/** The look an options record names, after aliases; else the one its flags imply. */
export function lookOfOptions(options: LadderThemeOptions | null | undefined): LadderLook {
  const look = resolveLookAlias(options?.look);
  if (isKnownLook(look)) return look as LadderLook;
  return lookFromFlags(options) as LadderLook;
}

export interface LadderThemeOptions extends Partial<LookFlags> {
  look?: unknown;
  /** "Back is red, Lay is blue": the two sides trade colours. */
  invertedColors?: boolean;
  /** "Brighter cell borders", for the two legacy looks. */
  brighterBorders?: boolean;
}

function paletteOf(look: LadderLook, brighterBorders: boolean): LadderTheme {
  const column = PALETTE_LOOKS.indexOf(look);
  const theme: Record<string, unknown> = { ...COMMON };
  for (const [key, cells] of Object.entries(PALETTE_ROWS)) {
    const cell = cells[column];
    if (cell === null || cell === undefined) continue;
    if (cell === B) theme[key] = brighterBorders ? BRIGHT_LEGACY_BORDER : LEGACY_BORDER;
    else if (cell !== C) theme[key] = cell;
  }
  theme.emptyIsAlpha = EMPTY_IS_ALPHA[column] ?? false;
  const flags = lookFlags(look);
  const pills = RESTING_AND_MATCHED[flags.web ? 'web' : flags.modern ? 'modern' : 'legacy'];
  theme.pillBack = pills.restingBack;
  theme.pillLay = pills.restingLay;
  if (look === 'web-trading') theme.depthBars = true;
  return theme as unknown as LadderTheme;
}

const SWAPPED_PARTS = ['Cell', 'Empty', 'Base', 'Bar', 'CellText', 'Wom'] as const;

function swapSides(theme: LadderTheme): LadderTheme {
  const out: Record<string, unknown> = { ...theme };
  const source = theme as unknown as Record<string, unknown>;
  for (const part of SWAPPED_PARTS) {
    const lay = source[`lay${part}`];
    const back = source[`back${part}`];
    if (back === undefined) delete out[`lay${part}`];
    else out[`lay${part}`] = back;
    if (lay === undefined) delete out[`back${part}`];
    else out[`back${part}`] = lay;
  }
  return out as unknown as LadderTheme;
}

export type LadderSkins = Readonly<Record<string, unknown>> | null | undefined;

/** The palette of the options' look, with sides swapped on request, then the user's colours for that look. */
export function ladderTheme(options: LadderThemeOptions | null | undefined, skins?: LadderSkins): LadderTheme {
  const look = lookOfOptions(options);
  let theme = paletteOf(look, options?.brighterBorders === true);
  if (options?.invertedColors === true) theme = swapSides(theme);
  const skin = skins && typeof skins === 'object' ? skins[look] : undefined;
  if (!skin || typeof skin !== 'object') return theme;
  const out = theme as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(skin as Record<string, unknown>)) {
    if (SKIN_KEYS.has(key) && isSkinColour(value) && out[key] !== value) out[key] = value;
  }
  return theme;
}

/** The theme keys one side's cells use, for the designer's side panel. */
export function skinKeysForSide(
  side: PillSide,
  theme: Pick<LadderTheme, 'depthBars'>,
  shadeByDepth: boolean,
): string[] {
  const parts = theme.depthBars
    ? ['Cell', 'Empty', 'Bar', 'CellText']
    : shadeByDepth
      ? ['Base', 'Bar', 'CellText']
      : ['Cell', 'Empty'];
  return parts.map((part) => `${side}${part}`);
}

// ---- order pills --------------------------------------------------------

interface PillColours {
  restingBack: string;
  restingLay: string;
  restingText: string;
  matchedBack: string;
  matchedLay: string;
  matchedText: string;
}

const pillRow = (...c: [string, string, string, string, string, string]): PillColours =>
  Object.freeze({
    restingBack: c[0],
    restingLay: c[1],
    restingText: c[2],
    matchedBack: c[3],
    matchedLay: c[4],
    matchedText: c[5],
  });

const RESTING_AND_MATCHED: Readonly<Record<ColourMode, PillColours>> = Object.freeze({
  web: pillRow('#11A065', '#BF2E2E', '#F5F5F4', '#0D4F35', '#8C1111', '#F5F5F4'),
  modern: pillRow('#2E6FBF', '#BF2E2E', '#F5F5F4', '#203B67', '#8C1111', '#F5F5F4'),
  legacy: pillRow('#60A5FA', '#F87171', '#292524', '#1E40AF', '#991B1B', '#F5F5F4'),
});

const modeOf = (mode: unknown): ColourMode =>
  mode === 'web' || mode === 'legacy' || mode === 'modern' ? mode : 'modern';

/** The pill colour mode the market settings ask for. */
export function ladderColourMode(marketGlobal: unknown): ColourMode {
  const g = marketGlobal && typeof marketGlobal === 'object' ? (marketGlobal as Record<string, unknown>) : {};
  if (g.webLadderColors === true) return 'web';
  return g.modernLadderColors === false ? 'legacy' : 'modern';
}

export interface PillKind {
  side: PillSide;
  matched?: boolean;
}

/** Fill of a resting or matched order pill of a side. */
export function orderPillClass(mode: unknown, { side, matched = false }: PillKind): string {
  const row = RESTING_AND_MATCHED[modeOf(mode)];
  if (matched) return side === 'lay' ? row.matchedLay : row.matchedBack;
  return side === 'lay' ? row.restingLay : row.restingBack;
}

/** Text colour on a resting or matched order pill. */
export function orderPillInk(mode: unknown, { matched = false }: { matched?: boolean } = {}): string {
  const row = RESTING_AND_MATCHED[modeOf(mode)];
  return matched ? row.matchedText : row.restingText;
}

const CLOSE_PILL = '#E3A008';
const LIGHT_VARIANTS: Readonly<Record<string, string>> = Object.freeze({
  '#11A065': '#4FC796',
  '#2E6FBF': '#78A9E6',
  '#60A5FA': '#93C0FB',
  '#BF2E2E': '#E08282',
  '#F87171': '#FAA0A0',
  '#E3A008': '#E8BE58',
});
const PILL_INK = '#F2F4F7';

/** "#RRGGBB" at an alpha, as rgba(). */
export function hexToRgba(hex: string, alpha: number): string {
  const n = Number.parseInt(hex.slice(1, 7), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}

export interface OrderPillPalette {
  bar: string;
  barOpacity: number;
  tint: string;
  oddsBorder: string;
  oddsText: string;
  amountText: string;
  metaText: string;
}

/** Colours of the newer order pills: a side bar, a tint of it and lighter odds text. */
export function orderPillPalette(
  mode: unknown,
  { side, matched = false }: { side: PillSide | 'close'; matched?: boolean },
): OrderPillPalette {
  const row = RESTING_AND_MATCHED[modeOf(mode)];
  const bar = side === 'close' ? CLOSE_PILL : side === 'lay' ? row.restingLay : row.restingBack;
  return {
    bar,
    barOpacity: matched ? 1 : 0.55,
    tint: hexToRgba(bar, matched ? 0.1 : 0.16),
    oddsBorder: hexToRgba(bar, 0.5),
    oddsText: LIGHT_VARIANTS[bar] ?? PILL_INK,
    amountText: PILL_INK,
    metaText: PILL_INK,
  };
}
