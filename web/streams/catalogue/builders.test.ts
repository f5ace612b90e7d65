import { describe, expect, it } from 'vitest';
import {
  buildBinaryMarket,
  buildMatchOddsMarket,
  buildOutrightMarket,
  buildSingleMarket,
  hasMatchOddsMarket,
  hasOutrightMarket,
} from './builders';
import { mainEvent } from './fixtures/football';
import { fixture, yesNo } from './fixtures/markets';
import { oddMarkets } from './fixtures/odd';
import { leagueWinner } from './fixtures/outright';
import { tennisMatch } from './fixtures/tennis';
import type { GammaEvent, GammaMarket } from './types';

const markets = (event: GammaEvent): GammaMarket[] => event.markets as GammaMarket[];
const names = (record: { runners: { runnerName: string }[] } | null): string[] | undefined =>
  record?.runners.map((runner) => runner.runnerName);

describe('buildBinaryMarket', () => {
  it('backs token 1 and lays token 2 for runner 1, the reverse for runner 2', () => {
    const record = buildBinaryMarket(tennisMatch, markets(tennisMatch)[0]);
    expect(record).toMatchObject({
      id: 'tmatch',
      marketId: 'tmatch',
      displayKind: 'binary_two_runner',
      marketType: 'MATCH_ODDS',
      marketName: 'Match Odds',
      totalMatched: 900,
      status: 'OPEN',
      inPlay: false,
      negRisk: false,
      negRiskVersion: null,
      questionTokenIds: { yes: 'tmatch-y', no: 'tmatch-n' },
      sourceEventIds: ['200'],
      marketSortPriority: 0,
      description: { marketType: 'MATCH_ODDS' },
      event: { id: '200', name: 'Sinner v Alcaraz', slug: tennisMatch.slug, sports: null },
    });
    expect(record?.runners).toEqual([
      {
        id: 'tmatch-y',
        selectionId: 'tmatch-y',
        runnerName: 'Sinner',
        sortPriority: 1,
        status: 'ACTIVE',
        backRoute: { tokenId: 'tmatch-y', routeType: 'yes_token' },
        layRoute: { tokenId: 'tmatch-n', routeType: 'no_token' },
        canonicalQuestionSide: 'yes',
        routeTokenIds: ['tmatch-y', 'tmatch-n'],
        conditionId: 'tmatch',
      },
      {
        id: 'tmatch-n',
        selectionId: 'tmatch-n',
        runnerName: 'Alcaraz',
        sortPriority: 2,
        status: 'ACTIVE',
        backRoute: { tokenId: 'tmatch-n', routeType: 'yes_token' },
        layRoute: { tokenId: 'tmatch-y', routeType: 'no_token' },
        canonicalQuestionSide: 'no',
        routeTokenIds: ['tmatch-n', 'tmatch-y'],
        conditionId: 'tmatch',
      },
    ]);
  });

  it('gives a correct-score market one runner backing the first token', () => {
    const market = yesNo('cs', {
      question: 'Exact Score: Arsenal 2 - 1 Chelsea?',
      groupItemTitle: 'Arsenal 2 - 1 Chelsea',
    });
    const record = buildBinaryMarket(mainEvent, market);
    expect(record?.runners).toHaveLength(1);
    expect(record?.runners[0]).toMatchObject({
      runnerName: 'Arsenal 2 - 1 Chelsea',
      backRoute: { tokenId: 'cs-y' },
      layRoute: { tokenId: 'cs-n' },
    });
  });

  it('reads the common fields with their fall-backs', () => {
    const event = {
      id: 9,
      title: 'A v B',
      closed: true,
      volume: '12',
      negRisk: true,
      endDate: 'e-end',
      sourceEventIds: ['9', '', 9, 'x'],
    };
    const market = yesNo('m', {
      question: 'Q?',
      volume: 'many',
      version: 2,
      negRisk: undefined,
      description: 'text is dropped',
      orderPriceMinTickSize: 1,
    });
    expect(buildBinaryMarket(event, market)).toMatchObject({
      status: 'CLOSED',
      totalMatched: 12,
      marketStartTime: 'e-end',
      negRisk: true,
      negRiskVersion: '2',
      sourceEventIds: ['9', 'x'],
      description: { marketType: 'OTHER' },
      event: { id: '9', openDate: 'e-end', countryCode: null },
    });
    expect(buildBinaryMarket(event, market)?.runners[0]).not.toHaveProperty('tickSize');
    expect(buildBinaryMarket(event, { ...market, orderPriceMinTickSize: 0.001 })?.runners[0]?.tickSize).toBe(0.001);
  });

  it.each([
    ['one token', yesNo('m', { clobTokenIds: '["a"]' })],
    ['no condition id', { ...yesNo(''), market: '', id: '' }],
    ['not an object', 'market'],
  ])('is null with %s', (_, market) => {
    expect(buildBinaryMarket(mainEvent, market)).toBeNull();
  });
});

