// The rules behind a market window's contexts: stake plans, per-runner
// overrides, bet lists and the one-time migrations of the stored values.

import { isCloseOrder, restingDisplaySide, tokenOf, type RoutedRunner } from '../bets/bet-list';
import type { BetRecord } from '../bets/bet-record';
import { OFFERED_STAKE_PLANS } from '../ladder/stakes';

type Fields = Record<string, unknown>;

export type BetStakePlan = 'stake' | 'liability' | 'exposure';
export const MAX_OVERRIDE_KEYS = 300;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const idText = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export function isBetStakePlan(value: unknown): value is BetStakePlan {
  return typeof value === 'string' && (OFFERED_STAKE_PLANS as readonly string[]).includes(value);
}

const firstPlan = (...candidates: unknown[]): BetStakePlan =>
  (candidates.find(isBetStakePlan) as BetStakePlan | undefined) ?? 'liability';

export const overrideKey = (marketId: unknown, selectionId: unknown): string | null => {
  const m = idText(marketId);
  const s = idText(selectionId);
  return m === '' || s === '' ? null : `${m}::${s}`;
};

export interface PlanInputs {
  settings: unknown;
  marketDefinitions: unknown;
  overrides: Readonly<Record<string, unknown>>;
}

const marketGlobalOf = (settings: unknown): Fields => fieldsOf(fieldsOf(settings)?.marketGlobal) ?? {};

export const isGlobalStakeMode = (settings: unknown) => marketGlobalOf(settings).globalBetStakeMode === true;

/** The plan a runner's amounts mean: shared in global mode, else the runner's own; "liability" last. */
export function resolveRunnerBetStakePlan(inputs: PlanInputs, selectionId: unknown, marketId: unknown): BetStakePlan {
  const fallback = marketGlobalOf(inputs.settings).defaultStakeType;
  if (isGlobalStakeMode(inputs.settings)) return firstPlan(fieldsOf(inputs.marketDefinitions)?.betStakePlan, fallback);
  const key = overrideKey(marketId, selectionId);
  const own = key === null ? undefined : fieldsOf(inputs.overrides[key])?.betStakePlan;
  return firstPlan(own, fallback);
}

/**
 * One field of one runner's overrides written: the key moves last, an entry
 * left empty goes, and only the last 300 keys stay. No key, no change.
 */
export function writeOverride(
  overrides: Readonly<Record<string, unknown>>,
  marketId: unknown,
  selectionId: unknown,
  field: string,
  value: unknown,
): Readonly<Record<string, unknown>> {
  const key = overrideKey(marketId, selectionId);
  if (key === null) return overrides;
  const entry: Fields = { ...(fieldsOf(overrides[key]) ?? {}) };
  if (value === undefined) delete entry[field];
  else entry[field] = value;
  const entries = Object.entries(overrides).filter(([k]) => k !== key);
  if (Object.keys(entry).length > 0) entries.push([key, entry]);
  return Object.fromEntries(entries.slice(-MAX_OVERRIDE_KEYS));
}

/** Where a plan change for one runner lands: the shared definitions in global mode, else its override. */
export function planChange(
  inputs: PlanInputs,
  selectionId: unknown,
  plan: BetStakePlan,
  marketId: unknown,
): { definitions?: Fields; overrides?: Readonly<Record<string, unknown>> } {
  if (isGlobalStakeMode(inputs.settings))
    return { definitions: { ...(fieldsOf(inputs.marketDefinitions) ?? {}), betStakePlan: plan } };
  return { overrides: writeOverride(inputs.overrides, marketId, selectionId, 'betStakePlan', plan) };
}

/** A plan for the whole market: shared in global mode, else an override for each of its runners. */
export function marketPlanChange(
  inputs: PlanInputs,
  plan: BetStakePlan,
  marketId: unknown,
  runnerIds: readonly string[],
): { definitions?: Fields; overrides?: Readonly<Record<string, unknown>> } {
  if (isGlobalStakeMode(inputs.settings))
    return { definitions: { ...(fieldsOf(inputs.marketDefinitions) ?? {}), betStakePlan: plan } };
  let overrides = inputs.overrides;
  for (const id of runnerIds) overrides = writeOverride(overrides, marketId, id, 'betStakePlan', plan);
  return { overrides };
}

