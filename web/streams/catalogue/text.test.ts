import { afterEach, describe, expect, it } from 'vitest';
import { conditionIdOf, outcomesOf, tokenListOf } from './read';
import {
  MAX_SIBLING_BASES,
  MAX_SUFFIXES_PER_BASE,
  defaultSiblingSuffixes,
  isMultiOutcomeEvent,
  isNonMoneylineMarket,
  learnSiblingSuffixes,
  mentionsDraw,
  normaliseEventSports,
  normaliseFixtureTitle,
  normaliseText,
  resetSiblingSuffixes,
  siblingSuffixes,
  slugBase,
  splitParticipants,
  splitTitlePrefix,
  stripEventSuffixes,
} from './text';

describe('fixture titles', () => {
  it.each([
    ['Arsenal vs. Chelsea', 'Arsenal v Chelsea', ['Arsenal', 'Chelsea']],
    ['Premier League: Arsenal vs. Chelsea', 'Arsenal v Chelsea', ['Arsenal', 'Chelsea']],
    ['Arsenal VS Chelsea', 'Arsenal v Chelsea', []],
    ['Arsenal v Chelsea', 'Arsenal v Chelsea', ['Arsenal', 'Chelsea']],
    [': Arsenal vs Chelsea', ': Arsenal v Chelsea', [': Arsenal', 'Chelsea']],
    ['Odds: who wins?', 'Odds: who wins?', []],
    ['A v B v C', 'A v B v C', []],
    ['Inter vs. Milan vs Roma', 'Inter v Milan vs Roma', ['Inter', 'Milan vs Roma']],
    [null, '', []],
  ])('%j', (title, fixture, participants) => {
    expect(normaliseFixtureTitle(title)).toBe(fixture);
    expect(splitParticipants(title)).toEqual(participants);
  });

  it.each([
    ['Premier League: Arsenal vs. Chelsea', { prefix: 'Premier League', rest: 'Arsenal vs. Chelsea' }],
    ['Premier League:Arsenal v Chelsea', { prefix: 'Premier League', rest: 'Arsenal v Chelsea' }],
    [': Arsenal vs Chelsea', null],
    ['Premier League: winner', null],
    ['Premier League:   ', null],
  ])('splitTitlePrefix %j', (title, wanted) => {
    expect(splitTitlePrefix(title)).toEqual(wanted);
  });

  it.each([
    ['Arsenal vs. Chelsea - More Markets', 'Arsenal v Chelsea'],
    ['Arsenal v Chelsea -  player props', 'Arsenal v Chelsea'],
    ['Arsenal v Chelsea - Halftime Result', 'Arsenal v Chelsea'],
    ['Arsenal v Chelsea - Correct Score - More Markets', 'Arsenal v Chelsea'],
    ['Arsenal v Chelsea - More Markets - Correct Score', 'Arsenal v Chelsea - More Markets'],
    ['Arsenal v Chelsea - Second Half Goals', 'Arsenal v Chelsea'],
    ['Arsenal v Chelsea - Corners', 'Arsenal v Chelsea - Corners'],
  ])('stripEventSuffixes %j', (title, wanted) => {
    expect(stripEventSuffixes(title)).toBe(wanted);
  });
});

describe('slugs and sibling suffixes', () => {
  afterEach(resetSiblingSuffixes);

  it.each([
    ['team-a-vs-team-b-2025-05-01-player-props', 'team-a-vs-team-b-2025-05-01'],
    ['team-a-vs-team-b-2025-05-01-corners', 'team-a-vs-team-b-2025-05-01'],
    ['team-a-vs-team-b-2025-05-01', 'team-a-vs-team-b-2025-05-01'],
    ['team-a-vs-team-b-more-markets', 'team-a-vs-team-b'],
    ['team-a-vs-team-b-First-Half-Goals', 'team-a-vs-team-b'],
    ['team-a-vs-team-b-corners', 'team-a-vs-team-b-corners'],
    [undefined, ''],
  ])('slugBase %j', (slug, wanted) => {
    expect(slugBase(slug)).toBe(wanted);
  });

  it('lists the defaults first, then learned suffixes in learned order', () => {
    learnSiblingSuffixes('a-2025-05-01', [' corners ', 'more-markets', '', 'cards']);
    learnSiblingSuffixes('a-2025-05-01', ['corners', 'bookings']);
    learnSiblingSuffixes('', ['ignored']);
    expect(siblingSuffixes('a-2025-05-01')).toEqual([...defaultSiblingSuffixes, 'corners', 'cards', 'bookings']);
    expect(siblingSuffixes('other')).toEqual([...defaultSiblingSuffixes]);
  });

  it('stays within its caps, dropping the oldest base first', () => {
    for (let i = 0; i <= MAX_SIBLING_BASES; i += 1) learnSiblingSuffixes(`base-${i}`, ['x']);
    expect(siblingSuffixes('base-0')).toHaveLength(defaultSiblingSuffixes.length);
    expect(siblingSuffixes('base-1')).toContain('x');
    const many = Array.from({ length: MAX_SUFFIXES_PER_BASE + 5 }, (_, i) => `s${i}`);
    learnSiblingSuffixes('wide', many);
    expect(siblingSuffixes('wide')).toHaveLength(defaultSiblingSuffixes.length + MAX_SUFFIXES_PER_BASE);
  });
});

