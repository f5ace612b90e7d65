import { describe, expect, it } from 'vitest';

import { DEFAULT_SETTINGS, LADDER_LAYOUT_PATHS } from '../settings/defaults';
import { normalizeSettings } from '../settings/normalize';
import { applySettingsChanges, getAtPath } from '../settings/store';
import {
  buildLayoutDocument,
  changedLayoutPaths,
  columnAtX,
  defaultLayoutPatches,
  insertColumn,
  LADDER_LAYOUT_GROUPS,
  LAYOUT_ERRORS,
  layoutDocumentText,
  layoutFileName,
  layoutPatchesFromTokens,
  layoutSettingsChanges,
  moveColumn,
  normaliseColumnList,
  parseLayoutDocument,
  summariseLayoutPatches,
} from './ladder-layout';

const doc = (layout: unknown, extra: object = {}) =>
  JSON.stringify({ zentavrill: 'ladder-layout', version: 1, app: '', saved: '2026-03-01', layout, ...extra });

describe('the layout groups', () => {
  it('cover exactly the designer paths, in its order, with unique tokens', () => {
    const items = LADDER_LAYOUT_GROUPS.flatMap((g) => g.items);
    expect(items.map((i) => i.path)).toEqual([...LADDER_LAYOUT_PATHS]);
    expect(new Set(items.map((i) => i.token)).size).toBe(items.length);
    for (const g of LADDER_LAYOUT_GROUPS) for (const i of g.items) expect(i.token.split('.')[0]).toBe(g.id);
  });
});

