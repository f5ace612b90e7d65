import { describe, expect, it, vi } from 'vitest';

import { rebateTotals, tierProgress } from '../../../tests/reference/account-figures.mjs';
import { pickTierRecord, tierTint, tierView, tierColour } from '../../session/fees/tiers';
import { lookupTakerTier, type NetRequest } from '../../sports/aux-host/client';
import {
  activitySince,
  activityTimeMs,
  coverageClaim,
  rebateKind,
  statementRowActivity,
  summarizeRebates,
} from './rebates';

const A = '0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a';
const B = '0x2222222222222222222222222222222222222222';

describe('tier records', () => {
  it.each([
    ['tier 2 at 25,000', { tier: 2, wv_30d: 25_000 }, 2, 25_000],
    ['tier 2.6', { tier: 2.6, wv30d: '30000' }, 3, 30_000],
    ['tier −1', { tierLevel: -1 }, 0, 0],
    ['tier 9', { tier: 9, wv_30d: 12_000_000 }, 6, 12_000_000],
  ])('%s', (_, record, tier, volume) => {
    const view = tierView(record)!;
    expect(view.tier).toBe(tier);
    const want = tierProgress(tier, volume);
    expect(Math.round(view.progress * 1e6)).toBe(want.progressPpm);
    expect(view.next?.remaining ?? 0).toBe(want.remaining);
    if (tier === 6) expect(view.next).toBeNull();
  });

  it('25,000 at tier 2 needs 175,000 more for Gold', () =>
    expect(tierView({ tier: 2, wv_30d: 25_000 })).toMatchObject({
      progress: expect.closeTo(0.0278, 3),
      next: { name: 'Gold', remaining: 175_000, reached: false },
    }));

  it.each([
    ['Tier 3', 'Gold'],
    ['tier3', 'Gold'],
    ['  ', 'Gold'],
    ['Gold VIP', 'Gold VIP'],
  ])('a tier name %j shows as %s', (tier_name, name) => expect(tierView({ tier: 3, tier_name })?.name).toBe(name));

  it.each([
    [
      'two records of other addresses',
      [
        { tier: 1, address: B },
        { tier: 2, address: B },
      ],
      null,
    ],
    ['one record without an address', { tiers: [{ tier: 4 }] }, 4],
    [
      'the record of the address among others',
      [
        { tier: 1, address: B },
        { tier: 5, address: A.toUpperCase() },
      ],
      5,
    ],
    ['one record of another address', { tier: 1, address: B }, null],
    ['a record without a tier', { address: A }, null],
  ])('%s', (_, reply, tier) => expect(pickTierRecord(reply, A)?.tier ?? null).toBe(tier));

  it.each([
    [3, 0.24, '#e3b3413d'],
    [3, 2, '#e3b341ff'],
    [1, -1, '#c4844a00'],
    [9, 0.5, '#d6d3d180'],
  ])('tier %s tinted at %s is %s', (tier, a, colour) => expect(tierTint(tier, a)).toBe(colour));
  it('gives an unknown tier the colour of tier 0', () => expect(tierColour(2.5)).toBe(tierColour(0)));
});

describe('lookupTakerTier', () => {
  const net = (reply: Partial<{ status: number; body: string }> | Error) =>
    vi.fn<NetRequest>(async () => {
      if (reply instanceof Error) throw reply;
      return reply as { status: number; body: string };
    });

  it('asks the tier service once, through net_request, for the address', async () => {
    const request = net({ status: 200, body: JSON.stringify([{ tier: 2, address: A }]) });
    expect(await lookupTakerTier(request, A, 'https://aux.example//')).toMatchObject({ tier: 2 });
    expect(request).toHaveBeenCalledWith({ method: 'GET', url: `https://aux.example/tiers?address=${A}`, body: null });
  });

  it.each([
    ['a 500', { status: 500, body: '{"tier":2}' }],
    ['an HTML page at 200', { status: 200, body: '<html>down</html>' }],
    ['no status', { body: '{"tier":2}' }],
    ['a refused call', new Error('net_request: request failed')],
    ['records of other addresses', { status: 200, body: JSON.stringify({ tiers: [{ tier: 2, address: B }] }) }],
  ])('gives no tier for %s', async (_, reply) => expect(await lookupTakerTier(net(reply), A)).toBeNull());

  it('asks nothing without an address', async () => {
    const request = net({ status: 200, body: '{"tier":1}' });
    expect(await lookupTakerTier(request, '')).toBeNull();
    expect(request).not.toHaveBeenCalled();
  });
});

