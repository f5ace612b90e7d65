import { describe, expect, it } from 'vitest';
import lowerRows from './data/lower-circuit-surfaces.json';
import mainRows from './data/main-tour-surfaces.json';
import { isSurfaceValue, LOWER_CIRCUIT_TABLE, MAIN_TOUR_TABLE } from './tournament-surfaces';

const files = [
  { name: 'main tour', raw: mainRows as unknown[], byTour: false, table: MAIN_TOUR_TABLE },
  { name: 'lower circuit', raw: lowerRows as unknown[], byTour: true, table: LOWER_CIRCUIT_TABLE },
];

describe.each(files)('the $name table file', ({ raw, byTour, table }) => {
  it('holds only well-formed rows with unique keys', () => {
    const bad: unknown[] = [];
    const seen = new Set<string>();
    for (const row of raw) {
      const ok =
        Array.isArray(row) &&
        row.length === 2 &&
        typeof row[0] === 'string' &&
        /^[a-z0-9]+$/.test(row[0]) &&
        !seen.has(row[0]) &&
        isSurfaceValue(row[1], byTour);
      if (!ok) bad.push(row);
      if (Array.isArray(row) && typeof row[0] === 'string') seen.add(row[0]);
    }
    expect(bad).toEqual([]);
    expect(table.rows.length).toBe(raw.length);
  });
});

describe('row checks', () => {
  it.each([
    ['a plain surface', 'grass', false, true],
    ['an unknown surface', 'turf', false, false],
    [
      'dated entries over the whole year',
      [
        ['clay', 1, 200],
        ['hard', 201, 365],
      ],
      false,
      true,
    ],
    ['a day 0', [['clay', 0, 10]], false, false],
    ['a first day after the last', [['clay', 20, 10]], false, false],
    ['a day 366', [['clay', 10, 366]], false, false],
    ['a dated entry of an unknown surface', [['sand', 1, 2]], false, false],
    ['no dated entries', [], false, false],
    ['by tour where allowed', { men: 'hard', women: 'clay' }, true, true],
    ['by tour in the main-tour table', { men: 'hard', women: 'clay' }, false, false],
    ['by tour without women', { men: 'hard' }, true, false],
  ])('%s', (_name, value, byTour, ok) => {
    expect(isSurfaceValue(value, byTour)).toBe(ok);
  });
});

describe('telling rows', () => {
  it.each([
    ['main', 'wimbledon', 'grass'],
    ['main', 'rolandgarros', 'clay'],
    ['main', 'australianopen', 'hard'],
    ['main', 'badhomburg', 'grass'],
    [
      'main',
      'alicante',
      [
        ['clay', 82, 82],
        ['hard', 348, 348],
      ],
    ],
    [
      'main',
      'istanbul',
      [
        ['clay', 124, 138],
        ['hard', 194, 250],
      ],
    ],
    [
      'main',
      'nottingham',
      [
        ['hard', 5, 5],
        ['grass', 166, 187],
      ],
    ],
    [
      'main',
      'stuttgart',
      [
        ['clay', 103, 103],
        ['grass', 159, 159],
      ],
    ],
    [
      'lower',
      'hurghada',
      [
        ['hard', 5, 138],
        ['grass', 159, 159],
        ['hard', 236, 257],
      ],
    ],
    [
      'lower',
      'madrid',
      [
        ['hard', 117, 117],
        ['clay', 159, 243],
      ],
    ],
    ['lower', 'heraklion', { men: 'hard', women: 'clay' }],
  ])('%s: %s', (table, key, value) => {
    expect((table === 'main' ? MAIN_TOUR_TABLE : LOWER_CIRCUIT_TABLE).exact.get(key)).toEqual(value);
  });
});
