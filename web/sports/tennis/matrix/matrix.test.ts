import { describe, expect, it } from 'vitest';

import { isRunnerOrderSwapped } from '../../scores/tennis-score';
import { START_STATE } from '../match-model';
import { fallbackPrices, nextPricePair, runnerLivePrice } from './live-price';
import {
  changeBadge,
  isPastCell,
  nearestLadderPrice,
  oddsText,
  playerLabels,
  scenarioLabel,
  scoreLine,
  shortName,
  snapToLadder,
  tennisLadderGrid,
} from './matrix-format';
import { matrixInputs, splitMatchQuestion } from './matrix-inputs';

describe('matrix inputs', () => {
  const base = {
    marketId: 'm1',
    conditionId: '0xc',
    question: 'Coastal Open: Ilsa Marovic vs. Tomas Brell',
    runners: [
      { selectionId: 's1', runnerName: 'Ilsa Marovic', tickSize: 0.001 },
      { id: 's2', name: 'Tomas Brell' },
    ],
    tickSize: 0.01,
    event: { id: 'e9', name: 'Coastal Open', openDate: '2026-12-15T19:00:00Z', slug: 'wta-x' },
  };
  it.each([
    ['the question names the tournament', {}, { tournament: 'Coastal Open', r1: { id: 's1', name: 'Ilsa Marovic' } }],
    [
      'a question without two sides falls back',
      { question: 'Final: who wins?', tournament: 'Open' },
      { tournament: 'Open' },
    ],
    ['a colon with nothing before it', { question: ': A vs B', tournament: 'T' }, { tournament: 'T' }],
    ['"v" joins two sides', { question: 'Cup: A v B' }, { tournament: 'Cup' }],
    ['an "ATP-" slug gives the league', { slug: 'ATP-dubai-final' }, { league: 'atp' }],
    ['the event slug when the market has none', {}, { league: 'wta' }],
    ["the event's sports league wins", { event: { ...base.event, sports: { league: 'ITF' } } }, { league: 'itf' }],
    ['a slug without a tour', { slug: 'atpx-final', event: { id: 'e9' } }, { league: '' }],
    ["runner 1's tick first", {}, { tickSize: 0.001 }],
    [
      "the market's tick when runner 1 has none",
      { runners: [{ selectionId: 's1', tickSize: 'x' }, {}] },
      { tickSize: 0.01 },
    ],
    [
      'no names read Player 1 and Player 2',
      { runners: [{ selectionId: 's1' }, {}] },
      { r1: { name: 'Player 1' }, r2: { name: 'Player 2', id: '' } },
    ],
    ['event id from the event, start from its open date', {}, { eventId: 'e9', startTime: '2026-12-15T19:00:00Z' }],
    [
      'own event id and start time first',
      { eventId: 'e1', gameStartTime: '2026-12-15T19:30:00Z' },
      { eventId: 'e1', startTime: '2026-12-15T19:30:00Z' },
    ],
  ])('%s', (_, change, expected) => {
    expect(matrixInputs({ ...base, ...change })).toMatchObject(expected);
  });

  it('splits a match question only when the rest names two sides', () => {
    expect(splitMatchQuestion('Open: A vs. B')).toEqual({ head: 'Open', rest: 'A vs. B' });
    expect(splitMatchQuestion('Open: Avs B')).toBeNull();
    expect(splitMatchQuestion('Open: A VS B')).toEqual({ head: 'Open', rest: 'A VS B' });
    expect(splitMatchQuestion(7)).toBeNull();
  });
});

describe('matrix live price', () => {
  it.each([
    ['the mean of back and lay', { bestBackBid: 0.6, bestLayBid: 0.62 }, 0.61],
    ['one side', { bestBackBid: 0, bestLayBid: 0.403 }, 0.405],
    ['the last trade', { bestBackBid: 'x', lastPriceTraded: 0.25 }, 0.25],
    ['nothing', { bestBackBid: Number.NaN, bestLayBid: null, lastPriceTraded: -1 }, 0],
    ['texts that are numbers', { bestBackBid: '0.3', bestLayBid: '0.31' }, 0.305],
  ])('%s', (_, runner, price) => {
    expect(runnerLivePrice(runner)).toBe(price);
  });

  it('keeps the old pair while the market is missing or nothing changed', () => {
    const market = {
      runners: [
        { selectionId: 'a', bestBackBid: 0.5, bestLayBid: 0.5 },
        { id: 'b', lastPriceTraded: 0.5 },
      ],
    };
    const first = nextPricePair([0, 0], { m: market }, 'm', 'a', 'b');
    expect(first).toEqual([0.5, 0.5]);
    expect(nextPricePair(first, { m: { ...market } }, 'm', 'a', 'b')).toBe(first);
    expect(nextPricePair(first, {}, 'm', 'a', 'b')).toBe(first);
    const byId = { runnerBySelectionId: { a: { bestBackBid: 0.7 } }, runners: [] };
    expect(nextPricePair(first, { m: byId }, 'm', 'a', 'b')).toEqual([0.7, 0]);
  });

  it.each([
    [
      'in runner order',
      { found: true, priceA: 0.6, priceB: 0.4, p1: 'Ilsa Marovic', p2: 'Tomas Brell' },
      { priceA: 0.6, priceB: 0.4 },
    ],
    [
      'reversed players swapped',
      { found: true, priceA: 0.4, priceB: 0.6, p1: 'Tomas Brell', p2: 'Ilsa Marovic' },
      { priceA: 0.6, priceB: 0.4 },
    ],
    ['found false', { found: false, priceA: 0.6, priceB: 0.4 }, null],
    ['no price above 0', { found: true, priceA: 0, priceB: 'x' }, null],
    ['not an answer', 'oops', null],
  ])('the host price %s', (_, answer, expected) => {
    expect(fallbackPrices(answer, 'Ilsa Marovic', isRunnerOrderSwapped)).toEqual(expected);
  });
});

