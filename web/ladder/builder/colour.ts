// Colours as the designer's fields read and write them: what a trader types,
// what a theme holds, and the hue/saturation/value form the picker moves in.

/** A typed colour in stored form ("#" and 6 or 8 upper-case digits), or undefined when it is not one. */
export function parseColourInput(text: string): string | undefined {
  const digits = text.trim().replace(/^#/, '');
  if (!/^[0-9a-fA-F]+$/.test(digits)) return undefined;
  let hex: string;
  if (digits.length === 3) hex = [...digits].map((d) => d + d).join('');
  else if (digits.length === 6 || digits.length === 8) hex = digits;
  else return undefined;
  hex = hex.toUpperCase();
  if (hex.length === 8 && hex.endsWith('FF')) hex = hex.slice(0, 6);
  return `#${hex}`;
}

const byte = (n: number) =>
  Math.max(0, Math.min(255, Math.round(n)))
    .toString(16)
    .padStart(2, '0')
    .toUpperCase();

/**
 * A theme colour as the field shows it: hex in upper case, rgb()/rgba() as six
 * digits (the field edits the colour; its alpha stays in the theme), anything
 * else as black.
 */
export function displayColour(value: unknown): string {
  if (typeof value !== 'string') return '#000000';
  const hex = parseColourInput(value);
  if (hex && value.trim().startsWith('#')) return hex;
  const rgb = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*[\d.]+%?\s*)?\)$/i.exec(value.trim());
  if (!rgb) return '#000000';
  return `#${byte(Number(rgb[1]))}${byte(Number(rgb[2]))}${byte(Number(rgb[3]))}`;
}

export interface Hsva {
  /** 0..360 */
  h: number;
  /** 0..100 */
  s: number;
  /** 0..100 */
  v: number;
  /** 0..1 */
  a: number;
}

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

function rgbaOf(hex: string): Rgba {
  const d = hex.replace(/^#/, '');
  const at = (i: number) => parseInt(d.slice(i, i + 2), 16);
  return { r: at(0), g: at(2), b: at(4), a: d.length === 8 ? at(6) / 255 : 1 };
}

/**
 * The picker's form of a stored colour. Black, white and greys carry no hue,
 * so the hue (and, at value 0, the saturation) the picker last had is kept:
 * dragging the square into a corner and back does not jump to red.
 */
export function hsvaOfColour(hex: string, previous?: Hsva): Hsva {
  const { r, g, b, a } = rgbaOf(hex);
  const max = Math.max(r, g, b);
  const delta = max - Math.min(r, g, b);
  let h = 0;
  if (delta > 0) {
    if (max === r) h = ((g - b) / delta) % 6;
    else if (max === g) h = (b - r) / delta + 2;
    else h = (r - g) / delta + 4;
    h = (h * 60 + 360) % 360;
  }
  const v = (max / 255) * 100;
  let s = max === 0 ? 0 : (delta / max) * 100;
  if (previous && (s === 0 || v === 0)) {
    h = previous.h;
    if (v === 0) s = previous.s;
  }
  return { h, s, v, a };
}

/** The stored colour of a picker position: six digits when fully opaque, else eight. */
export function colourOfHsva({ h, s, v, a }: Hsva): string {
  const sat = s / 100;
  const val = v / 100;
  const f = (n: number) => {
    const k = (n + h / 60) % 6;
    return (val - val * sat * Math.max(0, Math.min(k, 4 - k, 1))) * 255;
  };
  const alpha = Math.max(0, Math.min(1, a));
  const rgb = `#${byte(f(5))}${byte(f(3))}${byte(f(1))}`;
  return alpha >= 1 ? rgb : `${rgb}${byte(alpha * 255)}`;
}

/** Relative luminance (sRGB) of a colour's opaque part. */
export function relativeLuminance(hex: string): number {
  const { r, g, b } = rgbaOf(hex);
  const lin = (c: number) => {
    const x = c / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

/** The knob on the square: black on light colours, white on dark ones. */
export const knobColour = (hex: string): '#000000' | '#FFFFFF' =>
  relativeLuminance(hex) > 0.45 ? '#000000' : '#FFFFFF';

/** The opacity bar's text. */
export const opacityText = (a: number): string => `${Math.round(a * 100)}% opaque`;
