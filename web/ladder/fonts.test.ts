import { describe, expect, it, vi } from 'vitest';
import {
  availableFonts,
  columnBoldFlags,
  columnFontOverrides,
  columnWidthWeights,
  flashOpacityOf,
  fontStack,
  fontTooltip,
  LADDER_FONTS,
  loadShippedFonts,
  normaliseFontId,
  pillColumnOf,
  type MeasureText,
} from './fonts';

describe('font table', () => {
  it('keeps picker order, the shipped faces and the tooltips', () => {
    expect(LADDER_FONTS.map((f) => f.id).slice(0, 3)).toEqual(['system', 'geist-mono', 'jetbrains-mono']);
    expect(LADDER_FONTS.filter((f) => f.shipped).map((f) => f.label)).toEqual(['JetBrains Mono', 'Inter']);
    const byId = (id: string) => LADDER_FONTS.find((f) => f.id === id)!;
    expect(fontTooltip(byId('ibm-plex-mono'))).toBe('IBM Plex Mono Fixed-width digits.');
    expect(fontTooltip(byId('arial'))).toBe('Arial');
    expect(fontTooltip(byId('inter'))).toBe('Proportional, but its figures are tabular.');
  });

  it.each([
    ['cascadia', 'consolas', "Consolas, 'Courier New', monospace"],
    ['segoe', 'segoe', "'Segoe UI', system-ui, sans-serif"],
    ['comic', '', 'system-ui, sans-serif'],
    [42, '', 'system-ui, sans-serif'],
  ])('%s normalises to %j with stack %s', (id, normal, stack) => {
    expect(normaliseFontId(id)).toBe(normal);
    expect(fontStack(id)).toBe(stack);
  });
});

describe('per-column settings', () => {
  it('clamps column font sizes, reads sell/buy as lay/back and drops the invalid', () => {
    expect(
      columnFontOverrides(
        { sell: 'fira-mono', center: 'nope' },
        { buy: 40, center: 6.4, pnl: -2, traded: Number.NaN, history: '12' },
      ),
    ).toEqual({
      lay: { family: "'Fira Mono', ui-monospace, monospace" },
      back: { size: 28 },
      center: { size: 7 },
    });
    expect(columnFontOverrides({ lay: 'nope' }, null)).toBeUndefined();
  });

  it('clamps width weights and gives none when all are 1', () => {
    expect(columnWidthWeights({ lay: 5, back: 0.1, center: 1, traded: 0, pnl: 'x' })).toEqual({
      lay: 3,
      back: 0.4,
      center: 1,
    });
    expect(columnWidthWeights({ lay: 1, back: 1, traded: -3 })).toBeUndefined();
  });

  it('keeps only boolean bold flags', () => {
    expect(columnBoldFlags({ buy: true, center: 'yes', lay: false })).toEqual({ back: true, lay: false });
    expect(columnBoldFlags({ center: 1 })).toBeUndefined();
  });

  it.each([
    ['traded', ['lay', 'center', 'back'], 'center'],
    ['traded', ['lay', 'center', 'back', 'traded'], 'traded'],
    ['price', ['traded'], 'center'],
  ])('pills for %s with %j go to %s', (setting, active, column) => {
    expect(pillColumnOf(setting, active)).toBe(column);
  });

  it.each([
    [0.05, 0.1],
    [0.5, 0.5],
    [3, 1],
    [Number.NaN, 1],
    ['0.5', 1],
  ])('flash opacity %s reads as %s', (value, opacity) => {
    expect(flashOpacityOf(value)).toBe(opacity);
  });
});

describe('loadShippedFonts', () => {
  it('asks for both weights of shipped faces only, and resolves though a load fails', async () => {
    const load = vi.fn((font: string) =>
      font.includes('Inter') ? Promise.reject(new Error('no file')) : Promise.resolve([]),
    );
    await expect(
      loadShippedFonts(['inter', 'tahoma', 'jetbrains-mono', 'inter', 'system', 'geist'], { load }),
    ).resolves.toBeUndefined();
    expect(load.mock.calls.map(([font]) => font).sort()).toEqual([
      '400 16px "Inter"',
      '400 16px "JetBrains Mono"',
      '700 16px "Inter"',
      '700 16px "JetBrains Mono"',
    ]);
  });

  it('survives a font set that throws', async () => {
    await expect(
      loadShippedFonts(['inter'], {
        load: () => {
          throw new Error('bad');
        },
      }),
    ).resolves.toBeUndefined();
  });
});

describe('availableFonts', () => {
  // A machine with no Tahoma: its sample falls back to the generic family, whose widths differ.
  const measure: MeasureText = (font) => {
    const family = font.replace(/^72px /, '').split(',')[0]!;
    if (family === 'Tahoma') return font.endsWith('monospace') ? 600 : 520;
    return family.length * 10;
  };

  it('leaves out a missing face and always offers system and the shipped ones', () => {
    const ids = availableFonts(measure);
    expect(ids).not.toContain('tahoma');
    expect(ids).toContain('verdana');
    expect(ids).toContain('system');
    // Shipped faces are never measured, so a measure that says "missing" for every face leaves them in.
    const none = availableFonts((font) => (font.endsWith('monospace') ? 1 : 2));
    expect(none).toEqual(LADDER_FONTS.filter((f) => f.shipped || f.id === 'system').map((f) => f.id));
  });

  it('measures at 72 px with the first family of the stack', () => {
    const asked: string[] = [];
    availableFonts((font, text) => {
      asked.push(`${font}|${text}`);
      return 1;
    });
    expect(asked).toContain("72px 'Segoe UI', monospace|0123456789 MW@");
    expect(asked).toContain("72px 'Segoe UI', sans-serif|0123456789 MW@");
  });
});
