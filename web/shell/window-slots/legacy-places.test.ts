import { describe, expect, it } from 'vitest';
import { LEGACY_SLOT_KEY_PREFIX, LEGACY_SLOTS_KEY, readLegacyPlaces } from './legacy-places';

const place = (at: number, extra: Record<string, unknown> = {}) => ({
  x: 10,
  y: 20,
  width: 800,
  height: 600,
  at,
  ...extra,
});

function storage(items: Record<string, unknown>) {
  const texts = new Map(Object.entries(items).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]));
  return { getItem: (key: string) => texts.get(key) ?? null };
}

describe('legacy places', () => {
  it('lets the old single place win, keeps the newest six valid places, and omits empty slots', () => {
    const read = readLegacyPlaces(
      storage({
        [LEGACY_SLOTS_KEY]: { slots: { '1': place(5), '3': { x: 'bad' } } },
        [`${LEGACY_SLOT_KEY_PREFIX}1`]: { places: [place(9)] },
        [`${LEGACY_SLOT_KEY_PREFIX}2`]: {
          places: [...Array.from({ length: 8 }, (_, i) => place(i)), place(99, { width: 50 }), place(98, { y: null })],
        },
        [`${LEGACY_SLOT_KEY_PREFIX}3`]: '{not json',
        [`${LEGACY_SLOT_KEY_PREFIX}4`]: { places: [] },
        [`${LEGACY_SLOT_KEY_PREFIX}101`]: { places: [place(1)] },
      }),
    );
    expect(Object.keys(read)).toEqual(['1', '2']);
    expect(read['1']).toEqual([place(5)]);
    expect(read['2']?.map((p) => p.at)).toEqual([7, 6, 5, 4, 3, 2]);
  });

  it('gives nothing for storage that cannot be read', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(readLegacyPlaces(refusing)).toEqual({});
    expect(readLegacyPlaces(null)).toEqual({});
  });
});
