// The presets editor's model: the sports and shapes it offers, their names,
// and the slot list a card edits. Sport ids and buckets reach the stored map
// only from these fixed tables.

import { sportGroups } from '../../navigator/vocabulary/sports';
import { isPlainObject, type JsonObject } from '../defaults';
import type { MarketBucket } from './market-shape';
import { slotList, type PresetRecord } from './presets';

export interface PresetSport {
  id: string;
  icon: string;
  /** The sport's name as shown; crypto has a text key instead. */
  name?: string;
  nameKey?: string;
  shapes: readonly MarketBucket[];
}

const TWO_WAY: readonly MarketBucket[] = ['MATCH_ODDS:n2', 'SPREAD:n2', 'OVER_UNDER:n2'];

const SHAPES: ReadonlyArray<[string, readonly MarketBucket[]]> = [
  ['football', ['MATCH_ODDS:n3', 'BOTH_TEAMS_TO_SCORE:n2', 'OVER_UNDER:n2', 'SPREAD:n2']],
  ['basketball', TWO_WAY],
  ['tennis', TWO_WAY],
  ['american_football', TWO_WAY],
  ['baseball', TWO_WAY],
  ['ice_hockey', TWO_WAY],
  ['combat_sports', ['MATCH_ODDS:n2']],
  ['cricket', TWO_WAY],
  ['rugby', TWO_WAY],
];

export const PRESET_SPORTS: readonly PresetSport[] = Object.freeze([
  ...SHAPES.map(([id, shapes]) => {
    const group = sportGroups.find((g) => g.id === id);
    return { id, icon: group?.icon ?? '', name: group?.name ?? id, shapes };
  }),
  { id: 'crypto', icon: '₿', nameKey: 'settings.presets.crypto', shapes: ['UP_DOWN:n2'] },
]);

export const DEFAULT_PRESET_SPORT = 'football';
export const LAST_SPORT_KEY = 'pm:presets:lastSport';

const SHAPE_TEXTS: Readonly<Record<string, { title: string; slots: readonly string[] }>> = {
  'MATCH_ODDS:n3': { title: 'matchOdds3', slots: ['home', 'draw', 'away'] },
  'MATCH_ODDS:n2': { title: 'matchOdds2', slots: ['home', 'away'] },
  'SPREAD:n2': { title: 'spread', slots: ['home', 'away'] },
  'OVER_UNDER:n2': { title: 'overUnder', slots: ['over', 'under'] },
  'BOTH_TEAMS_TO_SCORE:n2': { title: 'btts', slots: ['yes', 'no'] },
  'UP_DOWN:n2': { title: 'upDown', slots: ['up', 'down'] },
};

const SIDE_NAMES: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  tennis: { home: 'player1', away: 'player2' },
  combat_sports: { home: 'fighter1', away: 'fighter2' },
};

const shapeText = (bucket: string) => (Object.hasOwn(SHAPE_TEXTS, bucket) ? SHAPE_TEXTS[bucket] : undefined);

export const presetSport = (id: unknown): PresetSport | undefined => PRESET_SPORTS.find((s) => s.id === id);

/** The text key of a shape's title, or none (the bucket itself is shown). */
export function shapeTitleKey(bucket: MarketBucket): string | null {
  const text = shapeText(bucket);
  return text ? `settings.presets.shapes.${text.title}` : null;
}

/** The text key of a slot's name in a sport's shape, or none ("#" and the number is shown). */
export function slotNameKey(sport: string, bucket: MarketBucket, slot: number): string | null {
  const name = shapeText(bucket)?.slots[slot - 1];
  if (name === undefined) return null;
  const sides = Object.hasOwn(SIDE_NAMES, sport) ? SIDE_NAMES[sport] : undefined;
  const shown = sides && Object.hasOwn(sides, name) ? sides[name] : name;
  return `settings.presets.slots.${shown}`;
}

/** A slot as a card lists it. */
export interface EditorSlot {
  slot: number;
  shown: boolean;
}

const slotCount = (bucket: MarketBucket): number => {
  const n = Number(/:n(\d+)$/.exec(bucket)?.[1] ?? 0);
  return Number.isSafeInteger(n) ? n : 0;
};

