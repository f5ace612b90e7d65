import { describe, expect, it } from 'vitest';

import { levelMarket } from './fixtures';
import { eventLevels, marketLevel, nearestLevels } from './levels';

describe('marketLevel', () => {
  it.each([
    ['an up arrow with a k', { groupItemTitle: '↑ $150k' }, { level: 150_000, direction: 'up' }],
    ['a down arrow, commas, no dollar', { groupItemTitle: '↓ 80,000' }, { level: 80_000, direction: 'down' }],
    ['decimals and a spaced capital M', { groupItemTitle: '↑$ 1.5 M' }, { level: 1_500_000, direction: 'up' }],
    [
      'the question when the title is no level',
      { groupItemTitle: '80k', question: 'Will Bitcoin dip to $80,000 in March?' },
      { level: 80_000, direction: 'down' },
    ],
    ['"reach" is up', { question: 'Will Bitcoin reach $120,000 in March?' }, { level: 120_000, direction: 'up' }],
    ['"fall to" with a suffix is down', { question: 'Will XRP fall to $1.25k?' }, { level: 1_250, direction: 'down' }],
    ['"below" is down', { question: 'Will Dogecoin be below $0.15 on Friday?' }, { level: 0.15, direction: 'down' }],
    ['"exceed" with a billion', { question: 'Will it exceed $2b by June?' }, { level: 2e9, direction: 'up' }],
    [
      'the first verb of the question',
      { question: 'Will ETH hit $5,000 or drop to $2,000?' },
      { level: 5_000, direction: 'up' },
    ],
  ])('%s', (_name, market, expected) => {
    expect(marketLevel(market)).toEqual(expected);
  });

  it.each([
    ['a zero level', { groupItemTitle: '↑ $0' }],
    ['a question without "$"', { question: 'Will Bitcoin reach 120k?' }],
    ['a number running on', { question: 'Will Bitcoin reach $80,0000?' }],
    ['a suffix running on', { question: 'Will Bitcoin reach $150kb?' }],
    ['a verb inside a word', { question: 'Will the archipelago ship $5?' }],
    ['nothing to read', {}],
  ])('none for %s', (_name, market) => {
    expect(marketLevel(market)).toBeNull();
  });
});

describe('eventLevels', () => {
  it('keeps open two-token markets with a level, the first per side and price, ascending', () => {
    const noTokens = { ...levelMarket('short', '↑ $140k'), clobTokenIds: ['only'] };
    const noYesFirst = { ...levelMarket('flip', '↓ $70k'), outcomes: ['No', 'Yes'], outcomePrices: ['0.9', '0.1'] };
    const levels = eventLevels({
      markets: [
        levelMarket('a', '↑ $150k'),
        levelMarket('dup', '↑ $150,000'),
        levelMarket('b', '↓ $150k'),
        levelMarket('closed', '↑ $120k', { closed: true }),
        { ...levelMarket('inactive', '↑ $130k'), active: false },
        noTokens,
        null,
        levelMarket('words', 'Soon', { question: 'Will it rain?' }),
        noYesFirst,
        levelMarket('c', '↑ $110k'),
      ],
    });
    expect(levels.map((l) => [l.level, l.direction, (l.market as { id: string }).id])).toEqual([
      [70_000, 'down', 'flip'],
      [110_000, 'up', 'c'],
      [150_000, 'up', 'a'],
      [150_000, 'down', 'b'],
    ]);
    expect(levels[0]).toMatchObject({ yesToken: 'flip-no', yesIndex: 1 });
    expect(levels[1]).toMatchObject({ yesToken: 'c-yes', yesIndex: 0 });
  });
});

describe('nearestLevels', () => {
  const levels = eventLevels({
    markets: [
      levelMarket('d60', '↓ $60k'),
      levelMarket('d80', '↓ $80k'),
      levelMarket('u90', '↑ $90k'),
      levelMarket('d95', '↓ $95k'),
      levelMarket('u120', '↑ $120k'),
      levelMarket('u150', '↑ $150k'),
    ],
  });
  const ids = (n: ReturnType<typeof nearestLevels>) => [
    (n.above?.market as { id: string } | undefined)?.id ?? null,
    (n.below?.market as { id: string } | undefined)?.id ?? null,
  ];

  it.each([
    ['between levels: the cheapest up above, the dearest down below', 100_000, ['u120', 'd95']],
    ['an up level under the price and a down level over it are skipped', 92_000, ['u120', 'd80']],
    ['a price above every up level', 160_000, [null, 'd95']],
    ['a price below every down level', 50_000, ['u90', null]],
    ['a price on a level takes neither that level', 120_000, ['u150', 'd95']],
    ['no live price', null, [null, null]],
    ['a zero price', 0, [null, null]],
  ] as const)('%s', (_name, live, expected) => {
    expect(ids(nearestLevels(levels, live))).toEqual(expected);
  });
});
