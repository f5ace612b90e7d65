import { describe, expect, it, vi } from 'vitest';
import { createFeeRates, FEE_RATES_STORAGE_KEY, installFeeRateConsole } from './fee-rates';

const KEY = FEE_RATES_STORAGE_KEY;
const DAY = 24 * 3600 * 1000;
const NOW = Date.UTC(2026, 0, 10);

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: vi.fn((key: string) => items.get(key) ?? null),
    setItem: vi.fn((key: string, value: string) => void items.set(key, value)),
    removeItem: vi.fn((key: string) => void items.delete(key)),
    stored: () => {
      const text = items.get(KEY);
      return text === undefined ? undefined : (JSON.parse(text) as Record<string, unknown>);
    },
  };
}

function page(storage = memoryStorage(), clock = { t: NOW }) {
  return { rates: createFeeRates({ storage: () => storage, now: () => clock.t }), storage, clock };
}

const enabled = (feeSchedule: unknown) => ({ feesEnabled: true, feeSchedule });

describe('schedule rates', () => {
  it('come before learnt rates, and a disabled schedule means no fee', () => {
    const { rates } = page();
    rates.learnTakerRate('0xa', 0.1, { observedAtMs: NOW });
    rates.learnTakerRate('0xb', 0.07, { observedAtMs: NOW });
    rates.recordFeeSchedule('0xA', { feesEnabled: false });
    expect([rates.takerRateFor('0xa'), rates.takerRateFor('0xB'), rates.takerRateFor('0xnone')]).toEqual([
      0,
      0.07,
      null,
    ]);
    expect([rates.takerRateFor(undefined, '0xnone', '0xb', '0xa'), rates.takerRateOrZero('0xnone')]).toEqual([0, 0]);
    expect(rates.scheduleRates(['0xA', '0xb'])).toEqual({ '0xa': 0 });
  });

  it.each([
    ['exponent 2', enabled({ rate: 0.02, exponent: 2 }), undefined],
    ['a rate above the cap', enabled({ rate: 0.3, exponent: 1 }), undefined],
    ['a negative rate', enabled({ rate: -0.01 }), undefined],
    ['a schedule that also charges makers', enabled({ rate: 0.02, takerOnly: false }), undefined],
    ['fees enabled without a schedule', { feesEnabled: true }, undefined],
    ['no word on fees', { feeSchedule: { rate: 0.02 } }, undefined],
    ['an absent exponent', enabled({ rate: 0.02 }), 0.02],
    ['a full schedule', enabled({ rate: 0.25, exponent: 1, takerOnly: true }), 0.25],
  ])('%s', (_, fields, rate) => {
    const { rates } = page();
    rates.recordFeeSchedule('0xm', fields);
    expect(rates.scheduleRates(['0xm'])['0xm']).toBe(rate);
  });

  it('forget the least recently written market beyond 2,000', () => {
    const { rates } = page();
    for (let i = 0; i < 2000; i += 1) rates.recordFeeSchedule(`m${i}`, { feesEnabled: false });
    rates.recordFeeSchedule('m0', { feesEnabled: false });
    rates.recordFeeSchedule('m2000', { feesEnabled: false });
    expect(Object.keys(rates.scheduleRates(['m0', 'm1', 'm2', 'm2000']))).toEqual(['m0', 'm2', 'm2000']);
  });
});

describe('learning', () => {
  it.each([
    ['caps a rate at 0.25', [[0.4, NOW]], { r: 0.25, at: NOW }],
    ['stores an observation 2 minutes ahead as undated', [[0.05, NOW + 120_000]], { r: 0.05, at: 0 }],
    ['takes an observation within a minute ahead as dated', [[0.05, NOW + 60_000]], { r: 0.05, at: NOW + 60_000 }],
    [
      'keeps a dated rate over an undated one',
      [
        [0.05, NOW],
        [0.09, undefined],
      ],
      { r: 0.05, at: NOW },
    ],
    [
      'keeps a dated rate over an older one',
      [
        [0.05, NOW],
        [0.09, NOW - 1],
      ],
      { r: 0.05, at: NOW },
    ],
    [
      'replaces an undated rate with a dated one',
      [
        [0.05, 0],
        [0.09, NOW - 1],
      ],
      { r: 0.09, at: NOW - 1 },
    ],
    [
      'ignores rates that are not numbers or negative',
      [
        [0.05, NOW],
        [Number.NaN, NOW + 1],
        ['', NOW + 2],
        [-0.01, NOW + 3],
        [null, NOW + 4],
      ],
      { r: 0.05, at: NOW },
    ],
  ] as const)('%s', (_, observations, stored) => {
    const { rates, storage } = page();
    for (const [rate, at] of observations) rates.learnTakerRate('0xM', rate, { observedAtMs: at });
    expect(storage.stored()).toEqual({ '0xm': stored });
  });

  it('ignores an empty market key', () => {
    const { rates, storage } = page();
    rates.learnTakerRate(' ', 0.1, { observedAtMs: NOW });
    expect(storage.setItem).not.toHaveBeenCalled();
  });
});

