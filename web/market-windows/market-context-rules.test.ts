import { describe, expect, it } from 'vitest';

import { remapStakeSelections } from '../ladder/stakes';
import { firstDisplayedRunners, keptDisplayedRunners, pickDisplayedRunners } from './displayed-runners';
import { ordersFingerprint, pricesFingerprint } from './market-fingerprints';
import {
  betListsOf,
  marketPlanChange,
  migrateStakeDefinitions,
  planChange,
  resolveRunnerBetStakePlan,
  writeOverride,
} from './market-context-rules';

const runner = (id: string, extra: Record<string, unknown> = {}) => ({ selectionId: id, runnerName: id, ...extra });
const settings = (marketGlobal: Record<string, unknown>) => ({ marketGlobal });

describe('displayed runners', () => {
  const five = [
    runner('a', { sortPriority: 5, lastPriceTraded: 0.1 }),
    runner('b', { sortPriority: 1, lastPriceTraded: 0.5 }),
    runner('c', { sortPriority: 3, lastPriceTraded: 0.05 }),
    runner('d', { sortPriority: 2, lastPriceTraded: 0.9 }),
    runner('e', { sortPriority: 4, lastPriceTraded: 0.2 }),
  ];
  it.each([
    ['"number" takes the lowest sortPriority', 'number', ['b', 'd', 'c']],
    ['"favourite" takes the lowest last traded price', 'favourite', ['c', 'a', 'e']],
  ])('%s', (_n, orderBy, expected) => {
    expect(firstDisplayedRunners({ runners: five }, settings({ maxLaddersOpen: 3, orderBy }))).toEqual(expected);
  });

  it.each([
    ['7 runners, limit 3', 7, 3, 3],
    ['7 runners, limit 9', 7, 9, 7],
    ['limit 0 means 3', 7, 0, 3],
  ])('%s shows %s', (_n, n, limit, shown) => {
    const market = { runners: Array.from({ length: n }, (_, i) => runner(`r${i}`)) };
    expect(firstDisplayedRunners(market, settings({ maxLaddersOpen: limit }))).toHaveLength(shown);
  });

  it.each([
    [
      'a yes/no market shows one ladder',
      [runner('y', { runnerName: ' Yes ' }), runner('n', { runnerName: 'NO' })],
      {},
      1,
    ],
    [
      'both teams to score is no mirror',
      [runner('y', { runnerName: 'Yes' }), runner('n', { runnerName: 'No' })],
      { marketType: 'BOTH_TEAMS_TO_SCORE' },
      2,
    ],
  ])('%s', (_n, runners, extra, shown) => {
    expect(firstDisplayedRunners({ runners, ...extra }, settings({ maxLaddersOpen: 3 }))).toHaveLength(shown);
  });

  it('a shown runner that leaves the market goes, and no other takes its place', () => {
    const before = { runners: ['a', 'b', 'c', 'd'].map((id) => runner(id)) };
    const shown = firstDisplayedRunners(before, settings({ maxLaddersOpen: 3 }));
    const after = { runners: ['a', 'c', 'd'].map((id) => runner(id)) };
    expect(keptDisplayedRunners(shown, after, settings({ maxLaddersOpen: 3 }))).toEqual(['a', 'c']);
  });

  it('a 4-runner list over limit 3 stays whole; fill and cap follow the call', () => {
    const all = ['1', '2', '3', '4', '5'];
    expect(keptDisplayedRunners(['4', '3', '2', '1'], { runners: all.map((id) => runner(id)) }, settings({}))).toEqual([
      '4',
      '3',
      '2',
      '1',
    ]);
    expect(
      pickDisplayedRunners({ displayedIds: ['5', 'x', 5], allRunnerIds: all, maxLadders: 3, fillMissing: true }),
    ).toEqual(['5', '1', '2']);
    expect(pickDisplayedRunners({ displayedIds: ['2'], allRunnerIds: [] })).toEqual([]);
  });
});

