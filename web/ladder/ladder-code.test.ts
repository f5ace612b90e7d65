import { describe, expect, it } from 'vitest';

import { DEFAULT_SETTINGS, LADDER_LAYOUT_PATHS } from '../settings/defaults';
import { applySettingsChanges, type SettingsChange } from '../settings/store';
import {
  changedLayoutPaths,
  decodeLadderCode,
  encodeLadderCode,
  isLadderCodeText,
  LADDER_CODE_ERRORS,
  LADDER_LAYOUT_INDEX,
  layoutFromSettings,
  layoutSettingsChanges,
  summariseLayoutPatches,
} from './ladder-layout';

const withChanges = (changes: readonly SettingsChange[]) =>
  applySettingsChanges(DEFAULT_SETTINGS, changes, { hadStoredSettingsAtStart: true });

const base64Url = (text: string) => Buffer.from(text, 'utf8').toString('base64url');
/** A code with a correct check over any body, to reach the steps after the check. */
const codeOf = (body: string) => {
  let hash = 2166136261;
  for (let i = 0; i < body.length; i += 1) hash = Math.imul(hash ^ body.charCodeAt(i), 16777619) >>> 0;
  return `ZV1-${body}.${hash.toString(36).padStart(4, '0').slice(-4)}`;
};
const codeOfJson = (json: string) => codeOf(base64Url(json));

const patchesOf = (text: string) => {
  const decoded = decodeLadderCode(text);
  if (!decoded.ok) throw new Error(decoded.error);
  return decoded.patches.map((p) => [p.path, p.value]);
};

describe('the layout index', () => {
  it('holds the 38 settings paths with their short keys, and the shipped layout reads the defaults', () => {
    expect(LADDER_LAYOUT_INDEX.map((e) => e.path)).toEqual([...LADDER_LAYOUT_PATHS]);
    expect(LADDER_LAYOUT_INDEX.map((e) => e.short).join(' ')).toBe(
      'th ss bb cl cp rh wd fw fo lf ba sd h3 gl ft fy os ro co cw cb cf cs ho tv s9 sn pf pp fr fp fs fz fc fk bf br bd',
    );
    expect(LADDER_LAYOUT_INDEX.find((e) => e.short === 'ro')).toMatchObject({ group: 'cells', groupLabel: 'Book' });
    // The layout of the shipped settings, in layout order (theme and crypto prices first in their section).
    expect(JSON.stringify(layoutFromSettings(DEFAULT_SETTINGS))).toBe(
      JSON.stringify({
        look: { theme: 'dark-v2', cryptoPrices: 'cents', swapSides: false, brightBorders: false, colours: {} },
        size: { rowHeight: 20, width: 3, fillWindow: true, font: 'geist', fontPerLook: {}, boldAll: false },
        cells: {
          shadeByDepth: true,
          highlightBest3: false,
          gridLines: 1,
          flashOnTrade: true,
          flashOpacity: 1,
          exchangeStakeOnOrders: false,
          restingOrderOn: 'price',
        },
        columns: {
          order: ['history', 'pnl', 'lay', 'price', 'back'],
          widths: {},
          bold: {},
          fonts: {},
          textSizes: {},
        },
        format: {
          highOddsTop: true,
          priceSteps: 'standard',
          steps99: false,
          shortenNumbers: true,
          priceFormat: 'odds',
          pnlAsPercent: false,
        },
        footer: { orders: true, ordersOpen: true, splitOrders: true, orderTextPx: 14, chart: true, chartOpen: false },
        behaviour: { followPrice: false, recentreOnClick: true, dragReprice: true },
      }),
    );
  });
});

