import { describe, expect, it } from 'vitest';
import {
  dayOfYear,
  resolveBestOfSets,
  resolveFinalSetRule,
  resolveTennisSurface,
  resolveTennisTour,
  tennisTournamentKey,
} from './match-context';
import { findSurfaceEntry, surfaceTable } from './tournament-surfaces';

describe('tour', () => {
  it.each([
    ['WTA', 'Some Open', 'ATP Tour', 'WTA'],
    ['atp', 'W15 Monastir', 'Women', 'ATP'],
    ['', 'W15 Monastir', '', 'WTA'],
    ['', 'M25 Heraklion', 'Ladies', 'ATP'],
    ['', "Charleston Women's Open", '', 'WTA'],
    ['', 'Delray Beach', 'Ladies Singles', 'WTA'],
    ['', 'Santiago', 'ITF W3', 'WTA'],
    ['', 'Santiago', 'ITF W15', 'ATP'],
    ['', 'Santiago', 'Swanky Cup', 'ATP'],
    ['', '', '', 'ATP'],
  ])('league %j, tournament %j, competition %j', (league, tournament, comp, tour) => {
    expect(resolveTennisTour(league, tournament, comp)).toBe(tour);
  });
});

describe('match format', () => {
  it.each([
    ["Wimbledon Men's Singles", 'ATP', 5, 'tb10'],
    ['Australian Open', 'WTA', 3, 'tb10'],
    ['Roland Garros Qualifying', 'ATP', 3, 'tb10'],
    ['French Open Juniors', 'ATP', 3, 'tb10'],
    ['US Open Wheelchair', 'ATP', 3, 'tb10'],
    ['Wimbledon Legends', 'ATP', 3, 'tb10'],
    ['Wimbledon Boys', 'ATP', 3, 'tb10'],
    ['us open', 'ATP', 5, 'tb10'],
    ['Campus Open', 'ATP', 3, 'tb7'],
    ['Erste Bank Open', 'ATP', 3, 'tb7'],
  ])('%s on the %s tour', (comp, tour, best, rule) => {
    expect(resolveBestOfSets(comp, tour)).toBe(best);
    expect(resolveFinalSetRule(comp)).toBe(rule);
  });
});

describe('tournament key', () => {
  it.each([
    ['St. Petersburg Open', ['saintpetersburgopen', 'saintpetersburg'], false, null],
    ['Ste Foy Trophy', ['saintefoytrophy', 'saintefoy'], false, null],
    ['GP Hassan II', ['grandprixhassanii'], false, null],
    ['Kitzbühel', ['kitzbuhel'], false, null],
    ['Großenkneten & Hude', ['grossenknetenandhude'], false, null],
    ['M15 Monastir 12, Tunisia', ['monastir'], true, 'men'],
    ['ITF W35+H Heraklion (Doubles)', ['heraklion'], true, 'women'],
    ['ITF Madrid Men', ['madrid'], true, 'men'],
    ['Wimbledon 2025', ['wimbledon'], false, null],
    ['Bad Homburg Open Qualifying', ['badhomburgopen', 'badhomburg'], false, null],
    ["Queen's Club Championships", ['queensclubchampionships'], false, null],
    ['Open 13 Provence', ['open13provence', '13provence'], false, null],
    ['', [], false, null],
  ])('%j', (name, keys, itf, tour) => {
    expect(tennisTournamentKey(name)).toEqual({ keys, itf, tour });
  });
});

