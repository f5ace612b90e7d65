// The page's entry rules against the case file the back end's ledger tests
// read: both sides must hold the same entries under the same keys.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

import {
  cleanRewardEntries,
  mergeRewardEntries,
  normalizeRewardEntry,
  rewardEntryKey,
  sixDecimals,
} from '../../session/fees/rewards';

interface Cases {
  keys: { entry: unknown; key: string }[];
  entries: { raw: unknown; entry: unknown }[];
  order: { now: number; incoming: unknown[]; ledger: unknown[] };
  window: { now: number; incoming: unknown[]; ledger: unknown[] };
}

const cases = JSON.parse(
  readFileSync(new URL('../../../tests/rewards_ledger/ledger-cases.json', import.meta.url), 'utf8'),
) as Cases;

describe('the shared ledger cases', () => {
  it.each(cases.keys.map((c) => [c.key, c.entry] as const))('keys an entry as %s', (key, entry) =>
    expect(rewardEntryKey(normalizeRewardEntry(entry)!)).toBe(key),
  );

  it.each(cases.entries.map((c) => [JSON.stringify(c.raw), c] as const))('reads %s', (_, c) =>
    expect(normalizeRewardEntry(c.raw)).toEqual(c.entry),
  );

  // Any millisecond within the back end's second gives the same window.
  it.each([
    ['order', 0],
    ['window', 0],
    ['window', 999],
  ] as const)('merges the %s case (now + %i ms) as the back end does', (name, ms) => {
    const { now, incoming, ledger } = cases[name];
    const nowMs = now * 1000 + ms;
    expect(mergeRewardEntries([], incoming, { nowMs })).toEqual(ledger);
    expect(cleanRewardEntries(incoming, { nowMs })).toEqual(ledger);
  });
});

describe('sixDecimals', () => {
  it.each([
    [0.0078125, '0.007812'],
    [0.0234375, '0.023438'],
    [-0, '-0.000000'],
    [0, '0.000000'],
    [1.0000005, '1.000001'], // just above the tie in binary
    [2.5e-7, '0.000000'],
    [123456789.123456789, '123456789.123457'],
    [1e21, '1000000000000000000000.000000'],
    [5e-324, '0.000000'],
    [-4, '-4.000000'],
  ])('writes %d as %s', (value, text) => expect(sixDecimals(value)).toBe(text));
});
