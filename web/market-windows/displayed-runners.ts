// Which runners a market window shows as ladders, and in what order.

import { isYesNoMirror, runnerIdOf, shapeBucketOf } from '../settings/presets/market-shape';
import { resolveMarketPreset } from '../settings/presets/presets';
import { recallLayout } from '../settings/presets/remembered-layouts';

export { runnerIdOf };

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const idText = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export const DEFAULT_LADDER_LIMIT = 3;

/**
 * The wanted ids that are runners of the market, in their order; with
 * `fillMissing` the market's other runners follow in market order. At most
 * `maxLadders`.
 */
export function pickDisplayedRunners({
  displayedIds,
  allRunnerIds,
  maxLadders = DEFAULT_LADDER_LIMIT,
  fillMissing = false,
}: {
  displayedIds: readonly unknown[] | null | undefined;
  allRunnerIds: readonly unknown[];
  maxLadders?: number;
  fillMissing?: boolean;
}): string[] {
  const all = allRunnerIds.map(idText).filter((id) => id !== '');
  if (all.length === 0) return [];
  const known = new Set(all);
  const wanted: string[] = [];
  for (const id of (displayedIds ?? []).map(idText)) if (known.has(id) && !wanted.includes(id)) wanted.push(id);
  const list = fillMissing ? [...wanted, ...all.filter((id) => !wanted.includes(id))] : wanted;
  return list.slice(0, Math.max(0, maxLadders));
}

/** The ladder limit of the settings: `maxLaddersOpen`, or 3 when absent or 0. */
export function ladderLimitOf(settings: unknown): number {
  const limit = fieldsOf(fieldsOf(settings)?.marketGlobal)?.maxLaddersOpen;
  return typeof limit === 'number' && Number.isFinite(limit) && limit > 0 ? Math.floor(limit) : DEFAULT_LADDER_LIMIT;
}

const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** The runners ordered by `orderBy`: "favourite" by last traded price, else by `sortPriority`; ties keep market order. */
export function orderedRunnerIds(runners: readonly unknown[], orderBy: unknown): string[] {
  const key = orderBy === 'favourite' ? 'lastPriceTraded' : 'sortPriority';
  return runners
    .map((runner, index) => ({ id: runnerIdOf(runner), index, value: numberOr(fieldsOf(runner)?.[key], Infinity) }))
    .filter((r) => r.id !== '')
    .sort((a, b) => a.value - b.value || a.index - b.index)
    .map((r) => r.id);
}

/** The list a window first shows for a market: preset, else the remembered layout, else the ordered runners. */
export function firstDisplayedRunners(market: unknown, settings: unknown): string[] {
  const m = fieldsOf(market);
  const runners = Array.isArray(m?.runners) ? m.runners : [];
  const all = runners.map(runnerIdOf).filter((id) => id !== '');
  if (all.length === 0) return [];
  const limit = ladderLimitOf(settings);
  const mirror = isYesNoMirror(runners, market);

  // A preset or a remembered layout shows all of its runners and only them,
  // past the limit when it names more.
  const chosen =
    resolveMarketPreset(settings, market, runners)?.ids ??
    recallLayout(shapeBucketOf(runners, market, mirror), runners);
  if (chosen) {
    const picked = pickDisplayedRunners({
      displayedIds: chosen,
      allRunnerIds: all,
      maxLadders: Math.max(limit, chosen.length),
    });
    if (picked.length > 0) return picked;
  }

  const orderBy = fieldsOf(fieldsOf(settings)?.marketGlobal)?.orderBy;
  const ordered = orderedRunnerIds(runners, orderBy);
  if (mirror) return ordered.slice(0, 1);
  return pickDisplayedRunners({ displayedIds: ordered, allRunnerIds: all, maxLadders: limit, fillMissing: true });
}

/** The shown list kept to the market's runners, capped at the larger of the limit and its own length. */
export function keptDisplayedRunners(list: readonly string[], market: unknown, settings: unknown): string[] {
  const m = fieldsOf(market);
  const all = (Array.isArray(m?.runners) ? m.runners : []).map(runnerIdOf);
  return pickDisplayedRunners({
    displayedIds: list,
    allRunnerIds: all,
    maxLadders: Math.max(ladderLimitOf(settings), list.length),
  });
}
