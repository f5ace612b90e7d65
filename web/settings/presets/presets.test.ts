import { describe, expect, it } from 'vitest';

import { isCryptoUpDownMarket, marketBucketOf, presetSportOf, shapeBucketOf } from './market-shape';
import {
  applyPresetOrder,
  cryptoDisplayFormat,
  cryptoPriceQuestionState,
  isFootballMarket,
  presetLadderCount,
  resolveMarketPreset,
  storedWidthUnlessPreset,
} from './presets';

const runner = (id: string, name: string, slot?: unknown) => ({
  selectionId: id,
  runnerName: name,
  ...(slot === undefined ? {} : { sortPriority: slot }),
});
const football = (runners: unknown[], extra: Record<string, unknown> = {}) => ({
  marketType: 'MATCH_ODDS',
  event: { slug: 'epl-ars-che-2026-12-20', sports: { league: 'epl' } },
  runners,
  ...extra,
});
const matchOdds = football([runner('h', 'Home', 1), runner('d', 'Draw', 2), runner('a', 'Away', 3)]);
const withPresets = (bySport: unknown, enabled = true) => ({ marketPresets: { enabled, bySport } });
const footballPreset = (record: unknown) => withPresets({ football: { 'MATCH_ODDS:n3': record } });

describe('market shape', () => {
  it.each([
    ['three-way football', matchOdds, 'MATCH_ODDS:n3', 'football'],
    [
      'type from the description, trimmed and upper-cased',
      { ...matchOdds, marketType: undefined, description: { marketType: ' spread ' } },
      'SPREAD:n3',
      'football',
    ],
    ['no type at all', { runners: matchOdds.runners }, 'NA:n3', null],
    [
      'yes/no under match odds is a mirror',
      football([runner('y', ' Yes ', 1), runner('n', 'NO', 2)]),
      null,
      'football',
    ],
    [
      'yes/no under both teams to score is not',
      football([runner('y', 'Yes', 1), runner('n', 'No', 2)], { marketType: 'BOTH_TEAMS_TO_SCORE' }),
      'BOTH_TEAMS_TO_SCORE:n2',
      'football',
    ],
    ['an n-way outright', football(matchOdds.runners, { displayKind: 'outright_nway' }), null, 'football'],
    ['one runner', football([runner('h', 'Home', 1)]), null, 'football'],
    [
      'sport from the event slug',
      { marketType: 'MATCH_ODDS', event: { slug: 'nba-lal-bos' }, runners: matchOdds.runners.slice(0, 2) },
      'MATCH_ODDS:n2',
      'basketball',
    ],
    ['sport of the event', { event: { sport: { sport: 'tennis' } }, runners: [] }, null, 'tennis'],
    ['a slug without a dash names no sport', { slug: 'epl', runners: [] }, null, null],
    [
      "a league the table does not know, by its event's sport tag",
      {
        event: { slug: 'nprem-har-qui', sports: { league: 'nprem' }, tags: [{ id: '1' }, { id: '100350' }] },
        runners: [],
      },
      null,
      'football',
    ],
    [
      'the same league in a display market, by the tags its event kept',
      { event: { slug: 'nprem-har-qui', sports: { league: 'nprem', tagIds: ['100350'] } }, runners: [] },
      null,
      'football',
    ],
    [
      'an unknown league with no sport tag',
      { event: { slug: 'nprem-har-qui', tags: ['1', 102001] }, runners: [] },
      null,
      null,
    ],
  ])('%s', (_what, market, bucket, sport) => {
    expect(marketBucketOf(market)).toBe(bucket);
    expect(presetSportOf(market)).toBe(sport);
  });

  it.each([
    [{ slug: 'btc-updown-15m-1' }, true],
    [{ event: { title: 'Bitcoin Up or Down - 5pm' } }, true],
    [{ events: [{ slug: ' ETH-UPDOWN-1h-17 ' }] }, true],
    [{ slug: 'bitcoin-up-or-down-december-17' }, true],
    [{ slug: 'zcash-up-or-down-today' }, false],
    [{ question: 'Zcash up or down today?' }, true],
    [{ question: 'Will Bitcoin go up or down?' }, false],
    [{ name: 'Bitcoin up or downs' }, false],
  ])('crypto up/down: %j → %s', (market, crypto) => {
    expect(isCryptoUpDownMarket(market)).toBe(crypto);
  });

  it('a crypto market shares UP_DOWN for presets only with up and down in slot order; layouts file it under its type', () => {
    const up = runner('u', 'Up', 1);
    const down = runner('w', 'Down', 2);
    const market = { slug: 'btc-updown-15m-1', marketType: 'BINARY', runners: [up, down] };
    expect(marketBucketOf(market)).toBe('UP_DOWN:n2');
    expect(presetSportOf(market)).toBe('crypto');
    expect(shapeBucketOf(market.runners, market)).toBe('BINARY:n2');
    expect(marketBucketOf({ ...market, runners: [runner('u', 'Up', 2), runner('w', 'Down', 1)] })).toBe('BINARY:n2');
  });
});

