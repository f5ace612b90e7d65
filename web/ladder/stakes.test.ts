import { describe, expect, it } from 'vitest';

import {
  addStake,
  customStakeRestoreText,
  cycleStake,
  isCustomStakeText,
  normaliseBetStakes,
  parseStakeEdit,
  rawStakeOf,
  rememberRunnerStake,
  remapStakeSelections,
  removeStake,
  resolveRunnerStake,
  stakeButtonWidth,
  stakePlanAmounts,
  stakeText,
  type BetStakeValue,
} from './stakes';

const rail = (...values: number[]): BetStakeValue[] => values.map((value, id) => ({ id, value }));
const values = (list: readonly BetStakeValue[]) => list.map((e) => e.value);

describe('the stored rail', () => {
  it.each([
    ['the short retired default', [0.5, 1, 2, 5].map((value, id) => ({ id, value })), [5, 10, 25, 100]],
    ['the long retired default', [0.5, 1, 2, 5, 10, 25, 50, 100].map((value) => ({ value })), [5, 10, 25, 100]],
    ['unreadable', 'oops', [5, 10, 25, 100]],
    ['empty', [], [5, 10, 25, 100]],
    [
      'a user rail with junk values',
      [{ id: 7, value: 3 }, { value: 'x' }, { value: NaN }, { id: 1, value: '4' }],
      [3, 0, 0, 4],
    ],
    ['too long', Array.from({ length: 20 }, (_, i) => ({ value: i + 1 })), Array.from({ length: 15 }, (_, i) => i + 1)],
  ])('%s', (_what, stored, expected) => {
    const out = normaliseBetStakes(stored);
    expect(values(out)).toEqual(expected);
    expect(out.map((e) => e.id)).toEqual(expected.map((_, i) => i));
  });
});

describe('editing the rail', () => {
  it('adds a copy of the last value and stops at 15', () => {
    expect(addStake(rail(5, 7))).toEqual(rail(5, 7, 7));
    const full = rail(...Array.from({ length: 15 }, (_, i) => i));
    expect(addStake(full)).toBe(full);
  });

  it('removes and renumbers, but never the last entry or an unknown id', () => {
    expect(removeStake(rail(1, 2, 3, 4, 5), 1)).toEqual(rail(1, 3, 4, 5));
    expect(removeStake(rail(9), 0)).toBeUndefined();
    expect(removeStake(rail(1, 2), 5)).toBeUndefined();
  });

  it('moves per-runner selections after a removal; custom ones stay', () => {
    const before = { 'm::a': 3, 'm::b': 1, 'm::c': 0, 'm::d': { id: 'custom', value: 7 } };
    const after = remapStakeSelections(before, 1);
    expect(after).toEqual({ 'm::a': 2, 'm::c': 0, 'm::d': { id: 'custom', value: 7 } });
    expect(remapStakeSelections(before, -1)).toEqual(before);

    // The runner whose entry went away falls back to the market's selection.
    const shorter = removeStake(rail(5, 10, 25, 100, 200), 1)!;
    const market = shorter[2];
    expect(
      resolveRunnerStake({ persisted: after['m::b'], betStakeValues: shorter, marketSelectedBetStake: market }),
    ).toEqual({ id: 2, value: 100 });
    expect(resolveRunnerStake({ persisted: after['m::a'], betStakeValues: shorter })).toEqual({ id: 2, value: 100 });
  });

  it.each([
    ['250000', 100000],
    ['2,5', 2.5],
    [' 12 ', 12],
    ['0', 0],
    ['-3', undefined],
    ['abc', undefined],
    ['1.2.3', undefined],
    ['', undefined],
  ])('the edit %j saves %j', (text, saved) => {
    expect(parseStakeEdit(text)).toBe(saved);
  });

  it('sizes every button for the longest value', () => {
    expect(stakeButtonWidth(rail(5, 10))).toBe(30);
    expect(stakeButtonWidth(rail(5, 100000))).toBe(54);
    expect(stakeButtonWidth([])).toBe(30);
  });
});

describe('the custom stake field', () => {
  it.each([
    ['12', true],
    ['1,5', true],
    ['.5', true],
    ['1.2.3', false],
    ['abc', false],
    ['1,2.3', false],
  ])('typing %j is accepted: %s', (text, ok) => {
    expect(isCustomStakeText(text)).toBe(ok);
  });

  it('restores the last custom value, else 1, when left empty or zero', () => {
    expect(customStakeRestoreText('', { id: 'custom', value: 7 })).toBe('7');
    expect(customStakeRestoreText('0', null)).toBe('1');
    expect(customStakeRestoreText('4', null)).toBeUndefined();
  });
});