describe('stake plans', () => {
  const base = { marketDefinitions: { betStakePlan: 'exposure' }, overrides: {} };
  it('in global mode one change sets the plan of every runner of every market', () => {
    const inputs = { ...base, settings: settings({ globalBetStakeMode: true, defaultStakeType: 'stake' }) };
    const change = planChange(inputs, 'r1', 'stake', 'm1');
    expect(change.overrides).toBeUndefined();
    const next = { ...inputs, marketDefinitions: change.definitions ?? {} };
    expect(resolveRunnerBetStakePlan(next, 'r9', 'm7')).toBe('stake');
  });

  it('per runner, a change touches only that runner; the default and then "liability" stand in', () => {
    const inputs = { ...base, settings: settings({ defaultStakeType: 'bogus' }) };
    const change = planChange(inputs, 'r1', 'exposure', 'm1');
    const next = { ...inputs, overrides: change.overrides ?? {} };
    expect(resolveRunnerBetStakePlan(next, 'r1', 'm1')).toBe('exposure');
    expect(resolveRunnerBetStakePlan(next, 'r2', 'm1')).toBe('liability');
    const marketWide = marketPlanChange(next, 'stake', 'm1', ['r1', 'r2']);
    expect(marketWide.overrides).toEqual({ 'm1::r1': { betStakePlan: 'stake' }, 'm1::r2': { betStakePlan: 'stake' } });
  });

  it('overrides keep the 300 newest keys; a write moves its key last; an emptied entry goes; no key without both ids', () => {
    let overrides: Readonly<Record<string, unknown>> = {};
    for (let i = 0; i < 300; i++) overrides = writeOverride(overrides, 'm', `r${i}`, 'betStakePlan', 'stake');
    overrides = writeOverride(overrides, 'm', 'r0', 'betStakePlan', 'exposure');
    overrides = writeOverride(overrides, 'm', 'r300', 'betStakePlan', 'stake');
    const keys = Object.keys(overrides);
    expect(keys).toHaveLength(300);
    expect(keys).not.toContain('m::r1');
    expect(keys.slice(-2)).toEqual(['m::r0', 'm::r300']);
    expect(Object.keys(writeOverride(overrides, 'm', 'r0', 'betStakePlan', undefined))).not.toContain('m::r0');
    expect(writeOverride(overrides, '', 'r0', 'betStakePlan', 'stake')).toBe(overrides);
  });

  it('removing stake entry 2 turns choices 3 and 4 into 2 and 3 and drops choices of 2', () => {
    const choices = { 'm::a': 2, 'm::b': 3, 'm::c': 4, 'm::d': 1, 'm::e': { id: 'custom', value: 7 } };
    expect(remapStakeSelections(choices, 2)).toEqual({
      'm::b': 2,
      'm::c': 3,
      'm::d': 1,
      'm::e': { id: 'custom', value: 7 },
    });
  });
});

describe('migrations', () => {
  it.each([
    [
      'a first run forces liability and seeds the setting',
      { betStakePlan: 'stake' },
      { defaultStakeType: 'stake' },
      { betStakePlan: 'liability', liabilityDefaultForced: true },
      [
        { path: 'marketGlobal.defaultStakeType', value: 'liability' },
        { path: 'marketGlobal.perLadderStakeModeSeeded', value: true },
      ],
    ],
    [
      'an unknown plan becomes stake, and a forced store seeds its own plan',
      { betStakePlan: 'profit', liabilityDefaultForced: true },
      { defaultStakeType: 'liability' },
      { betStakePlan: 'stake', liabilityDefaultForced: true },
      [
        { path: 'marketGlobal.defaultStakeType', value: 'stake' },
        { path: 'marketGlobal.perLadderStakeModeSeeded', value: true },
      ],
    ],
    [
      'a seeded, forced store changes nothing',
      { betStakePlan: 'exposure', liabilityDefaultForced: true },
      { perLadderStakeModeSeeded: true },
      { betStakePlan: 'exposure', liabilityDefaultForced: true },
      [],
    ],
  ])('%s', (_n, stored, marketGlobal, definitions, changes) => {
    expect(migrateStakeDefinitions(stored, settings(marketGlobal))).toEqual({ definitions, settingsChanges: changes });
  });
});

describe('bet lists and fingerprints', () => {
  const back = { tokenId: 'T-yes' };
  const lay = { tokenId: 'T-no' };
  const market = {
    runners: [
      runner('r1', {
        backRoute: back,
        layRoute: lay,
        activeOrders: {
          unmatched: [
            { id: 'u1', side: 'back', rawSide: 'BUY', tokenId: 'T-yes', price: 0.4, size: 5 },
            { id: 'u2', side: 'back', rawSide: 'SELL', tokenId: 'T-yes', price: 0.6, sizeRemaining: 2 },
            { id: 'u3', side: 'lay', rawSide: 'SELL', tokenId: 'T-no', price: 0.3, size: 1 },
          ],
          matched: [{ id: 'm1', side: 'BACK', sizeMatched: 3 }],
          pending: [{ id: 'p1' }],
        },
      }),
      runner('r2', { activeOrders: { matched: [{ betId: 'm2', side: 'lay', size: 4 }] } }),
    ],
  };

  it('joins the lists in runner order and splits unmatched orders by the side they show on', () => {
    const lists = betListsOf(market);
    expect(lists.matchedBets.map((b) => b.id ?? b.betId)).toEqual(['m1', 'm2']);
    expect(lists.matchedBack.map((b) => b.id)).toEqual(['m1']);
    expect(lists.matchedLay.map((b) => b.betId)).toEqual(['m2']);
    expect(lists.unMatchedBack.map((b) => b.id)).toEqual(['u1', 'u3']);
    expect(lists.unMatchedLay.map((b) => b.id)).toEqual(['u2']);
    expect(lists.pendingBets).toHaveLength(1);
    expect(betListsOf({})).toMatchObject({ unMatchedBets: [], matchedBets: [] });
  });

  it('writes both fingerprints as the runners, inventories and orders stand', () => {
    const priced = {
      runners: [
        {
          selectionId: 'a',
          bestBackBid: 0.4,
          ltp: 0.45,
          best: { back: 0.41, lay: 0.39 },
          highest: { lay: 0.39 },
          lowest: { back: 0.41 },
        },
        { id: 'b' },
      ],
    };
    expect(pricesFingerprint(priced)).toBe('a:0.4::0.45:0.41:0.39:0.39:0.41|b:::::::');
    expect(ordersFingerprint(market)).toBe('r1:0:0:0:0:0:Uu1,0.4,5;u2,0.6,2;u3,0.3,1:Mm1,3|r2:0:0:0:0:0:U:Mm2,4');
  });
});