describe('table lookup', () => {
  const table = surfaceTable([
    ['exactkey', 'grass'],
    ['bravo', 'clay'],
    ['alpha', 'grass'],
    ['rome', 'clay'],
    ['london', 'grass'],
    ['santo', 'clay'],
    ['santodomingo', 'hard'],
    ['rosmalenopen', 'clay'],
    ['rosmalen', 'grass'],
    ['xnorthbay', 'carpet'],
    ['southbayx', 'hard'],
  ]);
  it.each([
    ['an exact key', 'exactkey', 'grass'],
    ['a key of 5 that begins the lookup key', 'alphaopen', 'grass'],
    ['a key of 5 that ends it', 'theopenbravo', 'clay'],
    ['two of equal length: table order', 'alphabravo', 'clay'],
    ['a key of 4 is never fuzzy', 'romeopen', undefined],
    ['a key of 6 anywhere', 'queensclublondonopen', 'grass'],
    ['a key of 5 not at an edge', 'xbravox', undefined],
    ['the longest key wins', 'santodomingoopen', 'hard'],
    ['a table key that begins with the lookup key: the shortest', 'rosmal', 'grass'],
    ['a table key that ends with the lookup key', 'northbay', 'carpet'],
    ['a lookup key of 5 is never looked for inside longer keys', 'rosma', undefined],
  ])('%s', (_name, key, expected) => {
    expect(findSurfaceEntry(table, key)).toBe(expected);
  });

  it('takes the first in table order among equal longer keys', () => {
    const ends = surfaceTable([
      ['xxabcdef', 'clay'],
      ['abcdefyy', 'grass'],
    ]);
    expect(findSurfaceEntry(ends, 'abcdef')).toBe('clay');
  });
});

describe('surface', () => {
  it.each([
    ['a two-surface place in its clay weeks', 'Istanbul', '2025-05-08T10:00:00Z', 'clay'],
    ['the same place in its hard weeks', 'Istanbul Challenger', '2025-08-01', 'hard'],
    ['a date as milliseconds', 'Istanbul', Date.UTC(2025, 4, 8), 'clay'],
    ['a date object', 'Istanbul', new Date(Date.UTC(2025, 7, 1)), 'hard'],
    ['no date: keywords decide', 'Istanbul Clay Court Cup', null, 'clay'],
    ['a bad date: keywords decide', 'Istanbul Clay Court Cup', 'soon', 'clay'],
    ['a date just as near both surfaces: keywords decide', 'Nottingham Grass Court Cup', '2025-03-30', 'grass'],
    ['the day before that date', 'Nottingham Grass Court Cup', '2025-03-29', 'hard'],
    ['a December entry in early January', 'Alicante', '2026-01-03', 'hard'],
    ['the same place in February', 'Alicante', '2026-02-09', 'clay'],
    ['the by-tour venue for a men’s category code', 'M25 Heraklion', '2025-10-01', 'hard'],
    ['the by-tour venue for a women’s category code', 'W35 Heraklion', '2025-10-01', 'clay'],
    ['the by-tour venue without a tour: keywords decide', 'Heraklion Grass Cup', '2025-10-01', 'grass'],
    ['a marked name looks at the lower circuit first', 'ITF Madrid', '2025-04-27', 'hard'],
    ['an unmarked name at the main tour first', 'Madrid', '2025-04-27', 'clay'],
    ['the telling rows', 'Wimbledon', null, 'grass'],
    ['a long name found by its start', 'Bad Homburg Open presented by Someone', null, 'grass'],
    ['an unknown place with a clay keyword', 'Terre Battue Classic', null, 'clay'],
    ['an unknown place with a grass keyword', "'s-Hertogenbosch Lawn Event", null, 'grass'],
    ['nothing at all', 'Nowhere Special', null, 'hard'],
  ])('%s', (_name, tournament, start, surface) => {
    expect(resolveTennisSurface(tournament, '', start)).toBe(surface);
  });

  it('reads the competition name when the tournament is empty', () => {
    expect(resolveTennisSurface('', 'Roland Garros Men', null)).toBe('clay');
    expect(resolveTennisSurface('', 'Halle Weeks', null)).toBe('grass');
  });

  it.each([
    ['2025-01-01', 1],
    ['2025-03-01T00:00:00Z', 60],
    ['2024-02-29', 60],
    ['2025-12-31', 365],
    ['2025-13-01', null],
    ['01/03/2025', null],
  ])('day of %s', (text, day) => {
    expect(dayOfYear(text)).toBe(day);
  });
});