describe('resolving a runner stake', () => {
  const stakes = rail(5, 10, 25);
  it.each([
    ['a persisted custom object', { persisted: { id: 'custom', value: 3 } }, { id: 'custom', value: 3 }],
    ['a persisted id', { persisted: 2 }, { id: 2, value: 25 }],
    ['a persisted stake object', { persisted: { id: 1, value: 99 } }, { id: 1, value: 10 }],
    [
      'nothing, with a custom market selection',
      { marketSelectedBetStake: { id: 'custom' as const, value: 4 } },
      { id: 'custom', value: 4 },
    ],
    ['nothing: the market selection', { marketSelectedBetStake: { id: 1, value: 10 } }, { id: 1, value: 10 }],
    ['nothing: the market index', { marketSelectedBetStakeId: 2 }, { id: 2, value: 25 }],
    ['"custom" as an id', { persisted: 'custom', defaultCustomStakeValue: 6 }, { id: 'custom', value: 6 }],
    ['an id gone: the market index', { persisted: 9, marketSelectedBetStakeId: 1 }, { id: 1, value: 10 }],
    ['an id and index gone: the first', { persisted: 9, marketSelectedBetStakeId: 7 }, { id: 0, value: 5 }],
  ])('%s', (_what, input, expected) => {
    expect(resolveRunnerStake({ betStakeValues: stakes, ...input })).toEqual(expected);
  });

  it('keeps the 300 most recently written selections', () => {
    let map: Record<string, unknown> = {};
    for (let i = 0; i < 305; i += 1) map = rememberRunnerStake(map, `m::${i}`, i % 3);
    map = rememberRunnerStake(map, 'm::10', 1);
    const keys = Object.keys(map);
    expect(keys).toHaveLength(300);
    expect(keys[0]).toBe('m::5');
    expect(keys[keys.length - 1]).toBe('m::10');
    expect(map['m::4']).toBeUndefined();
  });

  it('cycles round the rail', () => {
    expect(cycleStake(stakes, { id: 2, value: 25 }, 'next')?.id).toBe(0);
    expect(cycleStake(stakes, { id: 0, value: 5 }, 'prev')?.id).toBe(2);
    expect(cycleStake(stakes, null, 'next')?.id).toBe(0);
    expect(cycleStake(stakes, { id: 'custom', value: 1 }, 'prev')?.id).toBe(2);
  });
});

describe('stake arithmetic at 0.2', () => {
  // A lay's ratio is p / (1 − p): a lay of 10 under "stake" wins 10 at a cost of 40.
  it.each([
    ['back', 'stake', 10, 40],
    ['lay', 'stake', 40, 10],
    ['lay', 'liability', 10, 2.5],
    ['back', 'exposure', 2.5, 10],
    ['lay', 'exposure', 10, 2.5],
    ['back', 'liability', 10, 40],
    ['back', 'profit', 2.5, 10],
    ['lay', 'profit', 40, 10],
  ])('%s under %s costs %d and wins %d', (side, plan, cost, win) => {
    const out = stakePlanAmounts(side, 0.2, 10, plan);
    expect(out?.cost).toBeCloseTo(cost, 9);
    expect(out?.win).toBeCloseTo(win, 9);
    expect(stakeText(side, 0.2, 10, plan)).toEqual({
      odd: 0.2,
      stake: cost.toFixed(2),
      profitLiability: win.toFixed(2),
    });
  });

  it.each([
    ['price 0', 'back', 0, 10],
    ['price 1', 'back', 1, 10],
    ['no amount', 'back', 0.5, 0],
    ['NaN amount', 'lay', 0.5, NaN],
    ['no side', 'up', 0.5, 10],
  ])('gives nothing for %s', (_what, side, p, a) => {
    expect(stakePlanAmounts(side, p, a)).toBeUndefined();
  });

  it.each([
    ['back', 'stake', { stake: '10.00', profitLiability: '40.00' }],
    ['lay', 'stake', { stake: '10.00', profitLiability: '40.00' }],
    ['lay', 'liability', { stake: '2.50', profitLiability: '10.00' }],
    ['back', 'exposure', { stake: '2.50', profitLiability: '10.00' }],
  ])('at decimal odds 5 a %s under %s', (side, plan, texts) => {
    expect(stakeText(side, 5, 10, plan)).toEqual({ odd: 5, ...texts });
  });

  it('takes the size as the raw stake in legacy cash-out mode whatever the plan', () => {
    for (const plan of ['stake', 'liability', 'exposure'])
      for (const side of ['back', 'lay']) expect(rawStakeOf(side, 0.2, 10, plan, 'legacy')).toBe(10);
    expect(rawStakeOf('back', 0.2, 10, 'stake', 'traditional')).toBeCloseTo(40, 9);
    expect(rawStakeOf('back', 1.5, 10, 'stake', 'legacy')).toBeUndefined();
  });
});