describe('matrix formatting', () => {
  it.each([
    ['Juan Martin del Potro', 'J. del Potro'],
    ['Botic van de Zandschulp', 'B. van de Zandschulp'],
    ['De Minaur', 'D. Minaur'],
    ['Alex DE MINAUR', 'A. DE MINAUR'],
    ['Roger', 'Roger'],
    ['  Ilsa   Marovic ', 'I. Marovic'],
  ])('%s shortens to %s', (name, short) => {
    expect(shortName(name)).toBe(short);
  });

  it('labels by surnames, and keeps initials when the surnames are the same', () => {
    expect(playerLabels('Ilsa Marovic', 'Tomas Brell')).toEqual({
      short: ['I. Marovic', 'T. Brell'],
      label: ['Marovic', 'Brell'],
    });
    const sisters = playerLabels('Venus Williams', 'Serena Williams');
    expect(sisters.label).toEqual(['V. Williams', 'S. Williams']);
    expect(scenarioLabel('Serena Williams wins set', ['Venus Williams', 'Serena Williams'], sisters.label)).toBe(
      'S. Williams wins set',
    );
  });

  it.each([
    [0.004, '1000'],
    [0, '1000'],
    [0.01, '100'],
    [0.0099, '101'],
    [0.5, '2.00'],
    [0.3333, '3.00'],
    [-0.1, '—'],
    [Number.NaN, '—'],
    [undefined, '—'],
  ])('odds of %s read %s', (p, text) => {
    expect(oddsText(p)).toBe(text);
  });

  it('snaps to the nearest ladder price, the lower one on a tie', () => {
    const prices = [0.1, 0.2, 0.3];
    expect(nearestLadderPrice(0.25, prices)).toBe(0.2);
    expect(nearestLadderPrice(0.26, prices)).toBe(0.3);
    expect(nearestLadderPrice(0.01, prices)).toBe(0.1);
    expect(nearestLadderPrice(0.99, prices)).toBe(0.3);
    const cents = tennisLadderGrid({ tickSize: 0.01 });
    expect(snapToLadder(0.505, cents)).toMatchObject({ price: 0.5, odds: 2 });
  });

  it('builds the ladder from the market tick, folded to cents on request, else 0.01', () => {
    const milli = tennisLadderGrid({ tickSize: 0.001 });
    expect(milli.displayTick).toBe(0.001);
    expect(milli.prices[0]).toBeLessThan(milli.prices[1] ?? 0);
    expect(tennisLadderGrid({ tickSize: 0.005 }).displayTick).toBe(0.005);
    expect(tennisLadderGrid({ tickSize: 0.005, force99TickLadder: true }).displayTick).toBe(0.01);
    for (const tickSize of [0, 1, Number.NaN, undefined]) expect(tennisLadderGrid({ tickSize }).tick).toBe(0.01);
    expect(tennisLadderGrid({ tickView: 'bogus' }).view).toBe('standard');
  });

  it.each([
    [2, 2.0008, '0.0%', 'neutral'],
    [2, 1.9, '▼ 5.0%', 'positive'],
    [2, 2.5, '▲ 25.0%', 'negative'],
    [null, 2, '—', 'neutral'],
    [2, Number.NaN, '—', 'neutral'],
  ])('the badge from %s to %s reads %s', (from, to, text, tone) => {
    expect(changeBadge(from, to)).toEqual({ text, tone });
  });

  it('marks the cells behind the live score as past', () => {
    const s = { ...START_STATE, gamesX: 3, gamesY: 2 };
    expect([isPastCell(3, 2, s, false), isPastCell(2, 5, s, false), isPastCell(4, 1, s, false)]).toEqual([
      false,
      true,
      true,
    ]);
    expect([isPastCell(4, 3, s, false), isPastCell(4, 3, s, true)]).toEqual([false, true]);
  });

  it.each([
    [
      'consistent sets as pairs',
      { setsA: 1, setsB: 1, gamesA: 2, gamesB: 3, setScoresA: [6, 6, 2], setScoresB: [4, 7, 3] },
      { sets: ['6-4', '6-7'], setsTotal: null, games: '2-3' },
    ],
    [
      'a set won by the wrong side',
      { setsA: 1, setsB: 0, gamesA: 1, gamesB: 0, setScoresA: [4, 1], setScoresB: [6, 0] },
      { sets: [], setsTotal: '1-0', games: '1-0' },
    ],
    [
      'an unfinished set',
      { setsA: 1, setsB: 0, gamesA: 0, gamesB: 0, setScoresA: [5], setScoresB: [3] },
      { sets: [], setsTotal: '1-0', games: '0-0' },
    ],
    [
      'no sets played',
      { setsA: 0, setsB: 0, gamesA: 4, gamesB: 4, setScoresA: null, setScoresB: null },
      { sets: [], setsTotal: null, games: '4-4' },
    ],
    [
      'a long deciding set',
      { setsA: 2, setsB: 1, gamesA: 0, gamesB: 0, setScoresA: [6, 3, 10], setScoresB: [4, 6, 8] },
      { sets: ['6-4', '3-6', '10-8'], setsTotal: null, games: '0-0' },
    ],
  ])('score: %s', (_, score, expected) => {
    expect(scoreLine(score)).toEqual(expected);
  });
});
