import { describe, expect, it } from 'vitest';
import { groupRows } from './icon-groups';
import { getIcon, iconTable } from './icons';

describe('iconTable', () => {
  const eventTypes = [...iconTable.EVENT_TYPE.values()];
  const withImage = eventTypes.filter((row) => row.src !== null);

  it('has the sizes of the exchange tables', () => {
    const sizes: [string, number, number][] = [
      ['event types', iconTable.EVENT_TYPE.size, 87],
      ['event types with an image', withImage.length, 51],
      ['distinct images', new Set(withImage.map((row) => row.src)).size, 43],
      ['images without emoji', withImage.filter((row) => row.emoji === null).length, 22],
      ['event types with neither', eventTypes.filter((r) => r.src === null && !r.emoji).length, 0],
      ['group rows', groupRows.length, 84],
      ['distinct group names', new Set(groupRows.map((row) => row.name)).size, 84],
      ['market types', iconTable.MARKET.size, 212],
      ['market types with emoji', [...iconTable.MARKET.values()].filter((r) => r.emoji).length, 13],
    ];
    expect(sizes.filter(([, actual, wanted]) => actual !== wanted)).toEqual([]);
  });

  it('shares images where the sports are the same', () => {
    const src = (id: number): string | null | undefined => iconTable.EVENT_TYPE.get(id)?.src;
    const shared = [
      [1, 9, 1564529],
      [5, 1477],
      [7, 18643353, 26397698],
      [66599, 27610231],
      [451485, 28361990],
      [998918, 10390264],
    ];
    for (const ids of shared) {
      expect(new Set(ids.map(src)).size).toBe(1);
      expect(src(ids[0] ?? 0)).toMatch(/svg/);
    }
    expect(src(1)).not.toBe(src(2));
  });

  it('keeps the group flags of the bodies and subdivisions', () => {
    const emoji = (name: string): string | undefined => groupRows.find((r) => r.name === name)?.emoji;
    expect(emoji('CONMEBOL')).toBe(' ');
    expect(emoji('FIFA')).toBe('🗺️');
    expect(emoji('Friendlies')).toBe('🏳️');
    expect(emoji('UEFA')).toBe('🇪🇺');
    expect(emoji('Scottish')).toBe('🏴󠁧󠁢󠁳󠁣󠁴󠁿');
    expect(emoji('Welsh')).toBe('🏴󠁧󠁢󠁷󠁬󠁳󠁿');
  });
});

describe('getIcon', () => {
  it.each([
    ['event type 9 as soccer', { type: 'EVENT_TYPE', id: 9 }, { emoji: '⚽', name: 'soccer' }],
    ['event type as text', { type: 'EVENT_TYPE', id: '1' }, { emoji: '⚽', name: 'soccer' }],
    ['an image-only event type', { type: 'EVENT_TYPE', id: 61420 }, { emoji: '', name: 'australianRules' }],
    ['an emoji-only event type', { type: 'EVENT_TYPE', id: 4 }, { src: null, emoji: '🏏' }],
    ['a family id as event type', { type: 'EVENT_TYPE', id: 'football' }, { src: null, emoji: '📅' }],
    ['no event type id', { type: 'EVENT_TYPE' }, { src: null, emoji: '📅' }],
    ['the known group', { type: 'GROUP', id: 1575089920 }, { src: null, emoji: '', name: 'Northern Irish' }],
    ['an unknown group', { type: 'GROUP', id: 1234567890 }, { src: null, emoji: '' }],
    ['MONEY_LINE', { type: 'MARKET', marketType: 'MONEY_LINE' }, { src: null, emoji: '🔥' }],
    ['OVER_UNDER_25', { type: 'MARKET', marketType: 'OVER_UNDER_25' }, { src: null, emoji: '' }],
    ['GAME_BY_GAME_05_13', { type: 'MARKET', marketType: 'GAME_BY_GAME_05_13' }, { src: null, emoji: '' }],
    ['an unknown market', { type: 'MARKET', marketType: 'NOPE' }, { src: null, emoji: '' }],
    ['an unknown type', { type: 'RUNNER', id: 1 }, { src: null, emoji: '' }],
    ['no query', null, { src: null, emoji: '' }],
  ])('%s', (_, query, wanted) => {
    expect(getIcon(query)).toMatchObject(wanted);
  });

  it('answers the same row for 9 as for 1', () => {
    expect(getIcon({ type: 'EVENT_TYPE', id: 9 })).toEqual(getIcon({ type: 'EVENT_TYPE', id: 1 }));
  });
});
