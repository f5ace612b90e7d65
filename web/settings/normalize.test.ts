import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, cryptoPriceViewOf, type JsonObject } from './defaults';
import { fillSettingsDefaults, normalizeSettings, repairSettingsView } from './normalize';
import { completeSettings, getAtPath } from './store';

const fresh = { hadStoredSettingsAtStart: false };
const existing = { hadStoredSettingsAtStart: true };

interface Row {
  name: string;
  step: string;
  input: unknown;
  fresh?: boolean;
  /** Applied to the result before reading: the stored view (default) or the repaired one. */
  read?: (normalized: JsonObject) => unknown;
  expect: Record<string, unknown>;
}

const migrated = { ridivedazaDisplayMigrated: true };

const rows: Row[] = [
  {
    name: 'fresh install',
    step: 'all, through the mount completion',
    input: DEFAULT_SETTINGS,
    fresh: true,
    read: (n) => completeSettings(n, fresh),
    expect: {
      'global.cashoutMode': 'legacy',
      'global.clobConnectionModeChoice': 'direct',
      'marketGlobal.ladderLook': 'dark-v2',
      'marketGlobal.ladderFont': 'geist',
      'marketGlobal.modernLadderColors': true,
      'marketGlobal.webLadderColors': false,
      'global.priceDisplayType': 'impliedOdds',
      'global.oddsDisplayType': 'decimal',
      'tennis.matrixDefaultOnSeeded': true,
      'football.chartDefaultOffSeeded': true,
      'global.ridivedazaDisplayMigrated': true,
      'global.ridivedazaLadderOrientationMigrated': true,
      'global.blockMarketErrorsResetSeeded': true,
      'global.connectionChoiceSeeded': true,
      'marketGlobal.ladderLookMigration': 1,
      'marketGlobal.ladderLookFrom': { dark: true, modern: true, web: false },
      'marketGlobal.ladderRefreshForced33': true,
      'marketGlobal.darkV2Seeded': true,
      'sound.partialFillSeeded': true,
      'shortcuts.stakeCycleABSeeded': true,
      'ladderColumns.tradedColumnDefaultHidden': true,
      'marketGlobal.compactLadder': undefined,
      'global.relayerModeAutoUndone': undefined,
    },
  },
  {
    name: 'existing install keeps its connection mode and has no cash-out default',
    step: '20, 21',
    input: { global: { clobConnectionMode: 'proxy' } },
    expect: { 'global.clobConnectionModeChoice': 'proxy', 'global.cashoutMode': undefined },
  },
  {
    name: 'fresh install ignores a proxy mode',
    step: '20',
    input: { global: { clobConnectionMode: 'proxy' } },
    fresh: true,
    expect: { 'global.clobConnectionModeChoice': 'direct' },
  },
  {
    name: 'display migration from oddsDisplayType percentage',
    step: '11, 13, 14',
    input: { global: { oddsDisplayType: 'percentage' } },
    expect: { 'global.priceDisplayType': 'impliedOdds', 'global.oddsDisplayType': 'decimal' },
  },
  {
    name: 'display migration from priceDisplayType probability',
    step: '11, 13, 14',
    input: { global: { priceDisplayType: 'probability' } },
    expect: { 'global.priceDisplayType': 'impliedOdds', 'global.oddsDisplayType': 'decimal' },
  },
  {
    name: 'probability chosen after the migration is kept',
    step: '11, 14',
    input: { global: { ...migrated, priceDisplayType: 'probability', oddsDisplayType: 'decimal' } },
    expect: { 'global.priceDisplayType': 'probability', 'global.oddsDisplayType': 'probability' },
  },
  {
    name: 'percentage chosen after the migration is mirrored',
    step: '11, 14',
    input: { global: { ...migrated, priceDisplayType: 'percentage' } },
    expect: { 'global.priceDisplayType': 'percentage', 'global.oddsDisplayType': 'percentage' },
  },
  {
    name: 'old cancel-back shortcut becomes the shared buy record',
    step: '11, 14',
    input: { shortcuts: { cancelBackUnmatchedBets: { on: true, key: 'q' } } },
    expect: {
      'shortcuts.cancelBuyUnmatchedBets': { on: true, key: 'q' },
      'shortcuts.cancelBackUnmatchedBets': { on: true, key: 'q' },
      'shortcuts.cancelSellUnmatchedBets': { on: true, key: 'l' },
    },
  },
  {
    name: 'orientation read from the older name',
    step: '11, 14',
    input: { marketGlobal: { horizontalReverseBackAndLay: true } },
    expect: { 'marketGlobal.horizontalReverseBuyAndSell': true, 'marketGlobal.horizontalReverseBackAndLay': true },
  },
  {
    name: 'columns with aliases gain pnl and center in place; traded dropped once',
    step: '12',
    input: { ladderColumns: { active: ['buy', 'lay', 'history', 'traded', 'buy', ''] } },
    expect: { 'ladderColumns.active': ['pnl', 'center', 'buy', 'sell', 'history'] },
  },
  {
    name: 'traded added again after the one-time drop is kept',
    step: '12',
    input: { ladderColumns: { active: ['pnl', 'sell', 'center', 'buy', 'traded'], tradedColumnDefaultHidden: true } },
    expect: { 'ladderColumns.active': ['pnl', 'sell', 'center', 'buy', 'traded'] },
  },
  {
    name: 'columns that are not a list, or empty, give the default list',
    step: '12',
    input: { ladderColumns: { active: [null, ''] } },
    expect: { 'ladderColumns.active': ['history', 'pnl', 'sell', 'center', 'buy'] },
  },
  {
    name: 'tick view cents with the mirror on and the fold off',
    step: '9',
    input: { marketGlobal: { tickView: 'cents', tickView99Mirror: true, force99TickLadder: false } },
    expect: {
      'marketGlobal.tickView': 'standard',
      'marketGlobal.force99TickLadder': false,
      'marketGlobal.tickView99Mirror': undefined,
    },
  },
  {
    name: 'tick view cents without the mirror',
    step: '9',
    input: { marketGlobal: { tickView: 'cents', tickViewBeforeCents: 'fullRange' } },
    expect: {
      'marketGlobal.tickView': 'standard',
      'marketGlobal.force99TickLadder': true,
      'marketGlobal.tickViewBeforeCents': undefined,
    },
  },
  {
    name: 'refresh interval is fixed',
    step: '14',
    input: { marketGlobal: { ladderRefreshMs: 100, exitPnlTakerPricing: 'yes' } },
    expect: { 'marketGlobal.ladderRefreshMs': 33, 'marketGlobal.exitPnlTakerPricing': true },
  },
  {
    name: 'column width 1 and unusable per-column values dropped',
    step: '4',
    input: {
      ladderColumns: {
        width: { sell: 1, buy: 1.5, center: -2 },
        fontSize: { sell: 0, buy: 12 },
        bold: { sell: 'yes', buy: false },
        font: { sell: 'lucida', buy: '', center: 'my-face' },
      },
    },
    expect: {
      'ladderColumns.width': { buy: 1.5 },
      'ladderColumns.fontSize': { buy: 12 },
      'ladderColumns.bold': { buy: false },
      'ladderColumns.font': { sell: 'consolas', center: 'my-face' },
    },
  },
  {
    name: 'renamed skin look moves to dark-v2',
    step: '5',
    input: {
      marketGlobal: { ladderSkin: { 'bald-eagle': { layCell: '#112233', bg: 'red' }, 'web-trading': { bg: '#123' } } },
    },
    expect: { 'marketGlobal.ladderSkin': { 'dark-v2': { layCell: '#112233' } } },
  },
  {
    name: 'renamed skin look dropped when dark-v2 has its own',
    step: '5',
    input: { marketGlobal: { ladderSkin: { 'bald-eagle': { layCell: '#112233' }, 'dark-v2': { bg: '#00000080' } } } },
    expect: { 'marketGlobal.ladderSkin': { 'dark-v2': { bg: '#00000080' } } },
  },
  {
    name: 'renamed look and fonts per look',
    step: '6, 8',
    input: {
      marketGlobal: {
        ladderLookMigration: 1,
        ladderLook: 'blue-hour',
        modernLadderColors: false,
        ladderFontByLook: { 'blue-hour': 'mono', 'dark-beach': 7 },
      },
    },
    expect: {
      'marketGlobal.ladderLook': 'dark-v2',
      'marketGlobal.modernLadderColors': true,
      'marketGlobal.ladderFontByLook': { 'dark-v2': 'consolas' },
    },
  },
  {
    name: 'look derived once from the old colour flags, geist becomes system',
    step: '7, 22',
    input: { global: { darkMode: false }, marketGlobal: { modernLadderColors: false, ladderFont: 'geist' } },
    expect: {
      'marketGlobal.ladderLook': 'bright-legacy',
      'marketGlobal.ladderFont': 'system',
      'marketGlobal.ladderLookFrom': { dark: false, modern: false, web: false },
    },
  },
  {
    name: 'a changed designer setting keeps dark-trading',
    step: '22',
    input: { marketGlobal: { ladderRowHeight: 24 } },
    expect: {
      'marketGlobal.ladderLook': 'dark-trading',
      'marketGlobal.ladderFont': 'system',
      'marketGlobal.darkV2Seeded': true,
    },
  },
  {
    name: 'relayer mode auto undone when it was seeded',
    step: '19',
    input: { global: { relayerMode: 'auto', relayerModeAutoSeeded: true } },
    expect: { 'global.relayerMode': 'shared', 'global.relayerModeAutoUndone': true },
  },
  {
    name: 'relayer mode auto kept when it was not seeded',
    step: '19',
    input: { global: { relayerMode: 'auto' } },
    expect: { 'global.relayerMode': 'auto', 'global.relayerModeAutoUndone': undefined },
  },
  {
    name: 'partial-fill sound seeded from the matched one',
    step: '10',
    input: {
      sound: {
        onBetMatched: { on: false, sound: 'bell', volume: 40 },
        onBetPartiallyMatched: { on: true, sound: 'chime', volume: 90 },
      },
    },
    expect: {
      'sound.onBetPartiallyMatched': { on: false, sound: 'chime', volume: 40 },
      'sound.partialFillSeeded': true,
    },
  },
  {
    name: 'partial-fill sound left alone once seeded',
    step: '10',
    input: { sound: { partialFillSeeded: true, onBetMatched: { on: false }, onBetPartiallyMatched: { on: true } } },
    expect: { 'sound.onBetPartiallyMatched': { on: true } },
  },
  {
    name: 'stake cycling shortcuts switched on with their keys',
    step: '15',
    input: { shortcuts: { changeStakeValue: { on: false, key: 'z' }, previousStakeValue: { on: false, key: '' } } },
    expect: {
      'shortcuts.changeStakeValue': { on: true, key: 'z' },
      'shortcuts.previousStakeValue': { on: true, key: 'd' },
    },
  },
  {
    name: 'error toasts and sport panels reset once',
    step: '16, 17, 18',
    input: { global: { blockMarketErrors: true }, tennis: { matrixEnabled: false }, football: { chartEnabled: true } },
    expect: { 'global.blockMarketErrors': false, 'tennis.matrixEnabled': true, 'football.chartEnabled': false },
  },
  {
    name: 'retired keys deleted',
    step: '2',
    input: {
      global: { exchangeFee: 1, uiRefreshRate: 5 },
      shortcuts: { changeStakeMode: { on: true } },
      marketGlobal: { compactLadder: true, compactLadderRows: 3 },
    },
    expect: {
      'global.exchangeFee': undefined,
      'global.uiRefreshRate': undefined,
      'shortcuts.changeStakeMode': undefined,
      'marketGlobal.compactLadder': undefined,
      'marketGlobal.compactLadderRows': undefined,
    },
  },
  {
    name: 'an unknown font is kept in storage',
    step: '3',
    input: { marketGlobal: { ladderFont: 'comic' } },
    expect: { 'marketGlobal.ladderFont': 'comic' },
  },
  {
    name: 'an unknown font is shown as system',
    step: 'repair',
    input: { marketGlobal: { ladderFont: 'comic' } },
    read: repairSettingsView,
    expect: { 'marketGlobal.ladderFont': 'system' },
  },
  {
    name: 'unknown look, unknown skin slots and unknown column fonts are hidden from the view',
    step: 'repair',
    input: {
      marketGlobal: {
        ladderLookMigration: 1,
        ladderLook: 'neon',
        ladderLookFrom: { web: true },
        ladderSkin: { 'dark-v2': { madeUp: '#112233' }, 'dark-beach': { bg: '#112233', madeUp: '#445566' } },
      },
      ladderColumns: { font: { sell: 'my-face', buy: 'inter' } },
    },
    read: repairSettingsView,
    expect: {
      'marketGlobal.ladderLook': 'web-trading',
      'marketGlobal.webLadderColors': true,
      'marketGlobal.ladderSkin': { 'dark-beach': { bg: '#112233' } },
      'ladderColumns.font': { buy: 'inter' },
    },
  },
  {
    name: 'crypto price view percentage reads as cents',
    step: 'reader',
    input: { crypto: { priceView: 'percentage' } },
    read: (n) => cryptoPriceViewOf(n),
    expect: { '': 'cents' },
  },
];

