import { describe, expect, it } from 'vitest';

import { tierView } from '../../session/fees/tiers';
import {
  decideCelebration,
  readCelebrationRecord,
  shortDate,
  writeCelebrationRecord,
  type CelebrationRecord,
} from './decide';

const NOW = 1_779_278_400; // 2026-05-20 12:00 UTC
const W = '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a';
const pay = (timestamp: number, usdcSize: number, type = 'TAKER_REBATE') => ({
  type,
  usdcSize,
  timestamp,
  transactionHash: '',
});
const tier = (n: number) => tierView({ tier: n });

function memory(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

describe('decideCelebration', () => {
  it('only writes a record the first time, from the newest entry or now', () => {
    expect(
      decideCelebration({ record: null, entries: [pay(NOW - 50, 1)], tierInfo: tier(2), nowSec: NOW + 0.7 }),
    ).toEqual({
      show: false,
      rewards: null,
      tierUp: null,
      nextRecord: { lastSeenRewardTs: NOW - 50, lastSeenTier: 2 },
      persistNow: true,
    });
    expect(
      decideCelebration({
        record: { lastSeenRewardTs: null, lastSeenTier: 3 },
        entries: 'x',
        tierInfo: null,
        nowSec: NOW + 0.7,
      }).nextRecord,
    ).toEqual({ lastSeenRewardTs: NOW, lastSeenTier: null });
  });

  it('holds back payments below half a cent until together they reach it', () => {
    const record = { lastSeenRewardTs: NOW - 1000, lastSeenTier: 2 };
    const small = [pay(NOW - 30, 0.001), pay(NOW - 20, 0.001), pay(NOW - 10, 0.001)];
    const first = decideCelebration({ record, entries: small, tierInfo: tier(2), nowSec: NOW });
    expect(first).toMatchObject({ show: false, persistNow: false, nextRecord: record });
    const more = [pay(NOW - 5, 0.002), ...small, pay(NOW - 2000, 5)];
    const second = decideCelebration({ record, entries: more, tierInfo: tier(2), nowSec: NOW });
    expect(second).toMatchObject({
      show: true,
      rewards: { count: 4, since: NOW - 1000 },
      nextRecord: { lastSeenRewardTs: NOW - 5 },
    });
    expect(second.rewards!.amount).toBeCloseTo(0.005, 9);
    expect(second.rewards!.payments.map((p) => p.timestamp)).toEqual([NOW - 5, NOW - 10, NOW - 20, NOW - 30]);
  });

  it('records a fall of the tier silently and announces the rise back from the table name', () => {
    const record: CelebrationRecord = { lastSeenRewardTs: NOW - 100, lastSeenTier: 4 };
    const fall = decideCelebration({ record, entries: [], tierInfo: tier(3), nowSec: NOW });
    expect(fall).toMatchObject({ show: false, tierUp: null, persistNow: true, nextRecord: { lastSeenTier: 3 } });
    const rise = decideCelebration({ record: fall.nextRecord, entries: [], tierInfo: tier(4), nowSec: NOW });
    expect(rise).toMatchObject({
      show: true,
      tierUp: { from: 3, to: 4, name: 'Platinum', rebate: 32 },
      persistNow: false,
    });
    // A record without a tier takes the current one without announcing it.
    expect(
      decideCelebration({
        record: { lastSeenRewardTs: NOW, lastSeenTier: null },
        entries: [],
        tierInfo: tier(5),
        nowSec: NOW,
      }),
    ).toMatchObject({ show: false, persistNow: true, nextRecord: { lastSeenTier: 5 } });
  });
});

describe('the celebration record', () => {
  const key = `zentavrill-celebration-${W}`;
  it('is written as compact JSON in field order under the lower-case wallet', () => {
    const storage = memory();
    expect(
      writeCelebrationRecord(storage, W.toUpperCase().replace('0X', '0x'), {
        lastSeenTier: 2,
        lastSeenRewardTs: 5,
      } as CelebrationRecord),
    ).toBe(true);
    expect(storage.map.get(key)).toBe('{"lastSeenRewardTs":5,"lastSeenTier":2}');
    expect(readCelebrationRecord(storage, W)).toEqual({ lastSeenRewardTs: 5, lastSeenTier: 2 });
  });

  it.each([
    ['{"lastSeenRewardTs":1700000000.9,"lastSeenTier":6}', { lastSeenRewardTs: 1_700_000_000, lastSeenTier: 6 }],
    ['{"lastSeenRewardTs":-1,"lastSeenTier":7}', { lastSeenRewardTs: null, lastSeenTier: null }],
    ['{"lastSeenRewardTs":"5","lastSeenTier":2.5}', { lastSeenRewardTs: null, lastSeenTier: null }],
    ['[1,2]', null],
    ['not json', null],
  ])('reads %s', (text, record) => expect(readCelebrationRecord(memory({ [key]: text }), W)).toEqual(record));

  it('gives no record and no write where storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(readCelebrationRecord(broken, W)).toBeNull();
    expect(writeCelebrationRecord(broken, W, { lastSeenRewardTs: 1, lastSeenTier: 0 })).toBe(false);
    expect(readCelebrationRecord(null, W)).toBeNull();
  });
});

describe('shortDate', () => {
  process.env.TZ = 'UTC';
  it.each([
    ['en', false, '20 May'],
    ['en-US', true, 'Wed 20 May'],
    ['pt', false, '20 mai'],
    ['de', false, '20 May'],
  ])('in %s (weekday %s) is %s', (language, weekday, text) => expect(shortDate(NOW, language, { weekday })).toBe(text));
  it('is empty for a bad time', () => expect(shortDate(Number.NaN, 'en')).toBe(''));
});
