import { describe, expect, it } from 'vitest';
import {
  ladderColourMode,
  ladderTheme,
  lookOfOptions,
  orderPillClass,
  orderPillInk,
  orderPillPalette,
  skinKeysForSide,
} from './looks';

describe('ladderTheme', () => {
  it('swaps only the side colours when back is red and lay is blue', () => {
    const plain = ladderTheme({ look: 'dark-v2' });
    const swapped = ladderTheme({ look: 'dark-v2', invertedColors: true });
    expect([plain.layCell, plain.backCell]).toEqual(['#681A1A', '#133F59']);
    expect([swapped.layCell, swapped.backCell]).toEqual(['#133F59', '#681A1A']);
    expect([swapped.layWom, swapped.backWom, swapped.layBar, swapped.backBar]).toEqual([
      '#133F59',
      '#681A1A',
      '#1C5A80',
      '#943030',
    ]);
    // Keys that are not per side stay, pills included.
    expect({
      ...swapped,
      layCell: 0,
      backCell: 0,
      layEmpty: 0,
      backEmpty: 0,
      layBase: 0,
      backBase: 0,
      layBar: 0,
      backBar: 0,
      layCellText: 0,
      backCellText: 0,
      layWom: 0,
      backWom: 0,
    }).toEqual({
      ...plain,
      layCell: 0,
      backCell: 0,
      layEmpty: 0,
      backEmpty: 0,
      layBase: 0,
      backBase: 0,
      layBar: 0,
      backBar: 0,
      layCellText: 0,
      backCellText: 0,
      layWom: 0,
      backWom: 0,
    });
  });

  it('overlays only valid colours of skin keys, for the look in use', () => {
    const theme = ladderTheme(
      { look: 'dark-v2' },
      {
        'dark-v2': { layCell: '#12345', backCell: '#11223344', closedBg: '#000000', bg: 'red', text: '#abcdef' },
        'dark-trading': { layEmpty: '#000000' },
      },
    );
    expect(theme.layCell).toBe('#681A1A');
    expect(theme.backCell).toBe('#11223344');
    expect(theme.closedBg).toBe('#F87171');
    expect(theme.bg).toBe('#0E0E0E');
    expect(theme.text).toBe('#abcdef');
    expect(theme.layEmpty).toBe('#3B1616');
    expect(() => ladderTheme({ look: 'dark-v2' }, { 'dark-v2': null } as never)).not.toThrow();
  });

  it.each([
    // look, key, value
    ['dark-v2', 'pnlPos', '#22C55E'],
    ['dark-trading', 'backCell', '#203B68'],
    ['web-trading', 'backCellText', '#14F195'],
    ['dark-beach', 'layCell', '#F896F08C'],
    ['dark-beach', 'hoverOutline', '#6ECFC2'],
    ['dark-legacy', 'pnlNeg', '#F87171'],
    ['bright-legacy', 'lastTradedBg', '#000000'],
    ['bright-legacy', 'histNeutral', '#78716C'],
    ['dark-v2', 'tradedFlash', '#facc15'],
  ])('%s has %s %s', (look, key, value) => {
    expect((ladderTheme({ look }) as unknown as Record<string, unknown>)[key]).toBe(value);
  });

  it('gives web-trading depth bars and no Base colours, and only it', () => {
    const web = ladderTheme({ look: 'web-trading' });
    expect(web.depthBars).toBe(true);
    expect('layBase' in web || 'backBase' in web).toBe(false);
    expect(ladderTheme({ look: 'dark-beach' }).depthBars).toBeUndefined();
  });

  it('draws legacy borders by the brighter-borders setting and leaves the others alone', () => {
    expect(ladderTheme({ look: 'dark-legacy', brighterBorders: true }).cellBorder).toBe('rgba(220,220,220,0.6)');
    expect(ladderTheme({ look: 'bright-legacy' }).cellBorder).toBe('rgba(120,113,108,0.6)');
    expect(ladderTheme({ look: 'dark-v2', brighterBorders: true }).cellBorder).toBe('#383838');
    expect([ladderTheme({ look: 'dark-legacy' }).emptyIsAlpha, ladderTheme({ look: 'dark-v2' }).emptyIsAlpha]).toEqual([
      true,
      false,
    ]);
  });

  it("takes the pill colours of the look's colour mode", () => {
    expect([
      ladderTheme({ look: 'web-trading' }).pillBack,
      ladderTheme({ look: 'dark-beach' }).pillBack,
      ladderTheme({ look: 'dark-legacy' }).pillLay,
    ]).toEqual(['#11A065', '#2E6FBF', '#F87171']);
  });
});

describe('lookOfOptions', () => {
  it.each([
    [{ look: 'bald-eagle' }, 'dark-v2'],
    [{ look: 'blue-hour' }, 'dark-v2'],
    [{ look: 'dark-beach' }, 'dark-beach'],
    [{ look: 'no-such-look', web: true }, 'web-trading'],
    [{ look: 7, modern: false }, 'dark-legacy'],
    [{ modern: false, dark: false }, 'bright-legacy'],
    [{}, 'dark-trading'],
  ])('%j reads as %s', (options, look) => {
    expect(lookOfOptions(options)).toBe(look);
  });
});

describe('skinKeysForSide', () => {
  it('lists what each painting rule uses', () => {
    expect(skinKeysForSide('lay', { depthBars: true }, false)).toEqual([
      'layCell',
      'layEmpty',
      'layBar',
      'layCellText',
    ]);
    expect(skinKeysForSide('back', {}, true)).toEqual(['backBase', 'backBar', 'backCellText']);
    expect(skinKeysForSide('back', {}, false)).toEqual(['backCell', 'backEmpty']);
  });
});

describe('order pills', () => {
  it.each([
    [{ webLadderColors: true, modernLadderColors: false }, 'web'],
    [{}, 'modern'],
    [{ modernLadderColors: false }, 'legacy'],
    [null, 'modern'],
  ])('%j is colour mode %s', (marketGlobal, mode) => {
    expect(ladderColourMode(marketGlobal)).toBe(mode);
  });

  it('colours resting and matched pills per mode, unknown modes as modern', () => {
    expect(orderPillClass('legacy', { side: 'back', matched: true })).toBe('#1E40AF');
    expect(orderPillClass('web', { side: 'lay' })).toBe('#BF2E2E');
    expect(orderPillClass('bogus', { side: 'back' })).toBe('#2E6FBF');
    expect([orderPillInk('legacy'), orderPillInk('legacy', { matched: true })]).toEqual(['#292524', '#F5F5F4']);
  });

  it('builds the newer pill palette from the bar colour', () => {
    expect(orderPillPalette('web', { side: 'back' })).toEqual({
      bar: '#11A065',
      barOpacity: 0.55,
      tint: 'rgba(17,160,101,0.16)',
      oddsBorder: 'rgba(17,160,101,0.5)',
      oddsText: '#4FC796',
      amountText: '#F2F4F7',
      metaText: '#F2F4F7',
    });
    const close = orderPillPalette('legacy', { side: 'close', matched: true });
    expect([close.bar, close.barOpacity, close.tint, close.oddsText]).toEqual([
      '#E3A008',
      1,
      'rgba(227,160,8,0.1)',
      '#E8BE58',
    ]);
    expect(orderPillPalette('modern', { side: 'lay' }).oddsText).toBe('#E08282');
    expect(orderPillPalette('nope', { side: 'back' }).bar).toBe('#2E6FBF');
  });
});