/** The card's list: the record's shown slots in order, then the other shown ones, then the hidden ones. */
export function presetSlots(record: unknown, bucket: MarketBucket): EditorSlot[] {
  const n = slotCount(bucket);
  const all = Array.from({ length: n }, (_, i) => i + 1);
  const order = isPlainObject(record) ? record.order : undefined;
  if (!Array.isArray(order)) return all.map((slot) => ({ slot, shown: true }));
  const hidden = new Set(slotList(isPlainObject(record) ? record.hidden : undefined));
  const first = [...new Set(slotList(order))].filter((slot) => slot >= 1 && slot <= n && !hidden.has(slot));
  const rest = all.filter((slot) => !first.includes(slot));
  return [
    ...first.map((slot) => ({ slot, shown: true })),
    ...rest.filter((slot) => !hidden.has(slot)).map((slot) => ({ slot, shown: true })),
    ...rest.filter((slot) => hidden.has(slot)).map((slot) => ({ slot, shown: false })),
  ];
}

/** The record of a card's list; none when nothing is shown. */
export function slotsToPresetRecord(slots: readonly EditorSlot[]): PresetRecord | null {
  const order = slots.filter((s) => s.shown).map((s) => s.slot);
  if (order.length === 0) return null;
  return { order, hidden: slots.filter((s) => !s.shown).map((s) => s.slot) };
}

/** Moves the shown slot at `index` by `step` places among the shown ones. */
export function moveShownSlot(slots: readonly EditorSlot[], index: number, step: -1 | 1): EditorSlot[] {
  const shown = slots.filter((s) => s.shown);
  const to = index + step;
  if (index < 0 || index >= shown.length || to < 0 || to >= shown.length) return [...slots];
  [shown[index], shown[to]] = [shown[to]!, shown[index]!];
  return [...shown, ...slots.filter((s) => !s.shown)];
}

/** Hides or shows a slot; a slot shown again goes after the shown ones. */
export function setSlotShown(slots: readonly EditorSlot[], slot: number, shown: boolean): EditorSlot[] {
  const others = slots.filter((s) => s.slot !== slot);
  const visible = others.filter((s) => s.shown);
  const hidden = others.filter((s) => !s.shown);
  return shown ? [...visible, { slot, shown: true }, ...hidden] : [...visible, ...hidden, { slot, shown: false }];
}

/**
 * A new `bySport` map with the record set, or with the bucket removed for
 * none; a sport left without buckets goes. Sports and buckets outside the
 * editor's tables are refused: the map comes back unchanged.
 */
export function setPresetRecord(
  bySport: unknown,
  sport: string,
  bucket: MarketBucket,
  record: PresetRecord | null,
): JsonObject {
  const map: JsonObject = isPlainObject(bySport) ? { ...bySport } : {};
  if (!presetSport(sport)?.shapes.includes(bucket)) return map;
  const current = Object.hasOwn(map, sport) ? map[sport] : undefined;
  const buckets: JsonObject = isPlainObject(current) ? { ...current } : {};
  if (record) buckets[bucket] = { order: [...record.order], hidden: [...record.hidden] };
  else delete buckets[bucket];
  if (Object.keys(buckets).length > 0) map[sport] = buckets;
  else delete map[sport];
  return map;
}

/** How many presets a sport has (the shapes of its tab with a shown slot). */
export function presetCountOf(bySport: unknown, sport: string): number {
  const buckets = isPlainObject(bySport) && Object.hasOwn(bySport, sport) ? bySport[sport] : undefined;
  if (!isPlainObject(buckets)) return 0;
  return (presetSport(sport)?.shapes ?? []).filter((bucket) => {
    const record = Object.hasOwn(buckets, bucket) ? buckets[bucket] : undefined;
    return isPlainObject(record) && Array.isArray(record.order) && record.order.length > 0;
  }).length;
}

/** The sport the editor opens on: the last one chosen when it is a preset sport, else football. */
export function firstPresetSport(stored: unknown): string {
  return presetSport(stored) ? (stored as string) : DEFAULT_PRESET_SPORT;
}
