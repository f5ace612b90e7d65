import { describe, expect, it, vi } from 'vitest';

import type { Usd } from '../money/units';
import { DEFAULT_SETTINGS } from '../settings/defaults';
import { applySettingsChanges } from '../settings/store';
import {
  createLadderModelBuilder,
  effectivePriceDisplayType,
  ladderColumnKeys,
  ladderTicks,
  ladderViewSettings,
  pnlDivisor,
  priceFormatter,
  type ModelInput,
} from './ladder-model';

const withSettings = (...changes: [string, unknown][]) =>
  applySettingsChanges(
    DEFAULT_SETTINGS,
    changes.map(([path, value]) => ({ path, value })),
    { hadStoredSettingsAtStart: true },
  );

describe('derived settings', () => {
  it.each([
    [
      'sell and buy read as lay and back',
      ['history', 'sell', 'center', 'buy', 'foo'],
      ['history', 'lay', 'center', 'back'],
    ],
    ['empty gives the default', [], ['history', 'pnl', 'lay', 'center', 'back']],
    ['not a list gives the default', 'x', ['history', 'pnl', 'lay', 'center', 'back']],
  ])('columns: %s', (_what, active, keys) => {
    expect(ladderColumnKeys(active)).toEqual(keys);
  });

  it.each([
    ['crypto, no choice', true, [['global.priceDisplayType', 'percentage']], 'cents'],
    [
      'crypto, "standard"',
      true,
      [
        ['crypto.priceView', 'standard'],
        ['global.priceDisplayType', 'percentage'],
      ],
      'percentage',
    ],
    ['crypto, an odd value', true, [['crypto.priceView', 'weird']], 'cents'],
    ['not crypto', false, [['global.priceDisplayType', 'percentage']], 'percentage'],
  ] as const)('the price display type: %s', (_what, crypto, changes, type) => {
    const settings = withSettings(...(changes as unknown as [string, unknown][]));
    expect(effectivePriceDisplayType(settings, crypto)).toBe(type);
  });

  it('falls back to implied odds with neither price setting', () => {
    expect(effectivePriceDisplayType({ global: {} }, false)).toBe('impliedOdds');
    expect(effectivePriceDisplayType({ global: { oddsDisplayType: 'percentage' } }, false)).toBe('percentage');
  });
});

describe('ticks and rows', () => {
  it('folds a 0.005 market to 99 cent rows plus one row per half-cent order', () => {
    const t = ladderTicks({
      runnerTickSize: 0.005,
      centsFold: true,
      view: 'standard',
      inverted: false,
      offGridKey: '0.455,0.62,0.785',
    });
    expect(t.displayTick).toBe(0.01);
    expect(t.wantsOffGrid).toBe(true);
    expect(t.prices).toHaveLength(101);
    expect(t.prices.slice(0, 2)).toEqual([0.99, 0.98]);
    expect(t.prices.filter((p) => Math.round(p * 1000) % 10 !== 0)).toEqual([0.785, 0.455]);
    const unfolded = ladderTicks({ runnerTickSize: 0.005, centsFold: false, view: 'standard', inverted: true });
    expect(unfolded.prices).toHaveLength(199);
    expect(unfolded.prices[0]).toBe(0.005);
  });

  it('takes the market tick when the runner has none, and no off-grid rows on a plain cent market', () => {
    const t = ladderTicks({
      marketTickSize: 0.01,
      centsFold: false,
      view: 'standard',
      inverted: false,
      offGridKey: '0.455',
    });
    expect(t.runnerTick).toBe(0.01);
    expect(t.wantsOffGrid).toBe(false);
    expect(t.prices).toHaveLength(99);
  });

  it('writes 0.965 at 0.001 in the truncated form, and cent prices plainly', () => {
    const format = priceFormatter({
      displayType: 'impliedOdds',
      runnerTick: 0.001,
      displayTick: 0.001,
      orderTick: 0.001,
      view: 'fullRange',
    });
    const plain = priceFormatter({
      displayType: 'impliedOdds',
      runnerTick: 0.01,
      displayTick: 0.01,
      orderTick: 0.01,
      view: 'standard',
    });
    expect(format(0.965)).toBe('1.036');
    expect(format(0.005)).toBe('200');
    expect(plain(0.5)).toBe('2.00');
    // A cent display with a milli order grid truncates only the prices off the cents grid.
    const mixed = priceFormatter({
      displayType: 'impliedOdds',
      runnerTick: 0.001,
      displayTick: 0.01,
      orderTick: 0.001,
      view: 'fullRange',
    });
    expect(mixed(0.005)).toBe('200');
    expect(plain(0.005)).toBe('200.00');
  });
});

describe('the model', () => {
  const settings = withSettings(['ladderColumns.active', ['pnl', 'sell', 'center', 'buy', 'traded']]);
  const view = ladderViewSettings(settings);
  const ticks = ladderTicks({ runnerTickSize: 0.01, centsFold: false, view: 'standard', inverted: false });
  const runner = {
    selectionId: 's',
    best: { back: 0.49, lay: 0.51 },
    state: { '0.5': { back: 10, lay: 5 } },
    runnerInventory: { yesShares: 10, noShares: 0, avgYesEntry: 0.4 },
  };
  const input = (now: number, patch: Partial<ModelInput> = {}): ModelInput => ({
    now,
    market: { marketId: 'm', runners: [runner], feeRate: 0 },
    runner,
    selectionId: 's',
    prices: ticks.prices,
    ticks,
    view,
    ...patch,
  });

  it('reuses the exit P&L for 2 s while the position is unchanged', () => {
    const exitPnL = vi.fn(() => ({ s: { '0.5': 1 as Usd } }));
    const build = createLadderModelBuilder({ exitPnL });
    build(input(0));
    build(input(1_999));
    expect(exitPnL).toHaveBeenCalledTimes(1);
    build(input(2_000));
    expect(exitPnL).toHaveBeenCalledTimes(2);
    const moved = { ...runner, runnerInventory: { ...runner.runnerInventory, yesShares: 11 } };
    build(input(2_001, { runner: moved }));
    expect(exitPnL).toHaveBeenCalledTimes(3);
    expect(build(input(2_002, { runner: moved })).rowAt(49)?.pnl).toBe(1);
  });

  it('reads traded volume only with the traded column, and paints an empty ladder without a runner', () => {
    const tradedView = vi.fn(() => ({ byPrice: new Map([['0.5', 7]]) }));
    const build = createLadderModelBuilder({ exitPnL: () => ({}) });
    expect(build(input(0, { tradedView })).tradedSum).toBe(7);
    const noTraded = ladderViewSettings(withSettings(['ladderColumns.active', ['pnl', 'sell', 'center', 'buy']]));
    build(input(0, { tradedView, view: noTraded }));
    expect(tradedView).toHaveBeenCalledTimes(1);
    const empty = build(input(0, { runner: undefined, market: undefined }));
    expect(empty.totalRows).toBe(99);
    expect(empty.rowAt(0)).toMatchObject({ back: 0, lay: 0 });
  });

  it.each([
    ['a back position', { runnerInventory: { yesShares: 10, avgYesEntry: 0.4 } }, 4],
    ['hedged', { runnerInventory: { yesShares: 10, avgYesEntry: 0.4, noShares: 5, avgNoEntry: 0.5 } }, 6.5],
    ['no position: the first matched bet', { _firstMatchedBet: { price: 0.5, size: 8 } }, 4],
    ['nothing', {}, 0],
  ])('divides P&L percent by the cost of %s', (_what, r, divisor) => {
    expect(pnlDivisor(r)).toBeCloseTo(divisor, 9);
  });
});