describe('draws and market kinds', () => {
  it.each([
    ['Will it end in a Draw?', true],
    ['Draw (Arsenal vs. Chelsea)', true],
    ['Will Sinner reach the main draw?', false],
    ['Qualifying draw or a draw?', true],
    ['Feed-in draw', false],
    ['withdrawal', false],
    ['', false],
    [null, false],
  ])('mentionsDraw %j -> %s', (text, wanted) => {
    expect(mentionsDraw(text)).toBe(wanted);
  });

  it.each([
    [{ sportsMarketType: ' Spreads ' }, true],
    [{ sportsMarketType: 'MONEYLINE' }, false],
    [{}, false],
    [null, false],
  ])('isNonMoneylineMarket %j -> %s', (market, wanted) => {
    expect(isNonMoneylineMarket(market)).toBe(wanted);
  });

  it.each([
    ['a draw question', [{ question: 'Will it end in a draw?' }], true],
    ['a "tie" group', [{ groupItemTitle: ' Tie ' }], true],
    ['an "x" group', [{ groupItemTitle: 'X' }], true],
    ['three moneylines', [1, 2, 3].map(() => ({ sportsMarketType: 'moneyline' })), true],
    ['two moneylines', [1, 2].map(() => ({ sportsMarketType: 'moneyline' })), false],
    ['a main draw', [{ question: 'Main draw winner?' }], false],
  ])('isMultiOutcomeEvent: %s', (_, markets, wanted) => {
    expect(isMultiOutcomeEvent({ markets })).toBe(wanted);
  });

  it('remembers its answer per event object', () => {
    const event = { markets: [{ question: 'plain' }] as unknown[] };
    expect(isMultiOutcomeEvent(event)).toBe(false);
    event.markets.push({ question: 'Draw?' });
    expect(isMultiOutcomeEvent(event)).toBe(false);
    expect(isMultiOutcomeEvent({ ...event })).toBe(true);
    expect(isMultiOutcomeEvent(null)).toBe(false);
  });
});

describe('reading gamma fields', () => {
  it.each([
    ['JSON text', { outcomes: '["Yes","No"]' }, ['Yes', 'No']],
    ['an array, trimmed, empties dropped', { outcomes: [' Yes ', '', 'No'] }, ['Yes', 'No']],
    ['comma text', { outcomes: 'Yes,No' }, []],
    ['JSON of an object', { outcomes: '{"a":1}' }, []],
    ['a number', { outcomes: 2 }, []],
  ])('outcomes as %s', (_, market, wanted) => {
    expect(outcomesOf(market)).toEqual(wanted);
  });

  it('takes tokens from clobTokenIds then tokenIds, as unique texts', () => {
    expect(tokenListOf({ clobTokenIds: '["1", 2, ""]', tokenIds: ['2', '3', null] })).toEqual(['1', '2', '3']);
    expect(tokenListOf({ clobTokenIds: 'not json' })).toEqual([]);
  });

  it.each([
    [{ conditionId: '0xa', market: 'm', id: 1 }, '0xa'],
    [{ market: 'm', id: 1 }, 'm'],
    [{ conditionId: '', id: 7 }, '7'],
    [{}, ''],
  ])('condition id of %j', (market, wanted) => {
    expect(conditionIdOf(market)).toBe(wanted);
  });

  it('normalises any value to trimmed lower-case text', () => {
    expect([normaliseText('  Ab '), normaliseText(12), normaliseText(undefined), normaliseText({})]).toEqual([
      'ab',
      '12',
      '',
      '',
    ]);
  });
});

describe('normaliseEventSports', () => {
  it('reads the game, the league and the named teams', () => {
    const sports = normaliseEventSports({
      gameId: 12345,
      live: 'yes',
      ended: true,
      score: ' 1-0 ',
      period: '',
      teams: [{ name: ' Arsenal ', abbreviation: 'ARS', league: 'epl', ordering: 1 }, { name: '' }, 'Chelsea'],
    });
    expect(sports).toEqual({
      gameId: '12345',
      league: 'epl',
      live: false,
      ended: true,
      score: '1-0',
      period: null,
      elapsed: null,
      startTime: null,
      seriesSlug: null,
      teams: [
        { name: 'Arsenal', abbreviation: 'ARS', alias: null, league: 'epl', logo: null, color: null, ordering: '1' },
      ],
    });
    expect(normaliseEventSports({ gameId: ' g1 ', sport: { sport: 'nba' } })?.league).toBe('nba');
    expect(normaliseEventSports({ title: 'no game' })).toBeNull();
  });
});
