import { describe, expect, it } from 'vitest';
import {
  competitionNames,
  competitionSlugsByFlag,
  flagByCompetition,
  isGenericTag,
  leagueFlag,
  leagueOf,
  sportEmoji,
  topicEmoji,
} from './marks';

const tag = (slug: string, label: string): { slug: string; label: string } => ({ slug, label });

describe('mark tables', () => {
  it('hold every competition slug once', () => {
    const flagged = Object.values(competitionSlugsByFlag).flatMap((slugs) => slugs.split(' '));
    expect(flagged.filter((slug, at) => flagged.indexOf(slug) !== at)).toEqual([]);
    expect(flagByCompetition.size).toBe(537);
    expect(competitionNames.size).toBe(58);
    expect([...flagByCompetition.keys()].filter((slug) => slug !== slug.toLowerCase())).toEqual([]);
  });
});

describe('emoji', () => {
  it.each([
    ['soccer', '⚽'],
    ['ncaa-basketball', '🏀'],
    ['formula-1', '🏎️'],
    ['mma', '🥋'],
    ['darts', '🏟️'],
    [null, '🏟️'],
  ])('sport %j -> %s', (slug, wanted) => {
    expect(sportEmoji(slug)).toBe(wanted);
  });

  it.each([
    ['elections', '🗳️'],
    ['culture', '🎬'],
    ['crypto', '₿'],
    ['weather', '🏷️'],
    [undefined, '🏷️'],
  ])('topic %j -> %s', (slug, wanted) => {
    expect(topicEmoji(slug)).toBe(wanted);
  });
});

describe('isGenericTag', () => {
  it.each([
    ['soccer', true],
    ['mention-markets', true],
    ['rewards-weekly', true],
    ['rewards', false],
    ['epl', false],
    [null, false],
  ])('%j -> %s', (slug, wanted) => {
    expect(isGenericTag(slug)).toBe(wanted);
  });
});

describe('leagueFlag', () => {
  it.each([
    ['epl', 'gb-eng'],
    ['Romania-SuperLiga', 'ro'],
    ['ROMANIA-SUPERLIGA', 'ro'],
    ['romania-superliga', 'ro'],
    ['fifwc', 'un'],
    ['kbo', 'kr'],
    ['atlantis-league', null],
    ['', null],
    [42, null],
  ])('%j -> %j', (slug, wanted) => {
    expect(leagueFlag(slug)).toBe(wanted);
  });
});

describe('leagueOf', () => {
  it.each([
    [
      'a named tag after a generic one',
      { tags: [tag('soccer', 'Soccer'), tag('epl', 'EPL')] },
      'Premier League',
      'gb-eng',
    ],
    ['a short capitals tag with a display name', { tags: [tag('nba', 'NBA')] }, 'NBA', 'us'],
    [
      'a title prefix when every tag is generic',
      { title: 'Serie A: Milan vs Inter', tags: [tag('soccer', 'Soccer'), tag('games', 'Games')] },
      'Serie A',
      'it',
    ],
    [
      'a title prefix without a display name keeps the prefix',
      { title: 'Copa Sul-Americana: Flamengo v. Santos', slug: 'bra-fla-san' },
      'Copa Sul-Americana',
      'br',
    ],
    [
      'a colon title that is no match',
      { title: 'Serie A: who wins the title?', tags: [tag('italy-football', 'Italian football')] },
      'Italian football',
      null,
    ],
    [
      'a descriptive label before a short capitals one',
      { tags: [tag('kbl', 'KBL'), tag('korean-cup', 'Korean Cup')] },
      'Korean Cup',
      'kr',
    ],
    ['a capitals tag without a display name', { tags: [tag('kbo', 'KBO')] }, 'KBO', 'kr'],
    ['a series title without its season', { series: [{ slug: 'ligue-1', title: 'Ligue 1 2025/26' }] }, 'Ligue 1', 'fr'],
    ['a series title with a plain year', { series: [{ slug: 'x', title: 'World Series 2026' }] }, 'World Series', null],
    ['a series title that is only a year', { series: [{ title: ' 2026' }], slug: 'mlb-2026' }, '2026', 'us'],
    ['nothing but a slug', { slug: 'epl-ars-che-2026-05-03' }, null, 'gb-eng'],
    [
      'tags without labels, and odd rows',
      { tags: [{ slug: 'epl' }, null, 5, tag('', 'Empty')], slug: 'zz' },
      null,
      null,
    ],
  ])('%s', (_, event, label, flagCode) => {
    expect(leagueOf(event)).toEqual({ label, flagCode });
  });

  it('takes the flag of the tag that names the league, else the first flagged tag', () => {
    const event = {
      tags: [tag('euroleague', 'EuroLeague'), tag('wimbledon', 'Wimbledon')],
    };
    // wimbledon has a name but no flag, so the first flagged candidate lends its flag.
    expect(leagueOf(event)).toEqual({ label: 'Wimbledon', flagCode: 'eu' });
  });

  it.each([null, undefined, 'epl', 12, []])('gives nothing for %j', (input) => {
    expect(leagueOf(input)).toEqual({ label: null, flagCode: null });
  });
});
