import { describe, expect, it } from 'vitest';
import { pickTierRecord, tierView } from './tiers';

const A = '0xAbC0000000000000000000000000000000000001';

describe('pickTierRecord', () => {
  const mine = { address: A.toLowerCase(), tier: 2 };
  const other = { address: '0x2', tierLevel: 3 };

  it.each([
    ['a list, by address ignoring case', [other, mine], A, mine],
    ['the tiers of an object', { tiers: [mine, other] }, A, mine],
    ['an object alone', mine, undefined, mine],
    ['the only record without an address', [{ tier: 1 }], A, { tier: 1 }],
    ['the only record of another address', [other], A, null],
    ['two records without an address asked', [mine, other], undefined, null],
    ['records without a tier number', [{ address: A, tier: 'gold' }, { address: A }], A, null],
    ['an answer that is not a record', 'x', A, null],
  ])('%s', (_, answer, address, picked) => expect(pickTierRecord(answer, address)).toEqual(picked));
});

describe('tierView', () => {
  it.each([
    [
      'a middle tier with progress',
      { tier: 2, wv_30d: 110_000 },
      {
        tier: 2,
        name: 'Silver',
        rebate: 8,
        bonus: 50,
        wv30d: 110_000,
        progress: 0.5,
        next: { tier: 3, name: 'Gold', rebate: 18, bonus: 250, threshold: 200_000, remaining: 90_000, reached: false },
      },
    ],
    [
      'a tier beyond the table',
      { tier: 9 },
      { tier: 6, name: 'Obsidian', rebate: 50, bonus: 25_000, wv30d: 0, progress: 1, next: null },
    ],
  ])('%s', (_, record, view) => expect(tierView(record)).toEqual(view));

  it.each([
    ['tier 3', { tier: 3, tier_name: 'tier 3' }, 'Gold'],
    ['TIER3', { tierLevel: 3, tierName: ' TIER3 ' }, 'Gold'],
    ['a name of its own', { tier: 3, tier_name: ' Gold Plus ' }, 'Gold Plus'],
    ['a blank name', { tier: 1, tier_name: '  ' }, 'Bronze'],
  ])('names %s', (_, record, name) => expect(tierView(record)?.name).toBe(name));

  it.each([
    ['volume below the tier clamps progress to 0', { tier: 1, wv30d: 10 }, 0, 19_990, false],
    ['volume past the next threshold clamps to 1', { tier: 1, wv_30d: 50_000 }, 1, 0, true],
    ['a negative rounded tier reads as 0', { tier: -0.4, wv_30d: 1000 }, 0.5, 1000, false],
  ])('%s', (_, record, progress, remaining, reached) => {
    const view = tierView(record);
    expect([view?.progress, view?.next?.remaining, view?.next?.reached]).toEqual([progress, remaining, reached]);
  });

  it.each([[null], [{}], [{ tier: 'x' }], [{ tier: Number.NaN }]])('gives null for %j', (record) =>
    expect(tierView(record)).toBeNull(),
  );
});