describe('buildMatchOddsMarket', () => {
  it('builds home, draw and away from the fixture', () => {
    const record = buildMatchOddsMarket(mainEvent);
    expect(record).toMatchObject({
      id: '100::match_odds',
      conditionId: '100::match_odds',
      displayKind: 'match_odds_3way',
      marketType: 'MATCH_ODDS',
      marketName: 'Match Odds',
      sourceConditionIds: ['home', 'draw', 'away'],
      tokenIds: ['home-y', 'home-n', 'draw-y', 'draw-n', 'away-y', 'away-n'],
      totalMatched: 600,
    });
    expect(
      record?.runners.map((r) => [
        r.runnerName,
        r.sortPriority,
        r.backRoute.tokenId,
        r.layRoute.tokenId,
        r.canonicalQuestionSide,
      ]),
    ).toEqual([
      ['Arsenal', 1, 'home-y', 'home-n', 'same_runner'],
      ['Draw', 2, 'draw-y', 'draw-n', 'same_runner'],
      ['Chelsea', 3, 'away-y', 'away-n', 'same_runner'],
    ]);
    expect(record?.runners[0]?.tickSize).toBe(0.01);
    expect(record?.sourceMarkets?.map((m) => m.conditionId)).toEqual(['home', 'draw', 'away']);
    expect(hasMatchOddsMarket(mainEvent)).toBe(true);
  });

  it('backs the "yes" outcome wherever it stands', () => {
    const flipped = { ...markets(mainEvent)[0], outcomes: ['No', 'Yes'] };
    const event = { ...mainEvent, markets: [flipped, ...markets(mainEvent).slice(1)] };
    expect(buildMatchOddsMarket(event)?.runners[0]?.backRoute.tokenId).toBe('home-n');
  });

  const [home, draw, away] = markets(mainEvent) as [GammaMarket, GammaMarket, GammaMarket];
  const base = fixture('Arsenal vs. Chelsea', [home, draw, away]);
  it.each<[string, GammaEvent]>([
    ['a title without two sides', { ...base, title: 'Arsenal to win' }],
    ['an inactive leg', { ...base, markets: [{ ...home, active: false }, draw, away] }],
    ['a leg without an order book', { ...base, markets: [home, { ...draw, enableOrderBook: false }, away] }],
    ['a closed leg', { ...base, markets: [home, draw, { ...away, closed: true }] }],
    ['a non-moneyline leg', { ...base, markets: [home, draw, { ...away, sportsMarketType: 'spreads' }] }],
    ['a derived leg', { ...base, markets: [home, draw, { ...away, question: 'Will Chelsea win the first half?' }] }],
    [
      'no draw leg',
      { ...base, markets: [home, { ...draw, question: 'Level?', groupItemTitle: 'Level' }, away, yesNo('x')] },
    ],
    [
      'a draw found in the home leg',
      {
        ...base,
        markets: [
          { ...home, question: 'Will Arsenal win or draw?' },
          { ...draw, question: 'Level?', groupItemTitle: 'Level' },
          away,
        ],
      },
    ],
    ['a repeated condition id', { ...base, markets: [home, draw, { ...away, conditionId: 'home' }] }],
    ['fewer than six tokens', { ...base, markets: [home, draw, { ...away, clobTokenIds: '["home-y","away-n"]' }] }],
  ])('is null for %s', (_, event) => {
    expect(buildMatchOddsMarket(base)).not.toBeNull();
    expect(buildMatchOddsMarket(event)).toBeNull();
  });

  it('keeps a draw market with a sub-period signal, and drops an O/U one as derived', () => {
    const drawFirstHalf = { ...draw, groupItemTitle: 'Draw (1H)' };
    expect(buildMatchOddsMarket({ ...base, markets: [home, drawFirstHalf, away] })).not.toBeNull();
    const overUnder = yesNo('ou', { question: 'Arsenal vs. Chelsea: O/U 2.5', groupItemTitle: 'Arsenal' });
    const event = { ...base, markets: [overUnder, draw, away] };
    // With the O/U market out, the home leg is missing.
    expect(buildMatchOddsMarket(event)).toBeNull();
  });
});

