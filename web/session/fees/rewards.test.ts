import { describe, expect, it } from 'vitest';
import {
  cleanRewardEntries,
  mergeRewardEntries,
  normalizeRewardEntry,
  rewardEntryKey,
  rewardReadStart,
  sumRewardEntries,
} from './rewards';

const NOW_MS = 1_700_000_000_000;
const NOW_S = NOW_MS / 1000;
const DAY = 86_400;
const HASH = '0x' + 'ab'.repeat(32);

describe('normalizeRewardEntry', () => {
  it.each([
    ['a timestamp in ms', { type: 'REWARD', usdcSize: 1, timestamp: 1_700_000_000_000 }, { timestamp: 1_700_000_000 }],
    [
      'a fractional timestamp, truncated',
      { type: 'REWARD', usdcSize: 1, timestamp: 1_700_000_000.9 },
      { timestamp: 1_700_000_000 },
    ],
    ['a lower-case type', { type: 'reward', usdcSize: 1, timestamp: 5 }, { type: 'REWARD' }],
    ['the size when no usdc size', { type: 'MAKER_REBATE', size: '2.5', timestamp: 5 }, { usdcSize: 2.5 }],
    [
      'an upper-case hash',
      { type: 'REWARD', usdcSize: 1, timestamp: 5, transactionHash: HASH.toUpperCase().replace('0X', '0x') },
      { transactionHash: HASH },
    ],
    [
      'a hash that is too long',
      { type: 'REWARD', usdcSize: 1, timestamp: 5, transactionHash: '0x' + 'a'.repeat(129) },
      { transactionHash: '' },
    ],
    [
      'a hash that is not hex',
      { type: 'REWARD', usdcSize: 1, timestamp: 5, transactionHash: '0xzz' },
      { transactionHash: '' },
    ],
  ])('reads %s', (_, raw, part) => expect(normalizeRewardEntry(raw)).toMatchObject(part));

  it.each([
    ['an unknown type', { type: 'BONUS', usdcSize: 1, timestamp: 5 }],
    ['a timestamp of 0', { type: 'REWARD', usdcSize: 1, timestamp: 0 }],
    ['a timestamp below one second', { type: 'REWARD', usdcSize: 1, timestamp: 0.5 }],
    ['an amount that is not a number', { type: 'REWARD', usdcSize: 'x', timestamp: 5 }],
    ['no amount', { type: 'REWARD', timestamp: 5 }],
    ['not an object', 'REWARD'],
  ])('drops %s', (_, raw) => expect(normalizeRewardEntry(raw)).toBeNull());
});

describe('mergeRewardEntries', () => {
  const entry = (timestamp: number, usdcSize: unknown = 1, type = 'REWARD', transactionHash = '') => ({
    type,
    usdcSize,
    timestamp,
    transactionHash,
  });

  it('treats amounts written 1.5 and 1.50 as one entry, the first copy kept', () => {
    const merged = mergeRewardEntries([{ ...entry(NOW_S, '1.5'), held: true }], [entry(NOW_S, '1.50')], {
      nowMs: NOW_MS,
    });
    expect(merged).toEqual([{ type: 'REWARD', usdcSize: 1.5, timestamp: NOW_S, transactionHash: '' }]);
    expect(rewardEntryKey(merged[0]!)).toBe('|REWARD|1.500000|1700000000');
  });

  it('keeps 30 days back to 1 ahead, newest first, ties by the greater key, at most max', () => {
    const held = [entry(NOW_S - 30 * DAY - 1), entry(NOW_S - 30 * DAY), entry(NOW_S + DAY), entry(NOW_S + DAY + 1)];
    const incoming = [entry(NOW_S, 1, 'MAKER_REBATE'), entry(NOW_S, 1, 'TAKER_REBATE'), 'junk'];
    const merged = mergeRewardEntries(held, incoming, { nowMs: NOW_MS });
    expect(merged.map((e) => [e.timestamp, e.type])).toEqual([
      [NOW_S + DAY, 'REWARD'],
      [NOW_S, 'TAKER_REBATE'],
      [NOW_S, 'MAKER_REBATE'],
      [NOW_S - 30 * DAY, 'REWARD'],
    ]);
    expect(mergeRewardEntries(held, incoming, { nowMs: NOW_MS, max: 2 })).toEqual(merged.slice(0, 2));
    expect(cleanRewardEntries([...held, ...incoming], { nowMs: NOW_MS })).toEqual(merged);
  });
});

it('sums the entries with a finite amount', () => {
  expect(sumRewardEntries([{ usdcSize: 1.25 }, { usdcSize: 2 }, { usdcSize: Number.NaN }, {}])).toEqual({
    count: 2,
    sum: 3.25,
  });
});

describe('rewardReadStart', () => {
  const cutOff = NOW_S - 30 * DAY;
  it.each([
    ['nothing held', [], cutOff],
    ['an hour before the newest entry', [{ timestamp: NOW_S - 100 }, { timestamp: NOW_S - 50 }], NOW_S - 50 - 3600],
    ['never before the kept window', [{ timestamp: cutOff + 10 }], cutOff],
  ])('%s', (_, entries, start) => expect(rewardReadStart(entries, NOW_MS)).toBe(start));

  it('counts the cut-off from the whole second of now, as the back end does', () =>
    expect(rewardReadStart([], NOW_MS + 999)).toBe(cutOff));
});