const readPath = (root: unknown, path: string) => (path === '' ? root : getAtPath(root, path));
const contextOf = (row: Row) => (row.fresh ? fresh : existing);

describe('normalizeSettings migrations and repairs', () => {
  it.each(rows)('$name (step $step)', (row) => {
    const before = JSON.stringify(row.input);
    const normalized = normalizeSettings(row.input, contextOf(row));
    const result = row.read ? row.read(normalized) : normalized;
    for (const [path, value] of Object.entries(row.expect)) {
      expect(readPath(result, path), path).toEqual(value);
    }
    expect(JSON.stringify(row.input), 'input untouched').toBe(before);
  });

  it('a fresh install carries every default key but the retired ones', () => {
    const complete = completeSettings(DEFAULT_SETTINGS, fresh);
    const walk = (defaults: JsonObject, prefix: string) => {
      for (const [key, value] of Object.entries(defaults)) {
        const path = prefix + key;
        const stored = getAtPath(complete, path);
        if (value && typeof value === 'object' && !Array.isArray(value)) walk(value as JsonObject, path + '.');
        else expect(stored, path).not.toBeUndefined();
      }
    };
    walk(DEFAULT_SETTINGS as unknown as JsonObject, '');
  });
});

const oddInputs: unknown[] = [
  null,
  42,
  'settings',
  [],
  { global: null, marketGlobal: [], shortcuts: 'x', ladderColumns: 7, sound: [1], tennis: 'yes', football: null },
  { global: { priceDisplayType: 5, oddsDisplayType: 'probability', darkMode: 'no' } },
  {
    marketGlobal: {
      ladderLook: '',
      ladderLookMigration: 1,
      ladderLookFrom: 'x',
      ladderSkin: [],
      ladderFontByLook: null,
    },
  },
  { marketGlobal: { ladderSkin: { 'blue-hour': { bg: '#000000' }, 'bald-eagle': { bg: '#ffffff' } }, tickView: 3 } },
  { ladderColumns: { active: 'history', width: [], font: { sell: null } } },
  { shortcuts: { cancelBuyUnmatchedBets: 'b', cancelBackUnmatchedBets: [1], changeStakeValue: null } },
  { sound: { onBetMatched: null, onBetPartiallyMatched: 'x' } },
  JSON.parse('{"marketGlobal":{"ladderSkin":{"__proto__":{"bg":"#000000"}}},"__proto__":{"polluted":true}}'),
];

