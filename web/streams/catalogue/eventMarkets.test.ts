import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildSingleMarket } from './builders';
import {
  buildEventDisplayMarkets,
  displayMarketForRow,
  findDisplayMarketByCondition,
  mergeDisplayMarketsById,
} from './eventMarkets';
import { mainEvent, moreMarketsEvent } from './fixtures/football';
import { fixture, yesNo } from './fixtures/markets';
import { leagueWinner } from './fixtures/outright';
import { mergeSplitEvents } from './mergeEvents';
import type { DisplayMarket, GammaMarket } from './types';

const football = mergeSplitEvents([mainEvent, moreMarketsEvent])[0];
const summary = (list: DisplayMarket[]): [unknown, string, number][] =>
  list.map((m) => [m.marketType, m.marketName, m.marketSortPriority]);

describe('buildEventDisplayMarkets', () => {
  it('lists the three-way market first, then the other markets by priority and name', () => {
    expect(summary(buildEventDisplayMarkets(football))).toEqual([
      ['MATCH_ODDS', 'Match Odds', 0],
      ['SPREAD', 'Spread: Arsenal (-1.5)', 10],
      ['OVER_UNDER', 'Over/Under 2.5', 20],
      ['BOTH_TEAMS_TO_SCORE', 'Arsenal vs. Chelsea: Both Teams to Score', 30],
      ['CORRECT_SCORE', 'Arsenal 2 - 1 Chelsea', 35],
      ['FIRST_HALF', 'First Half', 60],
    ]);
  });

  it('sorts first-half markets among the others, after props and specials', () => {
    const event = fixture('A vs. B', [
      yesNo('h1', { question: 'Who wins the first half?', groupItemTitle: 'Zed' }),
      yesNo('oth', { question: 'Anything?', groupItemTitle: 'Alpha' }),
      yesNo('sp', { question: 'Pitch invasion?', marketType: 'SPECIAL' }),
      yesNo('pp', { question: 'Player X 20+ points?' }),
    ]);
    expect(summary(buildEventDisplayMarkets(event)).map(([type, name]) => `${String(type)}:${name}`)).toEqual([
      'PLAYER_PROP:Player X 20+ points?',
      'SPECIAL:Pitch invasion?',
      'OTHER:Alpha',
      'FIRST_HALF:First Half',
    ]);
  });

  it.each<[string, GammaMarket, boolean]>([
    ['a second leg by group title', yesNo('x', { groupItemTitle: 'Arsenal' }), false],
    ['a draw question', yesNo('x', { question: 'Will it end in a draw?' }), false],
    ['a win question naming a side', yesNo('x', { question: 'Will Chelsea win by 2+?' }), false],
    [
      'a moneyline naming a side',
      yesNo('x', { question: 'Chelsea clean sheet?', sportsMarketType: 'moneyline' }),
      false,
    ],
    ['a plain question naming a side', yesNo('x', { question: 'Chelsea clean sheet?' }), true],
    ['a non-moneyline leg', yesNo('x', { groupItemTitle: 'Arsenal', sportsMarketType: 'spreads' }), true],
    ['a two-outcome market', yesNo('x', { groupItemTitle: 'Arsenal', outcomes: ['Over', 'Under'] }), true],
  ])('lists %s as a single market: %s', (_, market, listed) => {
    const event = { ...mainEvent, markets: [...(mainEvent.markets as GammaMarket[]), market] };
    expect(buildEventDisplayMarkets(event).some((m) => m.id === 'x')).toBe(listed);
  });

  it('lists the outright market in place of its sources', () => {
    const list = buildEventDisplayMarkets(leagueWinner);
    expect(list.map((m) => m.id)).toEqual(['300::outright']);
  });

  it('lists the legs as single markets when home and draw are one market', () => {
    const [home, draw, away] = mainEvent.markets as GammaMarket[];
    const event = {
      ...mainEvent,
      markets: [
        { ...home, question: 'Will Arsenal win or draw?' },
        { ...draw, question: 'Level?', groupItemTitle: 'Level' },
        away,
      ],
    };
    expect(buildEventDisplayMarkets(event).map((m) => m.id)).toEqual(['away', 'home', 'draw']);
  });

  it('keeps closed markets as single markets', () => {
    const event = fixture('Who wins?', [yesNo('c', { question: 'Closed one', closed: true })]);
    expect(buildEventDisplayMarkets(event).map((m) => [m.id, m.status, m.active])).toEqual([['c', 'CLOSED', false]]);
  });

  it.each([
    ['larger liquidity wins', { liquidity: 10 }, { liquidity: 20 }, 'second'],
    ['smaller liquidity loses', { liquidity: 20, volumeNum: 1 }, { liquidity: 10, volumeNum: 99 }, 'first'],
    [
      'a tie goes to a strictly larger total',
      { liquidity: 5, volumeNum: 1 },
      { liquidityNum: 5, volumeNum: 2 },
      'second',
    ],
    ['an even tie keeps the first', { liquidity: 5, volumeNum: 2 }, { liquidity: 5, volumeNum: 2 }, 'first'],
  ])('dedupes identical markets: %s', (_, first, second, kept) => {
    const same = { question: 'Red card?', groupItemTitle: 'Red card' };
    const event = fixture('Who wins?', [
      yesNo('first', { ...same, ...first }),
      yesNo('second', { ...same, ...second }),
    ]);
    expect(buildEventDisplayMarkets(event).map((m) => m.id)).toEqual([kept]);
  });

  it.each([null, 'x', {}, { markets: 'none' }])('is empty for %j', (event) => {
    expect(buildEventDisplayMarkets(event)).toEqual([]);
  });
});