describe('stored rates', () => {
  it('load once, skipping stale, out-of-range and cleared entries', () => {
    const storage = memoryStorage({
      [KEY]: JSON.stringify({
        bare: 0.03,
        fresh: { r: 0.04, at: NOW - DAY },
        stale: { r: 0.05, at: NOW - 8 * DAY },
        high: { r: 0.5, at: NOW },
        old_clear: { r: 0.06, at: NOW - 3 * DAY },
        __clearedAt: NOW - 2 * DAY,
      }),
    });
    const { rates } = page(storage);
    expect(rates.learnedRates()).toEqual({ fresh: { rate: 0.04, observedAt: new Date(NOW - DAY).toISOString() } });
    rates.takerRateFor('bare');
    expect(storage.getItem).toHaveBeenCalledTimes(1);
  });

  it('read a bare number as an undated rate', () => {
    const { rates } = page(memoryStorage({ [KEY]: '{"0xa":0.03}' }));
    expect(rates.learnedRates()).toEqual({ '0xa': { rate: 0.03, observedAt: null } });
  });

  it.each([
    ['text that is not JSON', 'not json{'],
    ['JSON that is not an object', '[1,2]'],
  ])('remove %s', (_, text) => {
    const storage = memoryStorage({ [KEY]: text });
    const { rates } = page(storage);
    expect(rates.takerRateFor('0xa')).toBeNull();
    expect(storage.removeItem).toHaveBeenCalledWith(KEY);
  });

  it('survive a storage that throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {},
    };
    const rates = createFeeRates({ storage: () => broken, now: () => NOW });
    rates.learnTakerRate('0xa', 0.1, { observedAtMs: NOW });
    expect(rates.takerRateFor('0xa')).toBe(0.1);
    const none = createFeeRates({
      storage: () => {
        throw new Error('no storage');
      },
      now: () => NOW,
    });
    none.learnTakerRate('0xa', 0.1, { observedAtMs: NOW });
    expect(none.takerRateFor('0xa')).toBe(0.1);
  });

  it('are shared by windows: a save takes over newer and missing entries', () => {
    const storage = memoryStorage();
    const a = page(storage).rates;
    const b = page(storage).rates;
    a.takerRateFor('x');
    b.takerRateFor('x');
    a.learnTakerRate('0xa', 0.01, { observedAtMs: NOW - 10 });
    b.learnTakerRate('0xb', 0.02, { observedAtMs: NOW });
    a.learnTakerRate('0xb', 0.03, { observedAtMs: NOW - 5 });
    expect(storage.stored()).toEqual({ '0xa': { r: 0.01, at: NOW - 10 }, '0xb': { r: 0.02, at: NOW } });
    expect(a.takerRateFor('0xb')).toBe(0.02);
  });

  it('stay cleared across two windows', () => {
    const storage = memoryStorage();
    const clock = { t: NOW };
    const a = page(storage, clock).rates;
    const b = page(storage, clock).rates;
    a.learnTakerRate('0xa', 0.01, { observedAtMs: NOW - 10 });
    a.learnTakerRate('0xu', 0.02, {});
    b.learnTakerRate('0xb', 0.03, { observedAtMs: NOW - 5 });
    clock.t = NOW + 1000;
    expect(a.clearLearnedRates()).toBe('cleared');
    expect(storage.stored()).toEqual({ __clearedAt: NOW + 1000 });
    a.learnTakerRate('0xa', 0.04, { observedAtMs: NOW + 1000 });
    expect(a.takerRateFor('0xa')).toBeNull();
    // The other window still holds its rates until its next save reads the cleared time.
    expect(b.takerRateFor('0xb')).toBe(0.03);
    b.learnTakerRate('0xc', 0.05, { observedAtMs: NOW + 2000 });
    expect(b.learnedRates()).toEqual({ '0xc': { rate: 0.05, observedAt: new Date(NOW + 2000).toISOString() } });
    b.learnTakerRate('0xb', 0.06, { observedAtMs: NOW + 500 });
    expect(b.takerRateFor('0xb')).toBeNull();
    const c = page(storage, clock).rates;
    expect(Object.keys(c.learnedRates())).toEqual(['0xc']);
  });
});

describe('fee-table version', () => {
  it('rises only when a value changes, and a failing listener does not stop the others', () => {
    const { rates } = page();
    const heard: string[] = [];
    rates.onFeeTableChange(() => {
      throw new Error('listener fault');
    });
    const remove = rates.onFeeTableChange(() => heard.push('b'));
    rates.recordFeeSchedule('0xa', enabled({ rate: 0.02 }));
    rates.recordFeeSchedule('0xa', enabled({ rate: 0.02 }));
    rates.learnTakerRate('0xb', 0.1, { observedAtMs: NOW });
    rates.learnTakerRate('0xb', 0.1, { observedAtMs: NOW + 1 });
    expect([rates.feeTableVersion(), heard.length]).toEqual([2, 2]);
    remove();
    rates.clearLearnedRates();
    expect([rates.feeTableVersion(), heard.length]).toEqual([3, 2]);
  });
});

describe('trade fee rates', () => {
  it.each([
    ['a rate', 0.02, 0.02],
    ['zero', 0, 0],
    ['numeric text', '0.01', 0.01],
    ['a negative rate', -1, null],
    ['infinity', Number.POSITIVE_INFINITY, null],
    ['empty text', '', null],
    ['null', null, null],
  ])('note %s', (_, rate, held) => {
    const { rates } = page();
    rates.noteTradeFeeRate('0xM', rate);
    expect(rates.tradeFeeRate('0xm')).toBe(held);
    expect(rates.tradeFeeRateOrZero('0xm')).toBe(held ?? 0);
  });
});

it('offers the learnt rates to the console', () => {
  const { rates, storage } = page();
  const target: Record<string, unknown> = {};
  installFeeRateConsole(target, rates);
  rates.learnTakerRate('0xa', 0.1, { observedAtMs: NOW });
  expect((target.__pmFeeRates as () => unknown)()).toEqual({
    '0xa': { rate: 0.1, observedAt: new Date(NOW).toISOString() },
  });
  expect((target.__pmClearLearnedRates as () => unknown)()).toBe('cleared');
  expect(storage.stored()).toEqual({ __clearedAt: NOW });
});