/** The side an unmatched order shows on: selling or closing the back token sits on lay, the lay token on back. */
export function shownSide(order: BetRecord, runner: RoutedRunner): 'back' | 'lay' {
  if (isCloseOrder(order)) {
    const token = tokenOf(order);
    if (token && token === runner.backRoute?.tokenId) return 'lay';
    if (token && token === runner.layRoute?.tokenId) return 'back';
  }
  return restingDisplaySide(order, runner);
}

export interface BetLists {
  unMatchedBets: BetRecord[];
  matchedBets: BetRecord[];
  pendingBets: BetRecord[];
  matchedBack: BetRecord[];
  matchedLay: BetRecord[];
  unMatchedBack: BetRecord[];
  unMatchedLay: BetRecord[];
}

const listOf = (v: unknown): BetRecord[] => (Array.isArray(v) ? (v as BetRecord[]) : []);

/** The market's bets in runner order, split by how they show. */
export function betListsOf(market: unknown): BetLists {
  const runners = (Array.isArray(fieldsOf(market)?.runners) ? (fieldsOf(market)?.runners as unknown[]) : [])
    .map(fieldsOf)
    .filter((r): r is Fields => r !== null);
  const ordersOf = (r: Fields) => fieldsOf(r.activeOrders) ?? {};
  const unMatchedBets = runners.flatMap((r) => listOf(ordersOf(r).unmatched));
  const matchedBets = runners.flatMap((r) => listOf(ordersOf(r).matched));
  const pendingBets = runners.flatMap((r) => listOf(ordersOf(r).pending));
  const sideOf = (b: BetRecord) => idText((b as Fields).side).toLowerCase();
  const unMatchedBack: BetRecord[] = [];
  const unMatchedLay: BetRecord[] = [];
  for (const r of runners as RoutedRunner[]) {
    for (const order of listOf(ordersOf(r as Fields).unmatched))
      (shownSide(order, r) === 'lay' ? unMatchedLay : unMatchedBack).push(order);
  }
  return {
    unMatchedBets,
    matchedBets,
    pendingBets,
    matchedBack: matchedBets.filter((b) => sideOf(b) === 'back'),
    matchedLay: matchedBets.filter((b) => sideOf(b) === 'lay'),
    unMatchedBack,
    unMatchedLay,
  };
}

export interface MigrationResult {
  definitions: Fields;
  /** The settings change to make, if any. */
  settingsChanges: Array<{ path: string; value: unknown }>;
}

/** The three one-time migrations of the stored bet-panel values, in order. */
export function migrateStakeDefinitions(definitionsValue: unknown, settings: unknown): MigrationResult {
  let definitions: Fields = { ...(fieldsOf(definitionsValue) ?? {}) };
  const forcedAtMount = definitions.liabilityDefaultForced !== undefined && definitions.liabilityDefaultForced !== null;
  if (
    definitions.betStakePlan !== undefined &&
    definitions.betStakePlan !== null &&
    !isBetStakePlan(definitions.betStakePlan)
  )
    definitions = { ...definitions, betStakePlan: 'stake' };
  if (!forcedAtMount) definitions = { ...definitions, betStakePlan: 'liability', liabilityDefaultForced: true };
  const settingsChanges: Array<{ path: string; value: unknown }> = [];
  const marketGlobal = marketGlobalOf(settings);
  if (marketGlobal.perLadderStakeModeSeeded === undefined || marketGlobal.perLadderStakeModeSeeded === null) {
    const seed = forcedAtMount ? definitions.betStakePlan : 'liability';
    if (isBetStakePlan(seed) && seed !== marketGlobal.defaultStakeType)
      settingsChanges.push({ path: 'marketGlobal.defaultStakeType', value: seed });
    settingsChanges.push({ path: 'marketGlobal.perLadderStakeModeSeeded', value: true });
  }
  return { definitions, settingsChanges };
}
