import { describe, expect, it } from 'vitest';
import type { LiveScore } from '../vocabulary/live-score';
import { event, outcomesMarket, spainFrance, yesNo } from './fixtures/events';
import {
  compactName,
  eventLines,
  futureLines,
  isDrawLabel,
  marketPrice,
  matchSides,
  namesMatch,
  teamSides,
} from './lines';

const labels = (lines: { label: string }[]) => lines.map((line) => line.label);

describe('names', () => {
  it.each([
    ['Arsenal FC', 'arsenal'],
    ['F.C. Porto', 'porto'],
    ['Paris Saint-Germain (PSG)', 'parissaintgermain'],
    ['Real Madrid - More Markets', 'realmadrid'],
    ['Scunthorpe United', 'scunthorpeunited'],
  ])('compacts %s to %s', (name, compact) => {
    expect(compactName(name)).toBe(compact);
  });

  it.each([
    ['Los Angeles Lakers', 'LA Lakers', true],
    ['New York Knicks', 'New York Rangers', false],
    ['The Club', 'FC', false],
    ['Man City', 'Manchester City', false],
  ])('%s and %s match: %s', (a, b, expected) => {
    expect(namesMatch(a, b)).toBe(expected);
  });

  it.each([
    ['Draw', true],
    ['draw (Spain vs France)', true],
    ['Tie', true],
    [' X ', true],
    ['Xavi', false],
    ['Drawn game', false],
    ['The draw', false],
  ])('%s is a draw label: %s', (label, expected) => {
    expect(isDrawLabel(label)).toBe(expected);
  });

  it('prices a market at its yes outcome, else the first, and 0 when not a number', () => {
    expect(marketPrice({ outcomes: ['No', 'Yes'], outcomePrices: ['0.3', '0.7'] })).toBe(0.7);
    expect(marketPrice({ outcomes: ['A', 'B'], outcomePrices: '["0.4","0.6"]' })).toBe(0.4);
    expect(marketPrice({ outcomes: ['Yes', 'No'], outcomePrices: ['n/a', '0.5'] })).toBe(0);
    expect(marketPrice('junk')).toBe(0);
  });
});

describe('lines of a sports event', () => {
  it('gives A, Draw, B in title order whatever the prices, beside a spread market', () => {
    for (const prices of [
      [0.2, 0.5, 0.3],
      [0.6, 0.1, 0.3],
    ] as [number, number, number][]) {
      const e = spainFrance(prices);
      (e.markets as unknown[]).push(yesNo('Spain Spread -1.5', 0.4));
      expect(eventLines(e, true)).toEqual([
        { label: 'Spain', price: prices[0] },
        { label: 'Draw', price: prices[1] },
        { label: 'France', price: prices[2] },
      ]);
    }
  });

  it('orders a moneyline market’s outcomes as the title names the teams', () => {
    const market = () =>
      outcomesMarket(['Boston Celtics', 'Los Angeles Lakers'], [0.4, 0.6], { sportsMarketType: 'moneyline' });
    expect(labels(eventLines(event('Lakers vs Celtics', [market()]), true))).toEqual([
      'Los Angeles Lakers',
      'Boston Celtics',
    ]);
    expect(labels(eventLines(event('Celtics vs Lakers', [market()]), true))).toEqual([
      'Boston Celtics',
      'Los Angeles Lakers',
    ]);
  });

  it('shows no lines when the moneylines give no priced line, not the other markets', () => {
    const e = event('Lakers vs Celtics', [
      outcomesMarket(['Lakers', 'Celtics'], [1, 0], { sportsMarketType: 'moneyline' }),
      yesNo('Lakers -4.5', 0.5, { sportsMarketType: 'spreads' }),
      yesNo('Total 220.5', 0.5, { sportsMarketType: 'totals' }),
    ]);
    expect(eventLines(e, true)).toEqual([]);
    // Without a moneyline the event falls back to its markets.
    const plain = event('Lakers vs Celtics', [
      yesNo('Lakers Spread -4.5', 0.5, { sportsMarketType: 'spreads' }),
      yesNo('Total 220.5', 0.55, { sportsMarketType: 'totals' }),
    ]);
    expect(labels(eventLines(plain, true))).toEqual(['Total 220.5', 'Lakers Spread -4.5']);
  });

  it('reads a malformed event as no lines and never changes its input', () => {
    const e = spainFrance();
    const copy = structuredClone(e);
    eventLines(e, true);
    expect(e).toEqual(copy);
    for (const bad of [null, 'text', { markets: 'x' }, { markets: [null, 3] }])
      expect(eventLines(bad, true)).toEqual([]);
  });
});