describe('rebate sums', () => {
  const NOW = Date.UTC(2026, 4, 20);
  const S = NOW / 1000;
  const rows = [
    { type: 'TAKER_REBATE', usdcSize: '1.25', timestamp: S - 86_400 },
    { type: 'taker_rebate', usdcSize: 0.5, timestamp: (S - 40 * 86_400) * 1000 },
    // Ten integer digits and a fraction: seconds, so inside the 30 days.
    { type: 'MAKER_REBATE', usdcSize: 2.000001, timestamp: String(S - 3600 + 0.5) },
    { type: 'MAKER_REBATE', usdcSize: 'x', timestamp: S },
    { type: 'MAKER_REBATE', usdcSize: 3, timestamp: S - 31 * 86_400 },
    { type: 'REWARD', usdcSize: 9, timestamp: S },
  ];

  it('sums each kind all time and over 30 days, as the reference does', () => {
    const got = summarizeRebates(rows, NOW);
    const want = rebateTotals(rows, NOW);
    expect(Object.fromEntries(Object.entries(got).map(([k, v]) => [k, Math.round(v * 1e6)]))).toEqual(want);
  });

  it.each([
    [1715000000.5, 1715000000500],
    ['1715000000123', 1715000000123],
    ['', null],
    [undefined, null],
    ['later', null],
  ])('reads the time %j as %s', (value, ms) => expect(activityTimeMs(value)).toBe(ms));

  it('kinds and statement rows', () => {
    expect([
      rebateKind({ type: 'maker_rebate' }),
      rebateKind({ type: 'TAKER_REBATE' }),
      rebateKind({ type: 'REWARD' }),
    ]).toEqual(['maker', 'taker', null]);
    expect(summarizeRebates('nope')).toEqual({ takerTotal: 0, taker30d: 0, makerTotal: 0, maker30d: 0 });
    const raw = { type: 'TAKER_REBATE', usdcSize: 1, timestamp: 1_700_000_000 };
    expect(statementRowActivity({ raw })).toBe(raw);
    expect(
      statementRowActivity({ transactionType: 'MAKER_REBATE', profitLoss: -2, placedDate: '2026-05-01T00:00:00.000Z' }),
    ).toEqual({ type: 'MAKER_REBATE', usdcSize: 2, timestamp: Date.UTC(2026, 4, 1) });
    expect(activitySince([{ raw }, { raw: { ...raw, timestamp: 1_600_000_000 } }, 'x'], 1_650_000_000_000)).toEqual([
      raw,
    ]);
    expect(activitySince([{ raw }], null)).toEqual([]);
  });

  it.each([
    [
      '12 days, short of the floor',
      { segments: [{ from: NOW - 12 * 86_400_000, to: NOW }], providerFloorMs: NOW - 90 * 86_400_000 },
      { since: NOW - 12 * 86_400_000, complete: false, covers30d: false },
    ],
    [
      'down to the floor',
      { segments: [{ from: NOW - 90 * 86_400_000, to: NOW }], providerFloorMs: NOW - 90 * 86_400_000 },
      { since: NOW - 90 * 86_400_000, complete: true, covers30d: true },
    ],
    ['nothing', { segments: [], providerFloorMs: null }, { since: null, complete: false, covers30d: false }],
  ])('the coverage claim of %s', (_, coverage, claim) => expect(coverageClaim(coverage, NOW)).toEqual(claim));
});
