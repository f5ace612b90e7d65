import { describe, expect, it } from 'vitest';

import { groupEventMarkets } from '../group-event-markets';
import {
  addPingSample,
  barForm,
  countdown,
  healthReading,
  isGroupExpanded,
  isRacingMarket,
  recentPingEstimate,
  statusBackground,
  STATUS_BACKGROUND,
} from '../info-bar-rules';

const pings = (...values: unknown[]) => values.reduce<readonly number[]>((s, v) => addPingSample(s, v), []);

describe('the stream ping', () => {
  it.each([
    [[40, 500, 60], 60],
    [[40, 500], 40],
    [[40, 500, 60, 900], 500],
    [[12.6, 'x', -1, Number.NaN, null], 13],
    [[], null],
  ])('samples %j read %s ms', (values, ms) => {
    expect(recentPingEstimate(pings(...values))).toBe(ms);
  });
});

describe('the health reading', () => {
  it.each([
    [{ ms: 1234, timedOut: false }, 60, { mode: 'order', text: '⇄ 1.2s', tone: 'warning' }],
    [{ ms: 640, timedOut: false }, 60, { mode: 'order', text: '⇄ 640ms', tone: 'warning' }],
    [{ ms: 5000, timedOut: false }, null, { mode: 'order', text: '⇄ 5.0s', tone: 'negative' }],
    [{ ms: 300, timedOut: true }, null, { mode: 'order', text: '⇄ 300ms', tone: 'negative' }],
    [null, 299, { mode: 'rest', text: '299ms', tone: 'info' }],
    [null, 300, { mode: 'rest', text: '300ms', tone: 'negative' }],
    [null, null, null],
  ])('order %j with ping %s', (order, ping, reading) => {
    expect(healthReading(order, ping)).toEqual(reading);
  });
});

describe('the start countdown', () => {
  it.each([
    [90_061, '1d 01:01:01', 'normal'],
    [3_600, '01:00:00', 'normal'],
    [1_800, '30:00', 'normal'],
    [1_500, '25:00', 'soon'],
    [240, '04:00', 'urgent'],
  ])('%i s ahead shows %s (%s)', (seconds, text, tone) => {
    expect(countdown(seconds * 1000)).toEqual({ text, tone });
  });

  it('is removed at 0', () => {
    expect(countdown(0)).toBeNull();
    expect(countdown(-5000)).toBeNull();
  });
});

describe('the bar form', () => {
  it.each([
    [250, { shortTrade: true, showFootballScore: false, showSideNames: false, wide: false, nameMaxPx: 170 }],
    [380, { shortTrade: false, showFootballScore: true, showInlineScore: false }],
    [700, { showSideNames: true, showInlineScore: true, wide: false }],
    [850, { wide: true, nameMaxPx: 220 }],
  ])('at %i px', (width, form) => {
    expect(barForm(width)).toMatchObject(form);
  });

  it.each([
    [{ status: 'OPEN', inPlay: true }, STATUS_BACKGROUND.inPlay],
    [{ status: 'OPEN', inplay: true }, STATUS_BACKGROUND.inPlay],
    [{ status: 'OPEN' }, STATUS_BACKGROUND.open],
    [{ status: 'SUSPENDED' }, STATUS_BACKGROUND.suspended],
    [{ status: 'CLOSED' }, STATUS_BACKGROUND.closed],
    [{}, STATUS_BACKGROUND.neutral],
  ])('the background of %j', (market, colour) => {
    expect(statusBackground(market)).toBe(colour);
  });

  it.each([
    [{ eventTypeId: '7' }, true],
    [{ eventType: { id: 4339 } }, true],
    [{ eventTypeId: '1' }, false],
    [{}, false],
  ])('racing %j: %s', (market, racing) => {
    expect(isRacingMarket(market)).toBe(racing);
  });
});

describe('the event menu groups', () => {
  const markets = [
    {
      id: 'ml',
      marketName: 'Match Odds',
      groupItemTitle: 'Harrowgate Rovers',
      sportsMarketType: 'moneyline',
      displayKind: 'match_odds_3way',
    },
    { id: 'o35', groupItemTitle: 'O/U 3.5', sportsMarketType: 'totals', line: 3.5 },
    { id: 'o05', groupItemTitle: 'O/U 0.5', sportsMarketType: 'totals', line: 0.5 },
    { id: 'o25', groupItemTitle: 'O/U 2.5', sportsMarketType: 'totals', line: 2.5 },
    { id: 'btts', groupItemTitle: 'Both Teams to Score', sportsMarketType: 'both_teams_to_score' },
  ];

  it('puts match odds first and the totals in line order, lines the score has passed last', () => {
    const groups = groupEventMarkets({ markets }, { score: { home: 1, away: 0, phase: '1H' } });
    expect(groups.map((g) => g.group)).toEqual([
      'Moneyline / Match Odds',
      'Totals / Over-Under',
      'Both Teams to Score',
    ]);
    expect(groups[0]?.rows.map((r) => r.label)).toEqual(['Match Odds']);
    expect(groups[1]?.rows.map((r) => r.label)).toEqual(['Over/Under 2.5', 'Over/Under 3.5', 'Over/Under 0.5']);
    const before = groupEventMarkets({ markets });
    expect(before[1]?.rows.map((r) => r.market.id)).toEqual(['o05', 'o25', 'o35']);
  });

  it.each([
    ['Moneyline / Match Odds', false, [], true],
    ['Totals / Over-Under', true, [], true],
    ['Totals / Over-Under', false, [], false],
    ['Moneyline / Match Odds', false, ['Moneyline / Match Odds'], false],
    ['Totals / Over-Under', false, ['Totals / Over-Under'], true],
  ])('%s holding the current market %s, flipped %j, is open: %s', (group, holds, flipped, open) => {
    expect(isGroupExpanded(group, holds, new Set(flipped))).toBe(open);
  });
});