describe('finding a display market', () => {
  it.each([
    ['a three-way leg', 'draw', 'football::match_odds'],
    ['a market of its own', 'ou25', 'ou25'],
    ['an unknown market', 'nope', null],
  ])('for %s', (_, conditionId, wanted) => {
    const id = displayMarketForRow({ ...football, id: 'football' }, conditionId)?.id ?? null;
    expect(id).toBe(wanted);
  });

  it('finds an outright source and leaves non-sources alone', () => {
    expect(displayMarketForRow(leagueWinner, 'mci')?.id).toBe('300::outright');
    const extra = yesNo('extra', { question: 'Relegated?', groupItemTitle: 'Relegation', closed: true });
    const event = { ...leagueWinner, markets: [...(leagueWinner.markets as GammaMarket[]), extra] };
    expect(displayMarketForRow(event, 'extra')?.id).toBe('extra');
  });

  it('matches ids as text, including source condition ids', () => {
    const list = buildEventDisplayMarkets(football);
    expect(findDisplayMarketByCondition(list, 'away')?.id).toBe('100::match_odds');
    expect(findDisplayMarketByCondition([{ conditionId: 42 }], 42)).toEqual({ conditionId: 42 });
    expect(findDisplayMarketByCondition(list, '')).toBeNull();
    expect(findDisplayMarketByCondition('list', 'away')).toBeNull();
  });
});

describe('mergeDisplayMarketsById', () => {
  it('unions id lists, keeps earlier runners and lets later fields win', () => {
    const first = buildSingleMarket(mainEvent, (mainEvent.markets as GammaMarket[])[0]) as DisplayMarket;
    const later = {
      marketId: first.marketId,
      tokenIds: ['home-n', 'extra'],
      sourceConditionIds: ['other'],
      runners: [],
      totalMatched: 7,
    };
    const [merged, ...rest] = mergeDisplayMarketsById([first, { id: '' }, null, later]);
    expect(rest).toEqual([]);
    expect(merged).toMatchObject({
      totalMatched: 7,
      tokenIds: ['home-y', 'home-n', 'extra'],
      clobTokenIds: ['home-y', 'home-n'],
      sourceConditionIds: ['home', 'other'],
    });
    expect(merged?.runners).toBe(first.runners);
    expect(mergeDisplayMarketsById([{ id: 'a' }, { conditionId: 'b' }]).map((m) => m.id ?? m.conditionId)).toEqual([
      'a',
      'b',
    ]);
  });
});

describe('layering', () => {
  it('keeps every catalogue module free of React and the bridge', () => {
    const dir = import.meta.dirname;
    const sources = readdirSync(dir).filter((file) => file.endsWith('.ts') && !file.endsWith('.test.ts'));
    const offending = sources.filter((file) =>
      /from\s+['"](?:react|react-dom)['"]|shell\/native/.test(readFileSync(join(dir, file), 'utf8')),
    );
    expect(sources.length).toBeGreaterThan(0);
    expect(offending).toEqual([]);
  });
});
