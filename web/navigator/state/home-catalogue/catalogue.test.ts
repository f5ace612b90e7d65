import { describe, expect, it } from 'vitest';

import {
  catalogueMarket,
  catalogueMarketType,
  decimalOddsOf,
  questionSubject,
  usableProbability,
  type CatalogueWindow,
} from './catalogue';

const DAY = 86_400_000;
const NOW = Date.parse('2026-03-10T12:00:00Z');
const WINDOW: CatalogueWindow = { from: NOW - DAY, to: NOW + 14 * DAY - 1, now: NOW };

const market = (fields: Record<string, unknown>) => ({
  active: true,
  closed: false,
  enableOrderBook: true,
  outcomes: '["Yes","No"]',
  outcomePrices: '["0.5","0.5"]',
  ...fields,
});

const start = new Date(NOW + 2 * DAY).toISOString();

describe('usableProbability and decimal odds', () => {
  it.each([
    [0, null],
    [-0.2, null],
    ['x', null],
    [1, 0.99],
    [1.4, 0.99],
    [0.0001, 0.001],
    [0.4, 0.4],
  ])('%s → %s', (p, expected) => {
    expect(usableProbability(p)).toBe(expected);
  });

  it('a probability of 1 shows as the odds of 0.99 and 0 gives no price', () => {
    const event = {
      id: 'e1',
      title: 'Will Ana Ruiz win the Open?',
      startDate: start,
      markets: [
        market({ question: 'Will Ana Ruiz win the Open?', outcomePrices: '["1","0"]', clobTokenIds: '["t0","t1"]' }),
      ],
    };
    const result = catalogueMarket(event, { slug: 'atp' }, WINDOW)!;
    expect(result.runners[0]).toMatchObject({ selectionId: 't0', ltp: decimalOddsOf(0.99) });
    expect(result.runners[0]!.ltp).toBeCloseTo(1 / 0.99, 2);
    expect(result.runners[1]).not.toHaveProperty('ltp');
  });
});

describe('questionSubject', () => {
  it.each([
    ['Will Arsenal win on 2026-03-10?', 'Arsenal'],
    ['Can Real Madrid beat Barcelona??', 'Real Madrid'],
    ['Does Spain defeat Italy', 'Spain'],
    ['Will it rain in Paris on 2026-03-10?', 'it rain in Paris'],
    ['Is Bitcoin above 100k today?', 'Bitcoin above 100k'],
    ['Arsenal to win?', null],
  ])('%s → %s', (question, subject) => {
    expect(questionSubject(question)).toBe(subject);
  });
});

