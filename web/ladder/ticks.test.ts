import { describe, expect, it } from 'vitest';
import {
  bucketOrderGridPrice,
  bucketProbabilityDisplayPrice,
  clampProbability,
  complementProbability,
  createDisplayProbabilityTicks,
  inferTailTick,
  makeTicks,
  makeTickSettings,
  milliGridList,
  resolveSubCentTick,
  roundTo,
  tickCacheKey,
  ticks,
} from './ticks';

/** A tick model of the test's own, with the settings it reads. */
function ownTicks() {
  const settings = makeTickSettings();
  return { settings, ticks: makeTicks(roundTo, settings) };
}

describe('roundTo', () => {
  it.each([
    [1.005, 2, 1],
    [2.5, 0, 3],
    [-2.5, 0, -2],
    [-0.0001, 2, 0],
    [0.125, 2, 0.13],
  ])('roundTo(%d, %d) = %d', (value, decimals, expected) => {
    expect(Object.is(roundTo(value, decimals), expected)).toBe(true);
  });
});

describe('grids', () => {
  it('builds the milli grids as numbers and texts', () => {
    const standard = milliGridList('standard', true);
    expect(standard).toHaveLength(109);
    expect([standard[0], standard[8], standard[9], standard[107], standard[108]]).toEqual([
      '0.001',
      '0.009',
      '0.01',
      '0.99',
      '0.999',
    ]);
    const full = milliGridList('fullRange') as readonly number[];
    expect(full).toHaveLength(171);
    expect([full[38], full[39], full[131], full[132]]).toEqual([0.039, 0.04, 0.96, 0.961]);
    expect((milliGridList('fullRange', true) as readonly string[]).filter((t) => t === '0.02' || t === '0.97')).toEqual(
      ['0.02', '0.97'],
    );
    expect(Object.isFrozen(full)).toBe(true);
  });

  it.each([
    [0.1, 9, '0.9'],
    [0.01, 99, '0.99'],
    [0.005, 199, '0.995'],
    [0.0025, 399, '0.9975'],
    [7, 99, '0.99'],
  ])('uniform grid of %d has %d rows ending at %s', (tickSize, rows, last) => {
    const texts = createDisplayProbabilityTicks({ tickSize, withFixed: true });
    expect(texts).toHaveLength(rows);
    expect(texts[rows - 1]).toBe(last);
    expect(createDisplayProbabilityTicks({ tickSize, withFixed: true })).toBe(texts);
  });

  it('names milli caches by view', () => {
    expect([tickCacheKey(0.001, 'standard'), tickCacheKey(0.001, 'fullRange'), tickCacheKey(0.005)]).toEqual([
      '0.001:x109',
      '0.001:x171',
      '0.005',
    ]);
  });
});

