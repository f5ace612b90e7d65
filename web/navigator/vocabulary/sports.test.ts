import { describe, expect, it } from 'vitest';
import {
  categoryTopics,
  classifySport,
  describeLeague,
  familyByLeague,
  familyBySportSlug,
  familyByTagId,
  familyIds,
  featuredLeagues,
  hasTag,
  hiddenLeagues,
  humaniseSlug,
  leagueNames,
  leagueOrder,
  leaguePills,
  leagueSlugAliases,
  leagueTagSlugs,
  leaguesByFamily,
  normaliseKey,
  sportGroups,
  sportPills,
  sportSlugs,
  topCategories,
  topicsOfCategory,
} from './sports';

// Keys the exchange names that belong to no family.
const STRAYS = new Set(['elc', 'j1100', 'j2100', 'afc']);

function duplicates(keys: readonly string[]): string[] {
  return keys.filter((key, at) => keys.indexOf(key) !== at);
}

describe('sports tables', () => {
  it('have the sizes the exchange lists and no repeated keys', () => {
    const allLeagues = familyIds.flatMap((family) => leaguesByFamily[family]);
    const sizes: [string, number, number][] = [
      ['families', familyIds.length, 12],
      ['sport groups', sportGroups.length, 11],
      ['league keys', allLeagues.length, 232],
      ['football leagues', leaguesByFamily.football.length, 130],
      ['cricket leagues', leaguesByFamily.cricket.length, 44],
      ['tag ids', familyByTagId.size, 16],
      ['featured leagues', featuredLeagues.length, 27],
      ['league names', leagueNames.size, 216],
      ['top categories', topCategories.length, 12],
      ['sport pills', sportSlugs.length, 14],
      ['sport slug families', familyBySportSlug.size, 13],
      ['league tag slugs', leagueTagSlugs.length, 87],
      ['hidden leagues', hiddenLeagues.size, 14],
      ['football order', leagueOrder.football?.length ?? 0, 130],
    ];
    expect(sizes.filter(([, actual, wanted]) => actual !== wanted)).toEqual([]);
    expect(duplicates(allLeagues)).toEqual([]);
    expect(duplicates(featuredLeagues.map((row) => row.key))).toEqual([]);
    expect(duplicates(leagueTagSlugs.map(([key]) => key))).toEqual([]);
    expect(familyByLeague.size).toBe(232);
  });

  it('name only known leagues, apart from the exchange strays', () => {
    const referenced = [
      ...Object.values(leagueOrder).flat(),
      ...hiddenLeagues,
      ...featuredLeagues.map((row) => row.key),
      ...leagueNames.keys(),
    ];
    const unknown = referenced.filter((key) => !familyByLeague.has(key) && !STRAYS.has(key));
    expect(unknown).toEqual([]);
    for (const stray of STRAYS) expect(familyByLeague.has(stray)).toBe(false);
  });

  it('keep the telling rows', () => {
    expect(leagueOrder.football?.slice(-9)).toEqual('caf lcs unl conl fif fifwc ssc mar1 egy1'.split(' '));
    expect(leagueNames.get('lal')).toBe('LaLiga');
    expect(leagueNames.get('mwoh')).toBe('Men’s World of Hockey');
    expect(leagueNames.get('chi1')).toBe('Liga de Primera');
    expect(leagueTagSlugs.find(([key]) => key === 'rou1')?.[1]).toBe('Romania-SuperLiga');
    expect(familyBySportSlug.has('tennis')).toBe(false);
    expect(categoryTopics.finance?.[1]).toEqual({ slug: 'indicies', label: 'Indices' });
    expect(topCategories.find((row) => row.slug === 'pop-culture')?.tagId).toBe('101');
  });
});

describe('normaliseKey', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    ['  EPL ', 'epl'],
    [745, '745'],
  ])('%j -> %j', (input, wanted) => {
    expect(normaliseKey(input)).toBe(wanted);
  });
});

describe('classifySport', () => {
  it.each([
    ['a key with a trailing blank', 'EPL ', 'football'],
    ['an object by its sport', { sport: 'epl' }, 'football'],
    ['slug before sport', { slug: 'nba', sport: 'epl' }, 'basketball'],
    ['a family id', 'ice_hockey', 'ice_hockey'],
    ['a featured key', 'ufc', 'combat_sports'],
    ['tag ids, first known one', { sport: 'zzz', tags: '1, 100639,745' }, 'basketball'],
    ['tag ids before the league table', { sport: 'ipl', tags: '100350' }, 'football'],
    ['a plain league key', 'kbo', 'baseball'],
    ['an esports key', 'cs2', null],
    ['an unknown key', 'nope', null],
    ['a stray with a name', 'elc', null],
    ['empty', '   ', null],
    ['null', null, null],
    ['an object without keys', { tags: '745' }, null],
    ['a number', 42, null],
  ])('%s', (_, input, wanted) => {
    expect(classifySport(input)?.id ?? null).toBe(wanted);
  });
});