describe('buildOutrightMarket', () => {
  it('orders runners by yes price and names repeated titles by their questions', () => {
    const record = buildOutrightMarket(leagueWinner);
    expect(record).toMatchObject({
      id: '300::outright',
      displayKind: 'outright_nway',
      marketType: 'MATCH_ODDS',
      marketName: 'Winner',
      totalMatched: 63,
      sourceConditionIds: ['liv', 'ars', 'mci', 'oth1', 'oth2'],
    });
    expect(names(record)).toEqual([
      'Liverpool',
      'Arsenal',
      'Man City',
      'Will another club win',
      'Will a promoted club win',
    ]);
    expect(record?.runners.map((r) => r.sortPriority)).toEqual([1, 2, 3, 4, 5]);
    expect(record?.sourceMarkets?.[0]?.conditionId).toBe('liv');
    expect(hasOutrightMarket(leagueWinner)).toBe(true);
  });

  it('numbers names that stay repeated', () => {
    const event = {
      ...leagueWinner,
      markets: [
        ...markets(leagueWinner).slice(0, 3),
        yesNo('o1', { groupItemTitle: 'Other', question: 'Other?', outcomePrices: ['0.02', '0.98'] }),
        yesNo('o2', { groupItemTitle: 'Other', question: 'Other', outcomePrices: ['0.01', '0.99'] }),
      ],
    };
    expect(names(buildOutrightMarket(event))?.slice(-3)).toEqual(['Will another club win', 'Other (1)', 'Other (2)']);
  });

  it('skips a runner whose tokens are equal without reusing its priority', () => {
    const [ars, ...rest] = markets(leagueWinner);
    const broken = { ...ars, clobTokenIds: '["same","same"]', tokenIds: ['same', 'other'] };
    const record = buildOutrightMarket({ ...leagueWinner, markets: [broken, ...rest] });
    expect(record?.runners.map((r) => [r.runnerName, r.sortPriority])).toEqual([
      ['Liverpool', 1],
      ['Man City', 3],
      ['Will another club win', 4],
      ['Will a promoted club win', 5],
    ]);
  });

  const three = markets(leagueWinner).slice(0, 3);
  const base = { ...leagueWinner, markets: three };
  it.each<[string, GammaEvent]>([
    ['an event without negative risk', { ...base, negRisk: 'true' }],
    ['a two-sided title', { ...base, title: 'Arsenal vs Liverpool' }],
    ['a closed candidate', { ...base, markets: [three[0], three[1], { ...three[2], closed: true }] }],
    [
      'a candidate without a group title',
      { ...base, markets: [three[0], three[1], { ...three[2], groupItemTitle: ' ' }] },
    ],
    ['a two-outcome candidate', { ...base, markets: [three[0], three[1], { ...three[2], outcomes: ['A', 'B'] }] }],
    ['an O/U candidate', { ...base, markets: [three[0], three[1], { ...three[2], groupItemTitle: 'O/U 2.5' }] }],
    ['a repeated condition id', { ...base, markets: [three[0], three[1], { ...three[2], conditionId: 'ars' }] }],
    ['too few tokens', { ...base, markets: [three[0], three[1], { ...three[2], clobTokenIds: '["ars-y","x"]' }] }],
    [
      'a runner lost to equal tokens',
      { ...base, markets: [three[0], three[1], { ...three[2], clobTokenIds: '["x","x"]', tokenIds: ['x', 'y'] }] },
    ],
  ])('is null for %s', (_, event) => {
    expect(buildOutrightMarket(base)).not.toBeNull();
    expect(buildOutrightMarket(event)).toBeNull();
  });
});