describe('catalogueMarket', () => {
  it('a football event with home win, away win and a Draw group is three-way Match Odds', () => {
    const event = {
      id: 'f1',
      title: 'Premier League: Arsenal vs. Chelsea',
      startDate: start,
      volume: '1500',
      markets: [
        market({ question: 'Will Arsenal win?', conditionId: 'c-home', outcomePrices: '["0.5","0.5"]' }),
        market({ question: 'Will Chelsea win?', conditionId: 'c-away', outcomePrices: '["0.25","0.75"]' }),
        market({
          question: 'Arsenal vs. Chelsea end level?',
          groupItemTitle: 'Draw',
          outcomePrices: '["0.25","0.75"]',
        }),
      ],
    };
    const result = catalogueMarket(event, { slug: 'epl', name: 'Premier League' }, WINDOW)!;
    expect(result.runners.map((r) => [r.runnerName, r.selectionId])).toEqual([
      ['Arsenal', 'c-home'],
      ['Draw', 'f1-draw'],
      ['Chelsea', 'c-away'],
    ]);
    expect(result).toMatchObject({
      marketType: 'Match Odds',
      name: 'Arsenal v Chelsea',
      tournament: 'Premier League',
      totalMatched: 1500,
      eventType: { id: 'football', name: 'Football' },
      competition: { id: 'epl', name: 'Premier League', tournament: 'Premier League' },
      isLive: false,
      status: 'OPEN',
    });
  });

  it.each([
    [
      'a versus title with Yes/No gives the two names',
      'Ana Ruiz vs Bea Lund',
      'Will Ana Ruiz win?',
      ['Ana Ruiz', 'Bea Lund'],
    ],
    [
      'a question naming the match as the grouped title does not',
      'Ana Ruiz v Bea Lund',
      'Ana Ruiz vs Bea Lund',
      ['Ana Ruiz', 'Bea Lund'],
    ],
    ['a player winning a title', 'Open winner', 'Will Ana Ruiz win the Open?', ['Ana Ruiz', 'Not Ana Ruiz']],
    [
      'a 24-character name keeps "Not"',
      'Open winner',
      'Will Abcdefghijk Lmnopqrstuvw win?',
      ['Abcdefghijk Lmnopqrstuvw', 'Not Abcdefghijk Lmnopqrstuvw'],
    ],
    [
      'a 25-character name gives "No"',
      'Open winner',
      'Will Abcdefghijkl Mnopqrstuvwx win?',
      ['Abcdefghijkl Mnopqrstuvwx', 'No'],
    ],
    ['over/under', 'Some game', 'Total goals o/u 2.5', ['Over', 'Under']],
  ])('tennis: %s', (_name, title, question, names) => {
    const event = { id: 't1', title, startDate: start, markets: [market({ question })] };
    expect(catalogueMarket(event, { slug: 'atp' }, WINDOW)!.runners.map((r) => r.runnerName)).toEqual(names);
  });

  it.each([
    ['15 days ahead', new Date(NOW + 15 * DAY).toISOString(), false],
    ['before the window', new Date(NOW - 2 * DAY).toISOString(), false],
    ['no start that parses', 'soon', false],
    ['inside the window', start, true],
  ])('start time %s', (_name, startDate, kept) => {
    const event = { id: 'x', title: 'A vs B', startDate, markets: [market({ question: 'A vs B' })] };
    expect(catalogueMarket(event, { slug: 'nba' }, WINDOW) !== null).toBe(kept);
  });

  it('the earliest market start wins and a started open event is live', () => {
    const early = new Date(NOW - 3600_000).toISOString();
    const event = {
      id: 'x',
      title: 'A vs B',
      startDate: start,
      markets: [
        market({ question: 'A vs B', gameStartTime: start }),
        market({ question: 'A vs B', gameStartTime: early }),
      ],
    };
    expect(catalogueMarket(event, { slug: 'nba' }, WINDOW)).toMatchObject({
      marketStartTime: early,
      isLive: true,
      inPlay: true,
    });
  });

  it('football falls back from three-way to two-outcome; no usable market gives nothing', () => {
    const two = {
      id: 'f',
      title: 'Arsenal vs Chelsea',
      startDate: start,
      markets: [market({ question: 'Arsenal vs Chelsea' })],
    };
    expect(catalogueMarket(two, { slug: 'epl' }, WINDOW)!.runners.map((r) => r.runnerName)).toEqual([
      'Arsenal',
      'Chelsea',
    ]);
    const none = { ...two, markets: [market({ question: 'Arsenal vs Chelsea', enableOrderBook: false })] };
    expect(catalogueMarket(none, { slug: 'epl' }, WINDOW)).toBeNull();
  });
});

describe('catalogueMarketType', () => {
  const m = (question: string, groupItemTitle = '') => [market({ question, groupItemTitle })];
  it.each([
    ['winner with three runners', m('Match winner'), 3, 'Match Odds'],
    ['exactly three runners', m('Anything'), 3, 'Match Odds'],
    ['correct score', m('Correct score 2-1'), 4, 'Correct Score'],
    ['totals', m('Game totals'), 2, 'Over/Under'],
    ['asian line', m('Asian  line -1.5'), 2, 'Asian Handicap'],
    ['btts', m('BTTS'), 2, 'Both teams to score'],
    ['halftime', m('Halftime result'), 2, 'Halftime'],
    ['many runners', m('Champion'), 8, 'Outright'],
    ['two runners', m('Champion'), 2, 'Match Odds'],
    ['one runner', m('Champion'), 1, 'Market'],
    [
      'a prop is passed over for the first plain market',
      [...m('Spread -1.5'), ...m('Correct score')],
      2,
      'Correct Score',
    ],
  ])('%s', (_name, markets, runners, type) => {
    expect(catalogueMarketType(markets, runners)).toBe(type);
  });
});
