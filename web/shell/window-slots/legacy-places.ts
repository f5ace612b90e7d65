// Window places an older version kept in web storage, read once for their
// import into the slots file: the single place per slot of the old key wins
// over the newer per-slot lists. Nothing here throws: unreadable storage
// gives nothing and a malformed slot is skipped.

import { isValidPlace, type SlotPlace } from './place-planner';

export const LEGACY_SLOTS_KEY = 'zv:window-slots:v1';
export const LEGACY_SLOT_KEY_PREFIX = 'zv:window-slot:v2:';
const SLOT_COUNT = 100;
const PLACES_PER_SLOT = 6;

type Reader = Pick<Storage, 'getItem'>;

function pageStorage(): Reader | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function stored(storage: Reader, key: string): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

const fieldOf = (value: unknown, name: string): unknown =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)[name]
    : undefined;

const atOf = (place: SlotPlace) => (typeof place.at === 'number' && Number.isFinite(place.at) ? place.at : 0);

/** Slot number ("1".."100") to its places, newest first, at most six; empty slots are left out. */
export function readLegacyPlaces(storage: Reader | null | undefined = pageStorage()): Record<string, SlotPlace[]> {
  const out: Record<string, SlotPlace[]> = {};
  if (!storage) return out;
  const old = fieldOf(stored(storage, LEGACY_SLOTS_KEY), 'slots');
  for (let n = 1; n <= SLOT_COUNT; n += 1) {
    const slot = String(n);
    const single = fieldOf(old, slot);
    if (isValidPlace(single)) {
      out[slot] = [single];
      continue;
    }
    const list = fieldOf(stored(storage, `${LEGACY_SLOT_KEY_PREFIX}${slot}`), 'places');
    if (!Array.isArray(list)) continue;
    const places = list
      .filter(isValidPlace)
      .map((place, order) => ({ place, order }))
      .sort((a, b) => atOf(b.place) - atOf(a.place) || a.order - b.order)
      .slice(0, PLACES_PER_SLOT)
      .map(({ place }) => place);
    if (places.length > 0) out[slot] = places;
  }
  return out;
}