describe('bucketProbabilityDisplayPrice', () => {
  const cases: Array<[unknown, number, string, number | undefined]> = [
    [0.0049, 0.001, 'standard', 0.004],
    [0.0123, 0.001, 'standard', 0.01],
    [0.9995, 0.001, 'standard', 0.999],
    [0.0349, 0.001, 'fullRange', 0.034],
    [0.5, 0.001, 'fullRange', 0.5],
    [0.015, 0.01, 'standard', 0.01],
    [0.0299999999, 0.01, 'standard', 0.03],
    [0.3337, 0.0025, 'standard', 0.3325],
    [0.3337, 0.005, 'standard', 0.33],
    [0.57, 0.01, 'standard', 0.57],
    [0, 0.01, 'standard', 0.01],
    [-1, 0.01, 'standard', 0.01],
    [1, 0.01, 'standard', 0.99],
    [2, 0.001, 'standard', 0.999],
    ['0.42', 0.01, 'standard', 0.42],
    ['x', 0.01, 'standard', undefined],
    [Number.NaN, 0.01, 'standard', undefined],
    [0.4, 5, 'standard', 0.4],
  ];
  it.each(cases)('%s at tick %d (%s) falls to %s, also from the cache', (price, tick, view, row) => {
    expect(bucketProbabilityDisplayPrice(price, tick, view)).toBe(row);
    expect(bucketProbabilityDisplayPrice(price, tick, view)).toBe(row);
  });

  it('stays correct after a full cache is emptied', () => {
    for (let i = 0; i < 20_000; i++) bucketProbabilityDisplayPrice(0.2 + i * 1e-6, 0.01);
    expect(bucketProbabilityDisplayPrice(0.2, 0.01)).toBe(0.2);
    expect(bucketProbabilityDisplayPrice(0.2099, 0.01)).toBe(0.2);
  });

  it('uses the settings’ view when none is given, and the full range for the order grid', () => {
    const { settings, ticks: own } = ownTicks();
    settings.setTickView('fullRange');
    expect(own.bucketProbabilityDisplayPrice(0.0349, 0.001)).toBe(0.034);
    // Another tick model keeps its own view.
    expect(ticks.bucketProbabilityDisplayPrice(0.0349, 0.001)).toBe(0.03);
    settings.setTickView('standard');
    expect(own.bucketProbabilityDisplayPrice(0.0349, 0.001)).toBe(0.03);
    expect(bucketOrderGridPrice(0.0349, 0.001)).toBe(0.034);
  });
});

describe('tick resolution', () => {
  it('folds fine ticks into cents only with the fold on', () => {
    const { settings, ticks: own } = ownTicks();
    expect([
      own.resolveDisplayTickSize(0.005),
      own.resolveDisplayTickSize(0.0001),
      own.resolveDisplayTickSize(0.02),
    ]).toEqual([0.005, 0.001, 0.01]);
    settings.setCentsFold(true);
    expect(own.resolveDisplayTickSize(0.005)).toBe(0.01);
  });

  it.each([
    [0.035, 0.005],
    [0.0325, 0.0025],
    [0.031, 0.001],
    [0.5, undefined],
    [0.03, undefined],
    [0.9675, 0.0025],
  ])('inferTailTick(%d) = %s', (price, tick) => {
    expect(inferTailTick(price)).toBe(tick);
  });

  it('resolves the display tick of an order price', () => {
    const { settings, ticks: own } = ownTicks();
    expect(own.resolvePriceDisplayTick({ price: 0.335, marketTick: 0.005 })).toBe(0.005);
    expect(own.resolvePriceDisplayTick({ price: 0.031, marketTick: 0.01 })).toBe(0.001);
    expect(own.resolvePriceDisplayTick({ price: 0.5 })).toBe(0.01);
    settings.setCentsFold(true);
    // A fine tail price folded into cents still shows on the milli grid it lies on.
    expect(own.resolvePriceDisplayTick({ price: 0.035, marketTick: 0.01 })).toBe(0.001);
  });

  it.each([
    [{}, 0.52, undefined],
    [{ _displayIntent: { displayTick: 0.001 } }, 0.335, 0.001],
    [{ _displayIntent: { displayTick: 0.005 } }, 0.335, 0.0025],
    [{}, 0.031, 0.001],
    [{}, 0.335, 0.0025],
    [null, Number.NaN, undefined],
  ])('resolveSubCentTick(%j, %d) = %s', (bet, price, tick) => {
    expect(resolveSubCentTick(bet, price)).toBe(tick);
  });

  it('clamps and complements probabilities without noise', () => {
    expect([clampProbability(0), clampProbability(1.2), clampProbability(0.4), clampProbability('x')]).toEqual([
      0.001,
      0.999,
      0.4,
      undefined,
    ]);
    expect([complementProbability(0.7), complementProbability(0.001), complementProbability(Infinity)]).toEqual([
      0.3,
      0.999,
      undefined,
    ]);
  });
});