describe('describeLeague', () => {
  it.each([
    ['lal', { name: 'La Liga', icon: '⚽', groupId: 'football' }],
    ['kbo', { name: 'KBO', icon: '⚾', groupId: 'baseball' }],
    ['elc', { name: 'EFL Championship', icon: null, groupId: null }],
    ['chl2', { name: 'Primera B (Chile)', icon: '⚽', groupId: 'football' }],
    ['val', { name: 'Valorant', icon: null, groupId: null }],
    ['some-new_league', { name: 'SOME NEW League', icon: null, groupId: null }],
  ])('%s', (key, wanted) => {
    expect(describeLeague(key)).toEqual({ id: key, slug: key, ...wanted });
  });

  it('falls back to the name of an object without a key', () => {
    expect(describeLeague({ name: 'copa-america' }).name).toBe('COPA America');
    expect(describeLeague(null).name).toBe('');
  });
});

describe('humaniseSlug', () => {
  it.each([
    ['euroleague', 'Euroleague'],
    ['kbo', 'KBO'],
    ['u20wwc', 'U20WWC'],
    ['la-liga__segunda--b', 'LA LIGA Segunda B'],
    ['eredivisie-vrOUWEN', 'Eredivisie VrOUWEN'],
    ['serie-b2', 'Serie B2'],
    ['season2024-x', 'SEASON2024 X'],
    ['-', ''],
    [null, ''],
  ])('%j -> %j', (slug, wanted) => {
    expect(humaniseSlug(slug)).toBe(wanted);
  });
});

describe('leaguePills', () => {
  it('orders the soccer pills by the football order with friendlies after the nations leagues', () => {
    const pills = leaguePills('soccer');
    expect(pills.slice(0, 3)).toEqual([
      { slug: 'epl', label: 'EPL' },
      { slug: 'la-liga', label: 'La Liga' },
      { slug: 'ucl', label: 'UCL' },
    ]);
    const slugs = pills.map((pill) => pill.slug);
    expect(slugs.indexOf('uefa-nations-league')).toBeLessThan(slugs.indexOf('fifa-friendly'));
    // efl and elc share a tag slug; the first keeps it.
    expect(slugs.filter((slug) => slug === 'efl-championship')).toHaveLength(1);
    expect(duplicates(slugs)).toEqual([]);
  });

  it('lists the basketball pills in order, hidden leagues left out', () => {
    expect(leaguePills('basketball').map((pill) => pill.slug)).toEqual([
      'nba',
      'ncaab',
      'wnba',
      'euroleague-basketball',
      'cbb',
      'cwbb',
      'liga-endesa',
    ]);
  });

  it('sorts leagues missing from the order by name, after the listed ones', () => {
    // Cricket lists five keys; the rest follow by name and never include the family key.
    const pills = leaguePills('cricket');
    expect(pills.slice(0, 4).map((pill) => pill.slug)).toEqual(['ipl', 'odi', 't20', 'test']);
    const tail = pills.slice(4).map((pill) => pill.label.toLowerCase());
    expect(tail).toEqual([...tail].sort((a, b) => a.localeCompare(b, 'en')));
    expect(pills.some((pill) => pill.slug === 'cricket')).toBe(false);
    expect(pills.find((pill) => pill.slug === 'cricipl')).toEqual({ slug: 'cricipl', label: 'IPL' });
  });

  it.each(['tennis', 'unknown', '', null])('gives no pills for %j', (slug) => {
    expect(leaguePills(slug)).toEqual([]);
  });
});

describe('sportPills and topicsOfCategory', () => {
  it('give copies the caller may change', () => {
    const pills = sportPills();
    expect(pills.map((pill) => pill.slug)).toEqual(sportSlugs.map((row) => row.slug));
    pills[0] = { slug: 'x', label: 'x' };
    expect(sportPills()[0]?.slug).toBe('soccer');
  });

  it.each([
    ['crypto', 'bitcoin'],
    [' Economy ', 'trade-war'],
  ])('%j starts with %s', (slug, first) => {
    expect(topicsOfCategory(slug)[0]?.slug).toBe(first);
  });

  it.each(['sports', 'constructor', 'toString', null])('%j has no topics', (slug) => {
    expect(topicsOfCategory(slug)).toEqual([]);
  });
});

describe('leagueSlugAliases', () => {
  it.each([
    ['copa-libertadores', 'lib'],
    ['lib', 'copa-libertadores'],
    ['efl-championship', 'efl'],
    ['elc', 'efl-championship'],
    ['japan-j-league', 'j1100'],
    ['jap', 'japan-j-league'],
    ['Romania-SuperLiga', 'rou1'],
  ])('%s -> %s', (from, to) => {
    expect(leagueSlugAliases.get(from)).toBe(to);
  });
});

describe('hasTag', () => {
  const event = { tags: [{ slug: 'EFL-Championship' }, { slug: 'soccer' }, null, { id: 3 }] };
  it.each([
    ['its own slug in another case', 'soccer', true],
    ['a league key through its alias', 'efl', true],
    ['a stray key sharing the slug', 'ELC', true],
    ['an absent slug', 'nba', false],
    ['an empty slug', '', false],
    ['no slug', null, false],
  ])('%s', (_, slug, wanted) => {
    expect(hasTag(event, slug)).toBe(wanted);
  });

  it('reads the capitalised Romanian slug both ways', () => {
    expect(hasTag({ tags: [{ slug: 'romania-superliga' }] }, 'rou1')).toBe(true);
    expect(hasTag({ tags: [{ slug: 'rou1' }] }, 'Romania-SuperLiga')).toBe(true);
  });

  it.each([null, 7, {}, { tags: 'soccer' }])('is false for an event like %j', (input) => {
    expect(hasTag(input, 'soccer')).toBe(false);
  });
});