describe('normalizeSettings idempotence', () => {
  const inputs = [
    ...rows.map((r) => [r.name, r.input, contextOf(r)] as const),
    ...oddInputs.map((x, i) => [`odd ${i}`, x, existing] as const),
  ];
  it.each(inputs)('%s normalises to a fixed point', (_name, input, context) => {
    const once = normalizeSettings(input, context);
    expect(JSON.stringify(normalizeSettings(once, context))).toBe(JSON.stringify(once));
    const complete = completeSettings(input, context);
    expect(JSON.stringify(completeSettings(complete, context))).toBe(JSON.stringify(complete));
  });

  it('never changes a prototype through a stored "__proto__" key', () => {
    const input = JSON.parse(
      '{"__proto__":{"polluted":1},"marketGlobal":{"ladderSkin":{"__proto__":{"bg":"#000000"}},"ladderFontByLook":{"__proto__":"inter"}},"ladderColumns":{"width":{"__proto__":2}}}',
    );
    const out = normalizeSettings(completeSettings(input, existing), existing);
    const mg = out.marketGlobal as JsonObject;
    expect(Object.getPrototypeOf(mg.ladderSkin)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(mg.ladderFontByLook)).toBe(Object.prototype);
    expect(({} as JsonObject).polluted).toBeUndefined();
    expect(({} as JsonObject).bg).toBeUndefined();
  });
});

describe('fillSettingsDefaults', () => {
  it('returns the same object when nothing is missing', () => {
    const current = { a: 1, nested: { b: [3], extra: true } };
    expect(fillSettingsDefaults({ a: 2, nested: { b: [1, 2] } }, current)).toBe(current);
  });

  it('adds missing keys deeply and keeps stored arrays and scalars', () => {
    const filled = fillSettingsDefaults(
      { list: ['x', 'y'], n: 1, deep: { on: true, off: false }, section: { k: 1 } },
      { list: [], n: null, deep: { on: false }, section: 'broken' },
    );
    expect(filled).toEqual({ list: [], n: null, deep: { on: false, off: false }, section: { k: 1 } });
  });
});
