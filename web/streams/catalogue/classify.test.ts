import { describe, expect, it } from 'vitest';
import { classifyMarket, flipHandicap, marketSortPriority, noLabelFor } from './classify';
import { fixture, twoWay, yesNo } from './fixtures/markets';
import type { GammaMarket } from './types';

const FIXTURE = 'Arsenal vs. Chelsea';
const willArsenalWin = yesNo('h', { question: 'Will Arsenal win?', groupItemTitle: 'Arsenal' });
const drawMarket = yesNo('d', { question: 'Will the match end in a draw?', groupItemTitle: 'Draw' });

function classify(market: GammaMarket, eventName = FIXTURE, markets: GammaMarket[] = [market]) {
  return classifyMarket(eventName, market, fixture(eventName, markets));
}

describe('classifyMarket: match odds', () => {
  it('names the other side when the event has no draw market', () => {
    expect(classify(willArsenalWin)).toEqual({
      marketName: 'Match Odds',
      marketType: 'MATCH_ODDS',
      runnerNames: ['Arsenal', 'Chelsea'],
    });
  });

  it('says "Not <side>" when the event has a draw market or three moneylines', () => {
    expect(classify(willArsenalWin, FIXTURE, [willArsenalWin, drawMarket]).runnerNames).toEqual([
      'Arsenal',
      'Not Arsenal',
    ]);
    const moneylines = [1, 2, 3].map((i) => yesNo(`m${i}`, { sportsMarketType: 'moneyline' }));
    expect(classify(willArsenalWin, FIXTURE, [willArsenalWin, ...moneylines]).runnerNames).toEqual([
      'Arsenal',
      'Not Arsenal',
    ]);
  });

  it.each([
    ['a 24-character subject', 'Borussia Mönchengladbach', 'Not Borussia Mönchengladbach'],
    ['a 25-character subject', 'Borussia Moenchengladbach', 'No'],
  ])('gives %s its no label', (_, side, noLabel) => {
    const market = yesNo('h', { question: `Will ${side} win?`, groupItemTitle: side });
    const names = classify(market, `${side} vs. Bayern`, [market, drawMarket]).runnerNames;
    expect(names).toEqual([side, noLabel]);
  });

  it('orders the labels by the "yes" outcome', () => {
    const flipped = { ...willArsenalWin, outcomes: ['No', 'Yes'] };
    expect(classify(flipped).runnerNames).toEqual(['Chelsea', 'Arsenal']);
  });

  it.each([
    [
      'two named outcomes',
      twoWay('m', ['Arsenal', 'Chelsea'], { question: 'Arsenal vs. Chelsea' }),
      ['Arsenal', 'Chelsea'],
    ],
    ['winner words without a side', yesNo('m', { question: 'Match winner?' }), ['Arsenal', 'Not Arsenal']],
  ])('is match odds for %s', (_, market, names) => {
    const result = classify(market, FIXTURE, [market, drawMarket]);
    expect([result.marketType, result.runnerNames]).toEqual(['MATCH_ODDS', names]);
  });

  it.each([
    ['a draw question', drawMarket],
    ['a set winner', twoWay('m', ['Sinner', 'Alcaraz'], { question: 'Set 1 winner' })],
    ['a non-moneyline type', { ...willArsenalWin, sportsMarketType: 'totals' }],
    ['one participant', willArsenalWin, 'Arsenal to win the league'],
  ])('is not match odds for %s', (_, market, eventName = FIXTURE) => {
    expect(classify(market, eventName).marketType).not.toBe('MATCH_ODDS');
  });
});