describe('lines of a future', () => {
  it('gives the five highest priced of twelve, without placeholders or prices of 1 and 0', () => {
    const markets = [
      ...Array.from({ length: 10 }, (_, i) => yesNo(`Candidate ${i}`, (i + 1) / 20)),
      yesNo('Other', 0.9),
      yesNo(' Field ', 0.8),
      yesNo('Certain', 1),
      yesNo('Gone', 0),
      yesNo('Closed one', 0.95, { active: false }),
    ];
    expect(labels(futureLines(event('Who wins?', markets)))).toEqual([
      'Candidate 9',
      'Candidate 8',
      'Candidate 7',
      'Candidate 6',
      'Candidate 5',
    ]);
  });

  it('gives a single market’s two outcomes, else its own line', () => {
    expect(futureLines(event('Up or down?', [outcomesMarket(['Up', 'Down'], [0.55, 0.45])]))).toEqual([
      { label: 'Up', price: 0.55 },
      { label: 'Down', price: 0.45 },
    ]);
    expect(
      futureLines(event('Up or down?', [outcomesMarket(['Up', 'Down'], [1, 0], { groupItemTitle: 'Up' })])),
    ).toEqual([]);
  });
});

describe('match sides', () => {
  const tennis: LiveScore = {
    kind: 'tennis',
    clock: null,
    score: null,
    sets: [
      { home: 6, away: 4 },
      { home: 3, away: 2 },
    ],
    current: null,
    text: '',
  };
  const teams = [
    { name: 'Carlos Alcaraz', alias: 'Alcaraz', logo: 'a.png', ordering: 'home' },
    { name: 'Jannik Sinner', alias: 'Sinner', ordering: 'away' },
  ];

  it('reads the first set won and the second led', () => {
    const e = event('Alcaraz vs Sinner', [], { teams });
    const [first, second] = teamSides(
      e,
      [
        { label: 'Carlos Alcaraz', price: 0.6 },
        { label: 'J. Sinner', price: 0.4 },
      ],
      tennis,
    );
    expect(first).toEqual({
      name: 'Alcaraz',
      logo: 'a.png',
      score: null,
      sets: [
        { games: 6, won: true, inPlay: false, leads: false },
        { games: 3, won: false, inPlay: true, leads: true },
      ],
    });
    expect(second.name).toBe('Sinner');
    expect(second.sets?.map((set) => [set.games, set.won, set.leads])).toEqual([
      [4, false, false],
      [2, false, false],
    ]);
  });

  it('takes the away score by the team’s ordering, not the line order', () => {
    const goals: LiveScore = { ...tennis, kind: 'goals', sets: [], score: { home: 2, away: 1 } };
    const e = event('Sinner vs Alcaraz', [], { teams });
    const [first, second] = teamSides(
      e,
      [
        { label: 'Jannik Sinner', price: 0.4 },
        { label: 'Carlos Alcaraz', price: 0.6 },
      ],
      goals,
    );
    expect([first.score, second.score]).toEqual([1, 2]);
  });

  it('is three-way with a draw label in the middle, two-way with two lines, else null', () => {
    const e = spainFrance();
    const line = (label: string, price: number) => ({ label, price });
    expect(
      matchSides(e, [line('Spain', 0.4), line('Draw (Spain vs France)', 0.3), line('France', 0.3)], null)?.prices,
    ).toEqual({
      '1': 0.4,
      X: 0.3,
      '2': 0.3,
    });
    expect(matchSides(e, [line('Spain', 0.6), line('France', 0.4)], null)?.prices).toEqual({ '1': 0.6, '2': 0.4 });
    expect(matchSides(e, [line('Spain', 0.4), line('Spain B', 0.3), line('France', 0.3)], null)).toBeNull();
    expect(matchSides(e, [line('Spain', 0.4)], null)).toBeNull();
  });
});
