// Ladder fonts: the faces the picker offers, the per-column font, size, width
// and bold settings read into what the painters take, and the two checks the
// picker needs at run time (loading the shipped faces, finding installed ones).

import { LADDER_FONT_IDS, normaliseFontId } from '../settings/defaults';

export { normaliseFontId };

export type LadderFontId = (typeof LADDER_FONT_IDS)[number];

export interface LadderFont {
  id: LadderFontId;
  label: string;
  stack: string;
  fixedWidth: boolean;
  /**
   * Delivered with the interface as WOFF2 in weights 400 and 700
   * (web/assets/fonts). The others are offered when the machine has them.
   */
  shipped: boolean;
  note: string | null;
}

type FontRow = [label: string, stack: string, fixedWidth: boolean, shipped: boolean, note: string | null];

const FONT_ROWS: Readonly<Record<LadderFontId, FontRow>> = {
  system: ['System', 'system-ui, sans-serif', false, false, 'What the ladder has always used.'],
  'geist-mono': [
    'Geist Mono',
    "'Geist Mono', ui-monospace, monospace",
    true,
    false,
    'Even strokes, narrow digits — a lot of book in a little width.',
  ],
  'jetbrains-mono': [
    'JetBrains Mono',
    "'JetBrains Mono', ui-monospace, monospace",
    true,
    true,
    'Tall digits, wide apertures — built to be read in columns.',
  ],
  'ibm-plex-mono': ['IBM Plex Mono', "'IBM Plex Mono', ui-monospace, monospace", true, false, null],
  'fira-mono': [
    'Fira Mono',
    "'Fira Mono', ui-monospace, monospace",
    true,
    false,
    'Open counters, rounded terminals — the softest of the fixed-width faces.',
  ],
  'roboto-mono': ['Roboto Mono', "'Roboto Mono', ui-monospace, monospace", true, false, null],
  inter: ['Inter', 'Inter, system-ui, sans-serif', false, true, 'Proportional, but its figures are tabular.'],
  geist: ['Geist', 'Geist, system-ui, sans-serif', false, false, 'The face the rest of the app is set in.'],
  rubik: [
    'Rubik',
    'Rubik, system-ui, sans-serif',
    false,
    false,
    'Geometric, with softened corners. Warmer than the grotesks above it.',
  ],
  tahoma: [
    'Tahoma',
    'Tahoma, Verdana, sans-serif',
    false,
    false,
    'The familiar trading-screen face. Legible small, and on every Windows machine.',
  ],
  segoe: ['Segoe UI', "'Segoe UI', system-ui, sans-serif", false, false, "Windows' own interface face."],
  verdana: ['Verdana', 'Verdana, Geneva, sans-serif', false, false, 'Wide, open digits. Costs horizontal room.'],
  arial: ['Arial', 'Arial, Helvetica, sans-serif', false, false, null],
  trebuchet: ['Trebuchet MS', "'Trebuchet MS', sans-serif", false, false, null],
  calibri: ['Calibri', 'Calibri, Candara, sans-serif', false, false, 'Narrow — fits more in a tight column.'],
  consolas: [
    'Consolas',
    "Consolas, 'Courier New', monospace",
    true,
    false,
    'Ships with Windows, and what the system picks for fixed-width anyway.',
  ],
};

/** The picker's faces, in its order. */
export const LADDER_FONTS: readonly Readonly<LadderFont>[] = Object.freeze(
  LADDER_FONT_IDS.map((id) => {
    const [label, stack, fixedWidth, shipped, note] = FONT_ROWS[id];
    return Object.freeze({ id, label, stack, fixedWidth, shipped, note });
  }),
);

const FONTS_BY_ID: ReadonlyMap<string, Readonly<LadderFont>> = new Map(LADDER_FONTS.map((font) => [font.id, font]));

export const SYSTEM_FONT_STACK = 'system-ui, sans-serif';

export const fontById = (id: unknown): Readonly<LadderFont> | undefined => FONTS_BY_ID.get(normaliseFontId(id));

/** The picker's tooltip of a face. */
export function fontTooltip(font: Readonly<LadderFont>): string {
  const text = font.note ?? font.label;
  return font.fixedWidth ? `${text} Fixed-width digits.` : text;
}

export function fontStack(id: unknown): string {
  return fontById(id)?.stack ?? SYSTEM_FONT_STACK;
}

// ---- per-column settings -------------------------------------------------

/** Settings and stored layouts name the depth columns by trade direction. */
export function columnKeyOf(key: string): string {
  return key === 'sell' ? 'lay' : key === 'buy' ? 'back' : key;
}

