import { describe, expect, it } from 'vitest';

import { groupEventMarkets } from './group-event-markets';

const market = (id: string, question: string, extra: Record<string, unknown> = {}) => ({
  conditionId: id,
  question,
  active: true,
  closed: false,
  outcomes: '["Yes","No"]',
  outcomePrices: '["0.5","0.5"]',
  ...extra,
});

const markets = [
  market('t25', 'Home vs Away: O/U 2.5', { sportsMarketType: 'totals', line: 2.5, groupItemTitle: 'O/U 2.5' }),
  market('t15', 'Home vs Away: O/U 1.5', { sportsMarketType: 'totals', line: 1.5, groupItemTitle: 'O/U 1.5' }),
  market('h05', 'Home vs Away: 1H O/U 0.5', {
    sportsMarketType: 'first_half_totals',
    line: 0.5,
    groupItemTitle: '1H O/U 0.5',
  }),
  market('ml', 'Will Home win?', { sportsMarketType: 'moneyline', groupItemTitle: 'Home' }),
  market('btts', 'Home vs Away: Both Teams to Score', { sportsMarketType: 'both_teams_to_score' }),
];

describe('the market view’s event groups', () => {
  it('puts the winner group first and tells each live totals row the goals its line counts', () => {
    const groups = groupEventMarkets(markets, {
      score: { home: 1, away: 1, phase: '2H', halfTime: { home: 0, away: 1 } },
      fixture: { home: 'Home', away: 'Away' },
    });
    expect(groups.map((g) => g.group)).toEqual([
      'Moneyline / Match Odds',
      'Totals / Over-Under',
      'Both Teams to Score',
    ]);
    const totals = groups[1]!.rows.map((r) => [r.market.conditionId, r.label, r.liveCount]);
    expect(totals).toEqual([
      ['t15', 'Over/Under 1.5', 2],
      ['t25', 'Over/Under 2.5', 2],
      ['h05', expect.any(String), undefined],
    ]);
  });

  it('counts nothing without a goals score', () => {
    const totals = groupEventMarkets(markets).find((g) => g.group === 'Totals / Over-Under')!;
    expect(totals.rows.every((r) => r.liveCount === undefined)).toBe(true);
  });
});