describe('buildSingleMarket over odd field shapes', () => {
  it.each([
    ['JSON-text outcomes', oddMarkets.jsonText, ['binary_two_runner', ['Yes', 'No']]],
    ['comma-text outcomes and three tokens', oddMarkets.commaText, [undefined, []]],
    ['numeric ids from id and tokenIds', oddMarkets.idOnly, ['binary_two_runner', ['Yes', 'No']]],
    ['three outcomes', oddMarkets.threeOutcomes, [undefined, []]],
    ['no tokens', oddMarkets.noTokens, null],
  ])('%s', (_, market, wanted) => {
    const record = buildSingleMarket(tennisMatch, market);
    expect(record === null ? null : [record.displayKind, names(record)]).toEqual(wanted);
  });

  it('reads the ids of a market without a condition id as text', () => {
    expect(buildSingleMarket(tennisMatch, oddMarkets.idOnly)).toMatchObject({ id: '77', tokenIds: ['1', '2'] });
  });
});

describe('buildSingleMarket', () => {
  it('builds a binary market for two outcomes or two tokens', () => {
    expect(buildSingleMarket(mainEvent, markets(mainEvent)[3])?.displayKind).toBe('binary_two_runner');
    const twoTokens = { conditionId: 'm', clobTokenIds: ['a', 'b'], outcomes: ['A', 'B', 'C'] };
    expect(buildSingleMarket(mainEvent, twoTokens)?.runners).toHaveLength(2);
  });

  it('builds a plain record for other markets', () => {
    const market = {
      conditionId: 'm',
      clobTokenIds: ['a', 'b', 'c'],
      outcomes: ['A', 'B', 'C'],
      groupItemTitle: 'Three',
    };
    const record = buildSingleMarket(mainEvent, market);
    expect(record).toMatchObject({ id: 'm', marketName: 'Three', tokenIds: ['a', 'b', 'c'], runners: [] });
    expect(record).not.toHaveProperty('displayKind');
    expect(record).not.toHaveProperty('marketType');
  });

  it.each([
    ['no condition id', { clobTokenIds: ['a', 'b'] }],
    ['no token', { conditionId: 'm', outcomes: ['Yes', 'No'] }],
    ['two outcomes but one token', { conditionId: 'm', outcomes: ['Yes', 'No'], tokenIds: ['a'] }],
  ])('is null for %s', (_, market) => {
    expect(buildSingleMarket(mainEvent, market)).toBeNull();
  });
});

describe('tennis', () => {
  it('has no three-way market and a set market of its own', () => {
    expect(buildMatchOddsMarket(tennisMatch)).toBeNull();
    const set = buildSingleMarket(tennisMatch, markets(tennisMatch)[1]);
    expect([set?.marketType, names(set)]).toEqual(['OTHER', ['Sinner', 'Alcaraz']]);
  });

  it('does not read a main draw as a draw', () => {
    const record = buildSingleMarket(tennisMatch, markets(tennisMatch)[2]);
    expect(record?.marketType).toBe('OTHER');
    expect(buildOutrightMarket(tennisMatch)).toBeNull();
  });
});