describe('encoding a ladder code', () => {
  it.each([
    ['the shipped ladder', [], 'ZV1-e30.m6hn', 0],
    ['a row height of 24 alone', [{ path: 'marketGlobal.ladderRowHeight', value: 24 }], 'ZV1-eyJyaCI6MjR9.fyw7', 1],
    // "chart" and true are both "on": no change to carry.
    ['the orders half as true', [{ path: 'marketGlobal.showBetPanelOnLadder', value: true }], 'ZV1-e30.m6hn', 0],
  ])('%s', (_what, changes, code, changed) => {
    expect(encodeLadderCode(withChanges(changes))).toEqual({ code, changed });
  });

  it('carries every token of a ladder changed everywhere, and decoding it leaves nothing to change', () => {
    const everything: SettingsChange[] = [
      { path: 'marketGlobal.ladderLook', value: 'web-trading' },
      { path: 'marketGlobal.invertedColorsInLadder', value: true },
      { path: 'marketGlobal.oldLadderNoBorder', value: true },
      { path: 'marketGlobal.ladderSkin', value: { 'dark-legacy': { layCell: '#102030', hoverOutline: '#a0b0c0d0' } } },
      { path: 'crypto.priceView', value: 'standard' },
      { path: 'marketGlobal.ladderRowHeight', value: 31 },
      { path: 'marketGlobal.ladderRowWidth', value: 7 },
      { path: 'marketGlobal.dynamicLadderWidth', value: false },
      { path: 'marketGlobal.ladderFont', value: 'jetbrains-mono' },
      { path: 'marketGlobal.ladderFontByLook', value: { 'dark-trading': 'ibm-plex-mono' } },
      { path: 'marketGlobal.boldLadderCells', value: true },
      { path: 'marketGlobal.dataCellColouring', value: false },
      { path: 'marketGlobal.justHighlight3BestPrices', value: true },
      { path: 'marketGlobal.ladderGridWeight', value: 1.5 },
      { path: 'marketGlobal.flashOnTrade', value: false },
      { path: 'marketGlobal.flashOpacity', value: 0.4 },
      { path: 'marketGlobal.showExchangeStakeOnOrders', value: true },
      { path: 'marketGlobal.restingOrderColumn', value: 'traded' },
      { path: 'ladderColumns.active', value: ['traded', 'sell', 'center', 'buy', 'pnl'] },
      { path: 'ladderColumns.width', value: { center: 1.5, traded: 0.75 } },
      { path: 'ladderColumns.bold', value: { buy: true } },
      { path: 'ladderColumns.font', value: { sell: 'jetbrains-mono' } },
      { path: 'ladderColumns.fontSize', value: { pnl: 11 } },
      { path: 'marketGlobal.invertedValuesInLadder', value: false },
      { path: 'marketGlobal.tickView', value: 'fullRange' },
      { path: 'marketGlobal.force99TickLadder', value: true },
      { path: 'marketGlobal.shortenNumbers', value: false },
      { path: 'global.priceDisplayType', value: 'percentage' },
      { path: 'marketGlobal.pnlInPercentage', value: true },
      { path: 'marketGlobal.showBetPanelOnLadder', value: false },
      { path: 'marketGlobal.betPanelExpanded', value: false },
      { path: 'marketGlobal.betPanelSplit', value: false },
      { path: 'marketGlobal.orderFontPx', value: 12.5 },
      { path: 'marketGlobal.showChartOnLadder', value: false },
      { path: 'marketGlobal.openRunnerChartByDefault', value: true },
      { path: 'global.enableAutoScroll', value: true },
      { path: 'marketGlobal.centerLadderOnColumnClick', value: false },
      { path: 'marketGlobal.dragToReprice', value: false },
    ];
    const settings = withChanges(everything);
    expect(changedLayoutPaths(settings)).toEqual([...LADDER_LAYOUT_PATHS]);
    const { code, changed } = encodeLadderCode(settings);
    expect(changed).toBe(38);
    const decoded = decodeLadderCode(`  ${code}\n`);
    if (!decoded.ok) throw new Error(decoded.error);
    expect(decoded.ignored).toEqual([]);
    expect(summariseLayoutPatches(decoded.patches, settings)).toEqual({ total: 0, groups: [] });
    const applied = applySettingsChanges(DEFAULT_SETTINGS, layoutSettingsChanges(decoded.patches), {
      hadStoredSettingsAtStart: true,
    });
    expect(encodeLadderCode(applied).code).toBe(code);
  });
});

