// Sport presets: which runners of a market get a ladder, and in which order,
// for a sport and a market shape; and the price format questions that live
// beside them on the presets page.

import { effectivePriceDisplayType } from '../../ladder/ladder-model';
import { isPlainObject } from '../defaults';
import { resolvePriceDisplayType } from '../normalize';
import { marketBucketOf, presetSportOf, runnerIdOf, runnersOf, slotOf, type MarketBucket } from './market-shape';

/** The shown slots in order, and the slots left out. */
export interface PresetRecord {
  order: number[];
  hidden: number[];
}

export interface MarketPreset {
  sport: string;
  bucket: MarketBucket;
  ids: string[];
}

const ownField = (node: unknown, key: string): unknown =>
  isPlainObject(node) && Object.hasOwn(node, key) ? node[key] : undefined;

/** The slots of a stored list that are whole numbers; anything else in it is skipped. */
export function slotList(value: unknown): number[] {
  return Array.isArray(value) ? value.filter((v): v is number => Number.isInteger(v)) : [];
}

/** The preset stored for a sport and bucket; none while presets are off or the record shows nothing. */
export function findPreset(settings: unknown, sport: string | null, bucket: MarketBucket | null): unknown {
  const section = ownField(settings, 'marketPresets');
  if (!isPlainObject(section) || section.enabled === false || !sport || !bucket) return null;
  const record = ownField(ownField(section.bySport, sport), bucket);
  const order = ownField(record, 'order');
  return Array.isArray(order) && order.length > 0 ? record : null;
}

/**
 * The runner ids a record shows: its `order` first (hidden, repeated and
 * unknown slots skipped), then every other runner with a slot that is
 * neither listed nor hidden, in runner order.
 */
export function applyPresetOrder(record: unknown, runners: readonly unknown[]): string[] | null {
  const order = ownField(record, 'order');
  if (!Array.isArray(order) || runners.length === 0) return null;
  const idBySlot = new Map<number, string>();
  for (const runner of runners) {
    const slot = slotOf(runner);
    const id = runnerIdOf(runner);
    if (slot !== null && id !== '' && !idBySlot.has(slot)) idBySlot.set(slot, id);
  }
  const hidden = new Set(slotList(ownField(record, 'hidden')));
  const seen = new Set<number>();
  const ids: string[] = [];
  const add = (id: string | undefined) => {
    if (id !== undefined && id !== '' && !ids.includes(id)) ids.push(id);
  };
  for (const slot of slotList(order)) {
    if (seen.has(slot)) continue;
    seen.add(slot);
    if (!hidden.has(slot)) add(idBySlot.get(slot));
  }
  for (const runner of runners) {
    const slot = slotOf(runner);
    if (slot !== null && !seen.has(slot) && !hidden.has(slot)) add(runnerIdOf(runner));
  }
  return ids.length > 0 ? ids : null;
}

/** The preset that applies to a market, with the ids it shows; none as soon as a step finds nothing. */
export function resolveMarketPreset(
  settings: unknown,
  market: unknown,
  runners: readonly unknown[] = runnersOf(market),
): MarketPreset | null {
  const bucket = marketBucketOf(market, runners);
  if (bucket === null) return null;
  const sport = presetSportOf(market);
  if (sport === null) return null;
  const record = findPreset(settings, sport, bucket);
  if (record === null) return null;
  const ids = applyPresetOrder(record, runners);
  return ids === null ? null : { sport, bucket, ids };
}

/** Ladders a new market window opens with: the preset's, else the limit when it fits, else every runner. */
export function presetLadderCount(settings: unknown, market: unknown, maxLaddersOpen: unknown): number {
  const preset = resolveMarketPreset(settings, market);
  if (preset) return preset.ids.length;
  const count = runnersOf(market).length || 1;
  return typeof maxLaddersOpen === 'number' &&
    Number.isFinite(maxLaddersOpen) &&
    maxLaddersOpen >= 1 &&
    maxLaddersOpen <= count
    ? maxLaddersOpen
    : count;
}

/**
 * The stored runner width when it is usable: a width above 0 and not below
 * the minimum, and, unless `presetsToo`, only for a market no preset shapes.
 */
export function storedWidthUnlessPreset(
  settings: unknown,
  market: unknown,
  stored: unknown,
  min = 0,
  presetsToo = false,
): number | null {
  if (typeof stored !== 'number' || !Number.isFinite(stored) || stored <= 0 || stored < min) return null;
  if (!presetsToo && resolveMarketPreset(settings, market) !== null) return null;
  return stored;
}

/** A football market with at least two runners. */
export function isFootballMarket(market: unknown): boolean {
  return presetSportOf(market) === 'football' && runnersOf(market).length >= 2;
}

/** The user's price format for every market that is not crypto up/down. */
export function usualPriceFormat(settings: unknown): string {
  return resolvePriceDisplayType(ownField(settings, 'global'));
}

/** The format of a market's prices: cents for crypto up/down unless the user chose standard. */
export const cryptoDisplayFormat: (settings: unknown, crypto: boolean) => string = effectivePriceDisplayType;

/** Whether the crypto price question still needs asking. */
export function cryptoPriceQuestionState(settings: unknown): 'answered' | 'moot' | 'ask' {
  if (ownField(ownField(settings, 'crypto'), 'priceViewChosen') === true) return 'answered';
  return usualPriceFormat(settings) === 'cents' ? 'moot' : 'ask';
}
