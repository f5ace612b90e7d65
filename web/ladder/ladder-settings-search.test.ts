import { describe, expect, it } from 'vitest';

import { editDistance, normaliseSearchText, searchLadderSettings } from './ladder-settings-search';

const found = (query: string, limit?: number) =>
  searchLadderSettings(query, limit === undefined ? {} : { limit }).map((h) => [h.label, h.score]);

describe('searching the ladder settings', () => {
  it.each([
    // Two neighbouring letters swapped: one edit from "height"; "weight" (a Bold all keyword) is two away.
    [
      'heigth',
      [
        ['Row height', 190],
        ['Bold all', 180],
      ],
    ],
    // The former name counts in the several-words rule only.
    ['99 price steps', [['Cents on quarter/half-cent markets', 600]]],
    ['row', [['Row height', 1000]]],
    // Contained in the label at position 4.
    ['height', [['Row height', 896]]],
    // A Portuguese group word, in the haystack.
    ['comportamento', [['Auto-Center ladder', expect.any(Number) as number]]],
    // A translated text of the price steps' standard choice.
    ['padrao 109', [['Price steps', expect.any(Number) as number]]],
  ])('%s', (query, expected) => {
    expect(found(query).slice(0, expected.length)).toEqual(expected);
  });

  it('ignores case and accents: "cores" and "CÔRES" give the same list, led by the Portuguese colour words', () => {
    const plain = searchLadderSettings('cores');
    expect(searchLadderSettings('CÔRES')).toEqual(plain);
    expect(plain.slice(0, 3).map((h) => h.label)).toEqual(
      expect.arrayContaining(['Theme', 'Your colours', 'Back is red, Lay is blue']),
    );
  });

  it('lists equal scores in label order, at most the limit', () => {
    const hits = searchLadderSettings('column');
    expect(hits.length).toBeLessThanOrEqual(8);
    for (let i = 1; i < hits.length; i += 1) {
      const [a, b] = [hits[i - 1], hits[i]] as [(typeof hits)[0], (typeof hits)[0]];
      expect(a.score).toBeGreaterThanOrEqual(b.score);
      if (a.score === b.score) expect(a.label.localeCompare(b.label, 'en')).toBeLessThan(0);
    }
    // "Per-column bold", "Per-column fonts", "Per-column text sizes" all hold the word at the same place.
    expect(found('per column', 3)).toEqual([
      ['Per-column bold', 1000],
      ['Per-column fonts', 1000],
      ['Per-column text sizes', 1000],
    ]);
    expect(found('row', 1)).toEqual([['Row height', 1000]]);
  });

  it.each([
    ['65 characters', 'r'.repeat(65)],
    ['punctuation only', '!?!'],
    ['nothing', ''],
    ['a lone surrogate', '\ud800'],
    ['NUL characters', '\u0000\u0000'],
    ['a megabyte', 'a'.repeat(1 << 20)],
  ])('gives nothing for %s', (_what, query) => {
    expect(searchLadderSettings(query)).toEqual([]);
  });

  it('matches fuzzily only words longer than three characters', () => {
    // "rwo" is one swap from "row" but too short to be forgiven, and its letters are in no label in order.
    expect(found('rwo').filter(([, score]) => (score as number) >= 200 && (score as number) < 400)).toEqual([]);
    // Four or five characters forgive one edit, not two.
    expect(found('flsah')).toContainEqual(['Flash on trade', 190]);
    expect(found('fslha').some(([label, score]) => label === 'Flash on trade' && (score as number) > 100)).toBe(false);
  });
});

describe('the pieces of the search', () => {
  it.each([
    ['Côres,  Tamanho!', 'cores tamanho'],
    ['P&L as a %', 'p l as a'],
    ['  ', ''],
  ])('normalises %j', (text, expected) => {
    expect(normaliseSearchText(text)).toBe(expected);
  });

  it.each([
    ['heigth', 'height', 1],
    ['weight', 'heigth', 2],
    ['ca', 'abc', 3],
    ['', 'abc', 3],
    ['colour', 'color', 1],
  ])('edit distance %s → %s is %i', (a, b, expected) => {
    expect(editDistance(a, b)).toBe(expected);
  });
});