describe('presets', () => {
  it.each([
    ['shown slots in order, the hidden one left out', { order: [3, 1], hidden: [2] }, ['a', 'h']],
    ['unlisted runners follow in runner order', { order: [2], hidden: [] }, ['d', 'h', 'a']],
    [
      'hand-edited lists: junk, repeats and slots outside the market skipped',
      { order: ['3', 3, null, 3, 9, 1.5, 1], hidden: 'x' },
      ['a', 'h', 'd'],
    ],
    ['a hidden slot in order stays hidden', { order: [2, 1], hidden: [2, 'z'] }, ['h', 'a']],
  ])('%s', (_what, record, ids) => {
    expect(resolveMarketPreset(footballPreset(record), matchOdds)?.ids).toEqual(ids);
  });

  it.each([
    [
      'presets off (the records stay)',
      withPresets({ football: { 'MATCH_ODDS:n3': { order: [3, 1], hidden: [2] } } }, false),
    ],
    ['no section', {}],
    ['an empty order', footballPreset({ order: [], hidden: [] })],
    ['order not a list', footballPreset({ order: 3, hidden: [] })],
    ['another sport', withPresets({ tennis: { 'MATCH_ODDS:n3': { order: [1] } } })],
    ['an inherited key is no preset', withPresets(JSON.parse('{"__proto__": {"MATCH_ODDS:n3": {"order": [1]}}}'))],
    ['all its slots missing from the market', footballPreset({ order: [7, 8], hidden: [1, 2, 3] })],
  ])('no preset: %s', (_what, settings) => {
    expect(resolveMarketPreset(settings, matchOdds)).toBeNull();
  });

  it('runners without a slot are never placed by a record', () => {
    const bare = football([runner('h', 'Home'), runner('d', 'Draw'), runner('a', 'Away')]);
    expect(resolveMarketPreset(footballPreset({ order: [1, 2, 3] }), bare)).toBeNull();
    expect(applyPresetOrder({ order: [1] }, [])).toBeNull();
  });

  const seven = football(
    Array.from({ length: 7 }, (_, i) => runner(`r${i}`, `R${i}`, i + 1)),
    { marketType: 'WINNER' },
  );
  it.each([
    ['max 3 of 7', {}, 3, 3],
    ['max 9 of 7', {}, 9, 7],
    ['max not a number', {}, Number.NaN, 7],
    ['a preset of 2', withPresets({ football: { 'WINNER:n7': { order: [5, 2], hidden: [1, 3, 4, 6, 7] } } }), 3, 2],
  ])('ladder count: %s', (_what, settings, max, count) => {
    expect(presetLadderCount(settings, seven, max)).toBe(count);
  });
  it('a market without runners opens one ladder', () => {
    expect(presetLadderCount({}, {}, 3)).toBe(1);
  });

  it.each([
    ['no preset', {}, 300, 0, false, 300],
    ['a preset refuses it', footballPreset({ order: [1] }), 300, 0, false, null],
    ['presets too', footballPreset({ order: [1] }), 300, 0, true, 300],
    ['below the minimum', {}, 100, 120, false, null],
    ['zero', {}, 0, 0, false, null],
    ['not a number', {}, '300', 0, false, null],
  ])('stored width: %s', (_what, settings, stored, min, presetsToo, width) => {
    expect(storedWidthUnlessPreset(settings, matchOdds, stored, min, presetsToo)).toBe(width);
  });

  it('football needs the sport and two runners', () => {
    expect(isFootballMarket(matchOdds)).toBe(true);
    expect(isFootballMarket(football([runner('h', 'Home', 1)]))).toBe(false);
    expect(isFootballMarket({ ...matchOdds, event: { slug: 'nba-lal-bos' } })).toBe(false);
  });

  it.each([
    [{ crypto: { priceViewChosen: true }, global: { priceDisplayType: 'cents' } }, 'answered'],
    [{ global: { priceDisplayType: 'cents' } }, 'moot'],
    [{ global: { oddsDisplayType: 'percentage' } }, 'ask'],
    [{}, 'ask'],
  ])('crypto price question for %j: %s', (settings, state) => {
    expect(cryptoPriceQuestionState(settings)).toBe(state);
  });

  it.each([
    [{ crypto: { priceView: 'standard' }, global: { priceDisplayType: 'percentage' } }, true, 'percentage'],
    [{ crypto: { priceView: 'odd' }, global: { priceDisplayType: 'percentage' } }, true, 'cents'],
    [{ global: { priceDisplayType: 'percentage' } }, false, 'percentage'],
    [{}, false, 'impliedOdds'],
  ])('display format of %j (crypto %s): %s', (settings, crypto, format) => {
    expect(cryptoDisplayFormat(settings, crypto)).toBe(format);
  });
});