describe('importing tokens', () => {
  it.each([
    ['a row height above the limit', { size: { rowHeight: 50 } }, [['marketGlobal.ladderRowHeight', 36]]],
    ['a fractional row height', { size: { rowHeight: 19.6 } }, [['marketGlobal.ladderRowHeight', 20]]],
    ['a grid weight below 0', { cells: { gridLines: -1 } }, [['marketGlobal.ladderGridWeight', 0]]],
    [
      'a column list with repeats and unknown keys',
      { columns: { order: ['price', 'lay', 'lay', 'x'] } },
      [['ladderColumns.active', ['pnl', 'center', 'sell', 'buy']]],
    ],
    ['a default width', { columns: { widths: { price: 1 } } }, [['ladderColumns.width', {}]]],
    [
      'a width clamped',
      { columns: { widths: { back: 3, lay: 0.2 } } },
      [['ladderColumns.width', { buy: 2, sell: 0.5 }]],
    ],
    [
      'text sizes, 0 being the default',
      { columns: { textSizes: { pnl: 0, price: 40 } } },
      [['ladderColumns.fontSize', { center: 28 }]],
    ],
    ['an old theme name', { look: { theme: 'blue-hour' } }, [['marketGlobal.ladderLook', 'dark-v2']]],
    ['an order text size, not rounded', { footer: { orderTextPx: 12.5 } }, [['marketGlobal.orderFontPx', 12.5]]],
    [
      'fonts per look, unknown fonts and looks dropped one by one, "" clearing',
      {
        size: {
          fontPerLook: { 'dark-v2': 'jetbrains-mono', 'dark-trading': 'comic', neon: 'inter', 'dark-beach': '' },
        },
      },
      [['marketGlobal.ladderFontByLook', { 'dark-v2': 'jetbrains-mono' }]],
    ],
    [
      'fonts per look that only clear',
      { size: { fontPerLook: { 'dark-v2': '' } } },
      [['marketGlobal.ladderFontByLook', {}]],
    ],
    ['a price format', { format: { priceFormat: 'percent' } }, [['global.priceDisplayType', 'percentage']]],
    [
      'crypto prices, marked as chosen',
      { look: { cryptoPrices: 'standard' } },
      [
        ['crypto.priceView', 'standard'],
        ['crypto.priceViewChosen', true],
      ],
    ],
    [
      'colours with friendly keys, an alias losing to its look',
      {
        look: {
          colours: {
            'dark-v2': { 'lay.filled': '#112233', 'price.flash': '#aabbccdd', bogus: '#000000' },
            'blue-hour': { 'lay.filled': '#ffffff' },
            'dark-trading': { 'back.bar': 'red' },
            'dark-beach': { 'lay.filled': '#12345' },
          },
        },
      },
      [['marketGlobal.ladderSkin', { 'dark-v2': { layCell: '#112233', tradedFlash: '#aabbccdd' } }]],
    ],
  ])('%s', (_what, layout, expected) => {
    expect(layoutPatchesFromTokens(layout).patches.map((p) => [p.path, p.value])).toEqual(expected);
  });

  it.each([
    [
      'a text where a number belongs',
      { size: { rowHeight: '50' } },
      'size.rowHeight',
      'Row height — not a value this build can use',
    ],
    [
      'widths of unknown columns',
      { columns: { widths: { foo: 2 } } },
      'columns.widths',
      'Column widths — not a value this build can use',
    ],
    ['an unknown theme', { look: { theme: 'neon' } }, 'look.theme', 'Theme — not a value this build can use'],
    [
      // Repairing stored settings falls back to the default columns; an import names no column and is refused.
      'a column list with no known column',
      { columns: { order: ['x', 'x'] } },
      'columns.order',
      'Which columns, in order — not a value this build can use',
    ],
    [
      'fonts per look none of which is known',
      { size: { fontPerLook: { 'dark-v2': 'comic' } } },
      'size.fontPerLook',
      'Your fonts — not a value this build can use',
    ],
    [
      'colours none of which count',
      { look: { colours: { neon: { 'lay.filled': '#000000' } } } },
      'look.colours',
      'Your colours — not a value this build can use',
    ],
    ['an unknown name', { size: { zoom: 2 } }, 'size.zoom', 'not part of a ladder layout'],
    ['a group that is not an object', { size: 3 }, 'size', 'not part of a ladder layout'],
    ['an unknown group', { extras: { a: 1 } }, 'extras.a', 'not part of a ladder layout'],
  ])('ignores %s', (_what, layout, token, why) => {
    const { patches, ignored } = layoutPatchesFromTokens(layout);
    expect(patches).toEqual([]);
    expect(ignored).toEqual([{ token, why }]);
  });

  it('refuses an empty column list on import, while repairing stored settings gives the default', () => {
    expect(layoutPatchesFromTokens({ columns: { order: [] } }).patches).toEqual([]);
    expect(normaliseColumnList([])).toEqual(['history', 'pnl', 'sell', 'center', 'buy']);
    expect(getAtPath(normalizeSettings({ ladderColumns: { active: [] } }), 'ladderColumns.active')).toEqual([
      'history',
      'pnl',
      'sell',
      'center',
      'buy',
    ]);
  });

  it('never lets prototype keys through to the settings', () => {
    const text =
      '{"__proto__":{"rowHeight":30},"constructor":{"x":1},"size":{"__proto__":{"polluted":1},"rowHeight":22},' +
      '"columns":{"widths":{"__proto__":{"x":1},"price":1.5}}}';
    const { patches } = layoutPatchesFromTokens(JSON.parse(text));
    expect(patches).toEqual([
      { path: 'marketGlobal.ladderRowHeight', value: 22 },
      { path: 'ladderColumns.width', value: { center: 1.5 } },
    ]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe('parsing a layout file', () => {
  it.each([
    ['far too big', 'x'.repeat(262_145), LAYOUT_ERRORS.tooBig],
    ['not JSON', '{', LAYOUT_ERRORS.notJson],
    ['not an object', '[1]', LAYOUT_ERRORS.notObject],
    ['someone else’s file', JSON.stringify({ zentavrill: 'other', version: 1, layout: {} }), LAYOUT_ERRORS.notOurs],
    ['version 1.5', doc({}, { version: 1.5 }), LAYOUT_ERRORS.noVersion],
    ['no version', doc({}, { version: undefined }), LAYOUT_ERRORS.noVersion],
    ['version 2', doc({}, { version: 2 }), LAYOUT_ERRORS.newer],
    ['no layout', doc('x'), LAYOUT_ERRORS.noSettings],
    [
      'nothing usable',
      doc({ size: { rowHeight: 'big' }, format: { priceFormat: 'roman' } }),
      LAYOUT_ERRORS.nothingUsable,
    ],
  ])('refuses %s', (_what, text, error) => {
    const parsed = parseLayoutDocument(text);
    expect(parsed.ok).toBe(false);
    expect(parsed.ok ? '' : parsed.error).toBe(error);
  });

  it('names the file by the saved date, else today (UTC)', () => {
    const now = Date.UTC(2026, 2, 1, 23, 30);
    const built = buildLayoutDocument(DEFAULT_SETTINGS, { app: '2.0.51', now });
    expect(built.saved).toBe('2026-03-01');
    expect(layoutFileName(built)).toBe('zentavrill-ladder-2026-03-01.json');
    expect(layoutFileName(null, { now })).toBe('zentavrill-ladder-2026-03-01.json');
  });

  it('round-trips: build, text, parse gives no change against the same settings', () => {
    const settings = normalizeSettings(
      applySettingsChanges(
        DEFAULT_SETTINGS,
        [
          { path: 'marketGlobal.ladderRowHeight', value: 24 },
          { path: 'ladderColumns.active', value: ['traded', 'sell', 'center', 'buy', 'pnl'] },
          { path: 'ladderColumns.width', value: { center: 1.5 } },
          { path: 'marketGlobal.ladderSkin', value: { 'dark-v2': { layCell: '#102030' } } },
          { path: 'global.priceDisplayType', value: 'percentage' },
          { path: 'crypto.priceView', value: 'standard' },
        ],
        { hadStoredSettingsAtStart: true },
      ),
    );
    const text = layoutDocumentText(buildLayoutDocument(settings, { app: '2.0.51' }));
    expect(text.endsWith('}\n')).toBe(true);
    expect(text).toContain('\n  "layout": {');
    expect(text).toContain('"lay.filled": "#102030"');
    const parsed = parseLayoutDocument(text);
    if (!parsed.ok) throw new Error(parsed.error);
    expect(parsed.ignored).toEqual([]);
    expect(summariseLayoutPatches(parsed.patches, settings)).toEqual({ total: 0, groups: [] });
    expect(summariseLayoutPatches(parsed.patches, DEFAULT_SETTINGS).total).toBeGreaterThan(0);
  });
});

describe('defaults and summaries', () => {
  it('summarises changes by group and compares the orders half as a boolean', () => {
    const settings = {
      ...DEFAULT_SETTINGS,
      marketGlobal: { ...DEFAULT_SETTINGS.marketGlobal, showBetPanelOnLadder: 'chart' },
    };
    const summary = summariseLayoutPatches(
      [
        { path: 'marketGlobal.showBetPanelOnLadder', value: true },
        { path: 'marketGlobal.ladderRowHeight', value: 30 },
        { path: 'global.enableAutoScroll', value: true },
        { path: 'marketGlobal.ladderRowWidth', value: 5 },
      ],
      settings,
    );
    expect(summary).toEqual({
      total: 3,
      groups: [
        { label: 'Size & fit', items: ['Row height', 'Ladder width'] },
        { label: 'Behaviour', items: ['Auto-Center ladder'] },
      ],
    });
  });

  it('resets to the defaults in one write', () => {
    const changed = applySettingsChanges(
      DEFAULT_SETTINGS,
      [
        { path: 'marketGlobal.ladderRowHeight', value: 30 },
        { path: 'marketGlobal.tickView', value: 'fullRange' },
      ],
      { hadStoredSettingsAtStart: true },
    );
    expect(changedLayoutPaths(changed)).toEqual(['marketGlobal.ladderRowHeight', 'marketGlobal.tickView']);
    const reset = applySettingsChanges(changed, layoutSettingsChanges(defaultLayoutPatches()), {
      hadStoredSettingsAtStart: true,
    });
    expect(changedLayoutPaths(reset)).toEqual([]);
  });
});

describe('column editing', () => {
  const order = ['history', 'pnl', 'sell', 'center', 'buy', 'traded'];
  it.each([
    [
      'move before the target',
      moveColumn(['pnl', 'sell', 'center', 'buy'], 'buy', 'sell'),
      ['pnl', 'buy', 'sell', 'center'],
    ],
    ['move to a missing target changes nothing', moveColumn(['pnl', 'sell'], 'pnl', 'x'), ['pnl', 'sell']],
    [
      'insert before a later key',
      insertColumn(['pnl', 'center', 'buy'], 'sell', order),
      ['pnl', 'sell', 'center', 'buy'],
    ],
    ['insert at the end', insertColumn(['pnl', 'sell'], 'traded', order), ['pnl', 'sell', 'traded']],
  ])('%s', (_what, got, expected) => {
    expect(got).toEqual(expected);
  });

  it('finds the column under x', () => {
    const columns = [
      { key: 'a', x: 0, width: 40 },
      { key: 'b', x: 40, width: 60 },
    ];
    expect(columnAtX(columns, 39)?.key).toBe('a');
    expect(columnAtX(columns, 40)?.key).toBe('b');
    expect(columnAtX(columns, 100)).toBeUndefined();
  });
});