describe('decimal ladder', () => {
  it('holds 350 ticks from 1.01 to 1000 with texts and reverse forms', () => {
    expect(ticks.default).toHaveLength(350);
    expect([
      ticks.default[0],
      ticks.default[349],
      ticks.defaultStr[98],
      ticks.defaultStr[99],
      ticks.defaultStr[349],
    ]).toEqual([1.01, 1000, '1.99', '2.00', '1000']);
    expect(ticks.reverse[0]).toBe(1000);
    expect(ticks.reverseStr[349]).toBe('1.01');
    expect(ticks.defaultObj['2']).toBe(true);
    expect(ticks.create(true)).toEqual(ticks.defaultStr);
  });

  it.each([
    [2.01, 0, 2],
    [2.5, 1, 2.52],
    [990, 5, 1000],
    [1.005, -3, 1.01],
    [1005, 0, 1000],
    [3.97, -2, 3.85],
  ])('getTick(%d, %d) = %d', (odds, offset, tick) => {
    expect(ticks.getTick(odds, offset)).toBe(tick);
  });

  it('answers increments, closest ticks and distances', () => {
    expect([ticks.getIncrement(1000), ticks.getIncrement(2), ticks.getIncrement(1), ticks.getIncrement(150)]).toEqual([
      false,
      0.02,
      false,
      10,
    ]);
    expect([ticks.getClosestTick(2.01), ticks.getClosestTick(2.015)]).toEqual([2, 2.02]);
    expect(ticks.getTickDifference(2, 1.01)).toBe(99);
  });
});

describe('probability steps', () => {
  it.each([
    [0.537, 1, 0.01, 0.55],
    [0.995, 1, 0.01, 0.99],
    [0.0049, -3, 0.01, 0.01],
    [Number.NaN, 1, 0.005, 0.005],
    [0.3337, 1, 0.0025, 0.335],
  ])('getProbabilityTick(%d, %d, %d) = %d', (price, offset, tick, expected) => {
    expect(ticks.getProbabilityTick(price, offset, tick)).toBe(expected);
  });

  it('steps from the display row and counts tick distances', () => {
    expect(ticks.getProbabilityDisplayTick(0.537, 1, 0.01)).toBe(0.54);
    expect(ticks.getProbabilityDisplayTick(0.0123, 2, 0.001)).toBe(0.012);
    expect(ticks.getProbabilityTickDifference(0.2, 0.537, 0.01)).toBe(34);
  });

  it.each([
    [0.1, 0.1],
    [0.00999, 0.01],
    [0.0025000001, 0.0025],
    [0.0026, 0.001],
    [0.03, 0.01],
    [0.00005, 0.0001],
    [2, 0.01],
  ])('normalizeProbabilityTickSize(%d) = %d', (tick, expected) => {
    expect(ticks.normalizeProbabilityTickSize(tick)).toBe(expected);
  });
});

describe('getLadderTicks', () => {
  it.each([
    ['cent keys refining to milli', 0.01, { '0.52': 1, '0.523': 1 }, 109],
    ['coarse keys do not coarsen a cent market', 0.01, { '0.5': 1, '0.6': 1 }, 99],
    ['coarse keys without a tick size', undefined, { '0.5': 1, '0.6': 1 }, 99],
    ['a milli market keeps its tails with cent keys', 0.001, { '0.52': 1 }, 109],
    ['a half-cent market', 0.005, { '0.523': 1 }, 199],
    ['decimal odds', undefined, { '2.5': 1 }, 350],
  ])('%s', (_name, tickSize, state, rows) => {
    expect(ticks.getLadderTicks({ tickSize, state })).toHaveLength(rows);
  });

  it('uses the current view and reverses into a fresh list', () => {
    const { settings, ticks: own } = ownTicks();
    settings.setTickView('fullRange');
    const rows = own.getLadderTicks({ tickSize: 0.001, state: {}, reverse: true });
    expect(rows).toHaveLength(171);
    expect(rows[0]).toBe(0.999);
    expect(Object.isFrozen(rows)).toBe(false);
    expect(own.getLadderTickLookup({ state: {}, withFixed: true }).has('1000')).toBe(true);
  });
});
