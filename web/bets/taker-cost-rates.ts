// Learned taker cost rates per market, in memory. The market model owns the
// real learner (with its fee schedule and storage); this keeps the newest
// observation so the ledger writers have somewhere to report to.

const MAX_RATE = 0.25;
const MAX_MARKETS = 5_000;

const observed = new Map<string, { rate: number; observedAtMs: number }>();

export function observeTakerCostRate(
  conditionId: string,
  rate: number,
  { observedAtMs = Date.now() }: { observedAtMs?: number } = {},
): void {
  if (!conditionId || !Number.isFinite(rate)) return;
  const key = conditionId.toLowerCase();
  const previous = observed.get(key);
  if (previous && previous.observedAtMs > observedAtMs) return;
  observed.delete(key);
  observed.set(key, { rate: Math.min(Math.max(rate, 0), MAX_RATE), observedAtMs });
  while (observed.size > MAX_MARKETS) observed.delete(observed.keys().next().value as string);
}

/** The learned rate of the first id that has one, else undefined. */
export function takerCostRate(ids: readonly (string | null | undefined)[]): number | undefined {
  for (const id of ids) {
    const hit = id ? observed.get(id.toLowerCase()) : undefined;
    if (hit) return hit.rate;
  }
  return undefined;
}

export type ObserveTakerCostRate = typeof observeTakerCostRate;