describe('classifyMarket: other types', () => {
  it.each<[string, GammaMarket, string, string, string[]]>([
    [
      'O/U',
      twoWay('m', ['Over', 'Under'], { groupItemTitle: 'O/U 2.5' }),
      'OVER_UNDER',
      'Over/Under 2.5',
      ['Over 2.5', 'Under 2.5'],
    ],
    [
      '1H O/U',
      twoWay('m', ['Over', 'Under'], { groupItemTitle: '1H O/U 1.5' }),
      'FIRST_HALF',
      'First Half',
      ['Over 1.5', 'Under 1.5'],
    ],
    [
      'yes/no O/U from the question',
      yesNo('m', { question: 'Arsenal vs. Chelsea: O/U 3.5' }),
      'OVER_UNDER',
      'Over/Under 3.5',
      ['Over 3.5', 'Under 3.5'],
    ],
    [
      'O/U without a line',
      yesNo('m', { question: 'Over/under goals?' }),
      'OVER_UNDER',
      'Over/under goals?',
      ['Over', 'Under'],
    ],
    [
      'a spread on the question',
      twoWay('m', ['Arsenal', 'Chelsea'], { question: 'Spread: Arsenal (-1.5)' }),
      'SPREAD',
      'Spread: Arsenal (-1.5)',
      ['Arsenal (-1.5)', 'Chelsea (+1.5)'],
    ],
    [
      'an unsigned handicap',
      twoWay('m', ['Chelsea', 'Arsenal'], { groupItemTitle: 'Arsenal (1.5)' }),
      'SPREAD',
      'Arsenal (1.5)',
      ['Chelsea (-1.5)', 'Arsenal (+1.5)'],
    ],
    [
      'two handicaps in the group title',
      twoWay('m', ['Arsenal', 'Chelsea'], { groupItemTitle: 'Handicap (-1) (+1)' }),
      'SPREAD',
      'Handicap (-1) (+1)',
      ['Arsenal (-1)', 'Chelsea (+1)'],
    ],
    [
      'a handicap on no named side',
      twoWay('m', ['Home', 'Away'], { groupItemTitle: 'Spurs (-2.5)' }),
      'SPREAD',
      'Spurs (-2.5)',
      ['Home (-2.5)', 'Away (+2.5)'],
    ],
    [
      'a yes/no spread',
      yesNo('m', { groupItemTitle: 'Arsenal (-1.5)' }),
      'SPREAD',
      'Arsenal (-1.5)',
      ['Arsenal (-1.5)', 'Chelsea (+1.5)'],
    ],
    [
      'both teams to score',
      yesNo('m', { question: 'Arsenal vs. Chelsea: Both Teams to Score' }),
      'BOTH_TEAMS_TO_SCORE',
      'Both Teams to Score',
      ['Yes', 'No'],
    ],
    [
      'correct score as one runner',
      yesNo('m', { question: 'Exact Score: Arsenal 2 - 1 Chelsea?', groupItemTitle: 'Arsenal 2 - 1 Chelsea' }),
      'CORRECT_SCORE',
      'Arsenal 2 - 1 Chelsea',
      ['Arsenal 2 - 1 Chelsea'],
    ],
    [
      'a player prop',
      yesNo('m', { question: 'Saka 2+ shots on target?' }),
      'PLAYER_PROP',
      'Saka 2+ shots on target?',
      ['Saka 2+ shots on target?'],
    ],
    [
      'to advance',
      yesNo('m', { question: 'Will Arsenal advance?', groupItemTitle: 'Arsenal to advance' }),
      'TO_ADVANCE',
      'To Advance',
      ['Arsenal to advance'],
    ],
    [
      'a second-half draw',
      yesNo('m', { question: 'Second half result', groupItemTitle: 'Draw' }),
      'SECOND_HALF',
      '2nd Half: Draw',
      ['Draw'],
    ],
    [
      'a draw with its fixture',
      yesNo('m', { groupItemTitle: 'Draw (Arsenal vs. Chelsea)' }),
      'OTHER',
      'Draw',
      ['Draw'],
    ],
    [
      'a special kept',
      { ...yesNo('m', { question: 'Red card shown?' }), marketType: 'SPECIAL' },
      'SPECIAL',
      'Red card shown?',
      ['Yes', 'No'],
    ],
  ])('%s', (_, market, type, name, runners) => {
    expect(classify(market)).toEqual({ marketType: type, marketName: name, runnerNames: runners });
  });

  it('does not throw on a market that is not an object', () => {
    expect(classifyMarket(null, 'x')).toEqual({ marketType: 'OTHER', marketName: '', runnerNames: ['Yes', 'No'] });
  });
});

describe('labels and priorities', () => {
  it.each([
    ['-1.5', '+1.5'],
    ['+2', '-2'],
    ['1.5', '-1.5'],
  ])('flips %s to %s', (handicap, flipped) => {
    expect(flipHandicap(handicap)).toBe(flipped);
  });

  it('prefers the other side, unless the event has a draw', () => {
    expect(noLabelFor('Arsenal', 'Chelsea', false)).toBe('Chelsea');
    expect(noLabelFor('Arsenal', 'Chelsea', true)).toBe('Not Arsenal');
    expect(noLabelFor('  ', null, false)).toBe('No');
  });

  it.each([
    ['MATCH_ODDS', 0],
    ['SPECIAL', 50],
    ['FIRST_HALF', 60],
    ['toString', 60],
    [undefined, 60],
  ])('sorts %s at %i', (type, priority) => {
    expect(marketSortPriority(type)).toBe(priority);
  });
});