describe('decoding a ladder code', () => {
  const example = 'ZV1-eyJyaCI6MjR9.fyw7';
  it.each([
    ['16,385 characters', `ZV1-${'A'.repeat(16_381)}`, LADDER_CODE_ERRORS.tooLong],
    ['a newer version', 'ZV2-eyJyaCI6MjR9.fyw7', LADDER_CODE_ERRORS.newer],
    ['a word', 'hello', LADDER_CODE_ERRORS.notCode],
    ['the empty text', '   ', LADDER_CODE_ERRORS.notCode],
    ['a changed body character', 'ZV1-eyJyaCI6MjR8.fyw7', LADDER_CODE_ERRORS.incomplete],
    ['a code cut before its check', 'ZV1-eyJyaCI6MjR9', LADDER_CODE_ERRORS.incomplete],
    ['a dot with no body before it', 'ZV1-.m6hn', LADDER_CODE_ERRORS.incomplete],
    ['a valid check over text that is not base64url', codeOf('ey*J!'), LADDER_CODE_ERRORS.unreadable],
    [
      // Read with replacement characters this would be valid JSON carrying a row height.
      'JSON around a byte that is not UTF-8',
      codeOf(
        Buffer.concat([Buffer.from('{"rh":24,"zz":"'), Buffer.from([0xff]), Buffer.from('"}')]).toString('base64url'),
      ),
      LADDER_CODE_ERRORS.unreadable,
    ],
    ['UTF-8 that is not JSON', codeOfJson('{"rh":'), LADDER_CODE_ERRORS.unreadable],
    ['a JSON array', codeOfJson('[24]'), LADDER_CODE_ERRORS.noSettings],
    ['only unknown short keys', codeOfJson('{"zz":1}'), LADDER_CODE_ERRORS.nothingUsable],
  ])('refuses %s', (_what, text, error) => {
    const decoded = decodeLadderCode(text);
    expect(decoded.ok).toBe(false);
    expect(decoded.ok ? '' : decoded.error).toBe(error);
  });

  it('reads the example code, the last dot counting', () => {
    expect(patchesOf(example)).toEqual([['marketGlobal.ladderRowHeight', 24]]);
    expect(isLadderCodeText(`  ${example}`)).toBe(true);
    expect(isLadderCodeText('hello ZV')).toBe(false);
  });

  it.each([
    ['a row height above the range', '{"rh":99}', [['marketGlobal.ladderRowHeight', 36]]],
    ['an old look name', '{"th":"blue-hour"}', [['marketGlobal.ladderLook', 'dark-v2']]],
    ['two columns', '{"co":["lay","traded"]}', [['ladderColumns.active', ['pnl', 'sell', 'traded', 'center', 'buy']]]],
    [
      'crypto prices, which also marks them chosen',
      '{"cp":"standard"}',
      [
        ['crypto.priceView', 'standard'],
        ['crypto.priceViewChosen', true],
      ],
    ],
    ['a width over the range', '{"cw":{"price":5}}', [['ladderColumns.width', { center: 2 }]]],
    [
      'prototype keys at every depth beside a known key',
      '{"__proto__":{"rh":30},"constructor":1,"cw":{"__proto__":2,"constructor":2,"price":1.5}}',
      [['ladderColumns.width', { center: 1.5 }]],
    ],
  ])('applies %s', (_what, json, expected) => {
    expect(patchesOf(codeOfJson(json))).toEqual(expected);
    expect(({} as Record<string, unknown>).rh).toBeUndefined();
  });

  it('returns what it ignored, beside the patches or with the refusal', () => {
    expect(decodeLadderCode(codeOfJson('{"rh":"24","wd":4}'))).toEqual({
      ok: true,
      patches: [{ path: 'marketGlobal.ladderRowWidth', value: 4 }],
      ignored: [{ token: 'size.rowHeight', why: 'Row height — not a value this build can use' }],
    });
    expect(decodeLadderCode(codeOfJson('{"co":["x"]}'))).toEqual({
      ok: false,
      error: LADDER_CODE_ERRORS.nothingUsable,
      ignored: [{ token: 'columns.order', why: 'Which columns, in order — not a value this build can use' }],
    });
  });

  it('never throws on odd text', () => {
    for (const text of [
      '\ud800',
      'ZV1-\udc00.abcd',
      'ZV1-\u0000\u0000.0000',
      `ZV1-${'A'.repeat(1 << 20)}`,
      undefined,
      42,
    ])
      expect(decodeLadderCode(text).ok).toBe(false);
  });
});
