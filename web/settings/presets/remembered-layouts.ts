// The ladder layout last shown on a market of each shape, shared by every
// window through web storage, so the next market of that shape opens the same.

import { isPlainObject } from '../defaults';
import type { MarketBucket } from './market-shape';
import { runnerIdOf, slotOf } from './market-shape';
import { applyPresetOrder, type PresetRecord } from './presets';

export const LADDER_LAYOUT_KEY = 'pm:ladderLayout:v1';

export type LayoutStorage = Pick<Storage, 'getItem' | 'setItem'>;

function pageStorage(): LayoutStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Everything stored; unreadable or non-object content reads as empty. */
function readLayouts(storage: LayoutStorage | null): Record<string, unknown> {
  try {
    const raw = storage?.getItem(LADDER_LAYOUT_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

/** The record of a display: the shown runners' slots in display order, the others' as hidden. */
export function layoutRecordOf(runners: readonly unknown[], displayedIds: readonly string[]): PresetRecord | null {
  const slotById = new Map<string, number>();
  for (const runner of runners) {
    const id = runnerIdOf(runner);
    const slot = slotOf(runner);
    if (id !== '' && slot !== null && !slotById.has(id)) slotById.set(id, slot);
  }
  const order: number[] = [];
  for (const id of displayedIds) {
    const slot = slotById.get(id);
    if (slot !== undefined && !order.includes(slot)) order.push(slot);
  }
  if (order.length === 0) return null;
  const hidden = [...new Set(slotById.values())].filter((slot) => !order.includes(slot));
  return { order, hidden };
}

/** Stores the displayed layout for the bucket; a failed write is ignored. */
export function rememberLayout(
  bucket: MarketBucket | null,
  runners: readonly unknown[],
  displayedIds: readonly string[],
  storage: LayoutStorage | null = pageStorage(),
): void {
  if (!bucket) return;
  const record = layoutRecordOf(runners, displayedIds);
  if (!record) return;
  // Spread and computed keys make own properties: even a "__proto__" key stays plain data.
  const all = { ...readLayouts(storage), [bucket]: record };
  try {
    storage?.setItem(LADDER_LAYOUT_KEY, JSON.stringify(all));
  } catch {
    // storage full or gone: the layout is simply not remembered
  }
}

/** The runner ids of the layout last shown on a market of this bucket, or none. */
export function recallLayout(
  bucket: MarketBucket | null,
  runners: readonly unknown[],
  storage: LayoutStorage | null = pageStorage(),
): string[] | null {
  if (!bucket || runners.length === 0) return null;
  const all = readLayouts(storage);
  return Object.hasOwn(all, bucket) ? applyPresetOrder(all[bucket], runners) : null;
}