const entriesOf = (value: unknown): [string, unknown][] =>
  value && typeof value === 'object' && !Array.isArray(value) ? Object.entries(value as Record<string, unknown>) : [];

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const positiveFinite = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0;

export interface ColumnFont {
  family?: string;
  size?: number;
}

export const MIN_COLUMN_FONT_PX = 7;
export const MAX_COLUMN_FONT_PX = 28;

/** Per column a family (from a valid font id) and a size in [7, 28]; none when nothing valid is given. */
export function columnFontOverrides(fonts: unknown, sizes: unknown): Record<string, ColumnFont> | undefined {
  const out: Record<string, ColumnFont> = {};
  for (const [key, id] of entriesOf(fonts)) {
    const font = fontById(id);
    if (font) (out[columnKeyOf(key)] ??= {}).family = font.stack;
  }
  for (const [key, size] of entriesOf(sizes)) {
    if (positiveFinite(size))
      (out[columnKeyOf(key)] ??= {}).size = clamp(Math.round(size), MIN_COLUMN_FONT_PX, MAX_COLUMN_FONT_PX);
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

/** Width multipliers in [0.4, 3]; none when every kept one is 1 (equal columns). */
export function columnWidthWeights(widths: unknown): Record<string, number> | undefined {
  const out: Record<string, number> = {};
  let uneven = false;
  for (const [key, width] of entriesOf(widths)) {
    if (!positiveFinite(width)) continue;
    const weight = clamp(width, 0.4, 3);
    out[columnKeyOf(key)] = weight;
    if (weight !== 1) uneven = true;
  }
  return uneven ? out : undefined;
}

export function columnBoldFlags(bold: unknown): Record<string, boolean> | undefined {
  const out: Record<string, boolean> = {};
  for (const [key, flag] of entriesOf(bold)) if (typeof flag === 'boolean') out[columnKeyOf(key)] = flag;
  return Object.keys(out).length > 0 ? out : undefined;
}

/** Pills sit in the traded column only when it is asked for and shown. */
export function pillColumnOf(
  restingOrderColumn: unknown,
  activeColumns: readonly string[] | null | undefined,
): 'traded' | 'center' {
  return restingOrderColumn === 'traded' && (activeColumns ?? []).includes('traded') ? 'traded' : 'center';
}

export function flashOpacityOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? clamp(value, 0.1, 1) : 1;
}

// ---- loading and detection ----------------------------------------------

export interface FontLoader {
  load(font: string): Promise<unknown>;
}

const documentFonts = (): FontLoader | undefined =>
  typeof document !== 'undefined' && 'fonts' in document ? (document.fonts as unknown as FontLoader) : undefined;

/** Asks for both weights of each shipped face among the ids; a failed load leaves the fallback stack in place. */
export async function loadShippedFonts(
  ids: Iterable<unknown>,
  fonts: FontLoader | undefined = documentFonts(),
): Promise<void> {
  if (!fonts) return;
  const families = new Set<string>();
  for (const id of ids) {
    const font = fontById(id);
    if (font?.shipped) families.add(font.label);
  }
  const loads: Promise<unknown>[] = [];
  for (const family of families) {
    for (const weight of ['400', '700']) {
      let load: Promise<unknown>;
      try {
        load = fonts.load(`${weight} 16px "${family}"`);
      } catch (error) {
        load = Promise.reject(error);
      }
      loads.push(load);
    }
  }
  await Promise.allSettled(loads);
}

/** Width of a text in a CSS font. */
export type MeasureText = (font: string, text: string) => number;

export const FONT_SAMPLE_TEXT = '0123456789 MW@';

function canvasMeasure(): MeasureText | undefined {
  if (typeof document === 'undefined') return undefined;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = document.createElement('canvas').getContext('2d');
  } catch {
    context = null;
  }
  if (!context) return undefined;
  const ctx = context;
  return (font, text) => {
    ctx.font = font;
    return ctx.measureText(text).width;
  };
}

/**
 * The faces to offer: "system" and the shipped ones always, the rest when the
 * machine has them. A face is missing when its sample text changes width with
 * the generic family behind it, since then the generic family is what showed.
 */
export function availableFonts(measure: MeasureText | undefined = canvasMeasure()): LadderFontId[] {
  return LADDER_FONTS.filter((font) => {
    if (font.id === 'system' || font.shipped || !measure) return true;
    const family = font.stack.split(',')[0]?.trim() ?? '';
    const mono = measure(`72px ${family}, monospace`, FONT_SAMPLE_TEXT);
    const sans = measure(`72px ${family}, sans-serif`, FONT_SAMPLE_TEXT);
    return mono === sans;
  }).map((font) => font.id);
}
