// The stake rail and the stake arithmetic: which amount a ladder click trades,
// and what an amount at a probability costs and wins under each stake plan.

import { DEFAULT_BET_STAKE_VALUES, isPlainObject, MAX_BET_STAKES, MAX_STAKE_VALUE } from '../settings/defaults';

export { DEFAULT_BET_STAKE_VALUES, MAX_BET_STAKES, MAX_STAKE_VALUE };

export const BET_STAKES_KEY = 'betStakes';
export const RUNNER_STAKE_SELECTIONS_KEY = 'runnerSelectedBetStakeByMarket';
export const STAKE_PRESET_REMOVED_EVENT = 'pm:stake-preset-removed';
export const CYCLE_STAKE_EVENT = 'pm:cycle-stake';
export const MAX_REMEMBERED_SELECTIONS = 300;
export const DEFAULT_CUSTOM_STAKE_VALUE = 1;

export interface BetStakeValue {
  id: number;
  value: number;
}

export interface CustomStake {
  id: 'custom';
  value: number;
}

export type SelectedStake = BetStakeValue | CustomStake;

/** A persisted selection: a rail id, or a typed custom amount. */
export type StakeSelection = number | CustomStake;

export type StakePlan = 'stake' | 'liability' | 'exposure' | 'profit';
export const OFFERED_STAKE_PLANS: readonly StakePlan[] = Object.freeze(['stake', 'liability', 'exposure']);
export const STAKE_PLAN_BADGES: Readonly<Record<StakePlan, { letter: string; colour: string }>> = Object.freeze({
  stake: { letter: 'S', colour: 'blue' },
  liability: { letter: 'L', colour: 'red' },
  exposure: { letter: 'E', colour: 'amber' },
  profit: { letter: 'P', colour: 'green' },
});
export const STAKE_PLAN_SHORT: Readonly<Record<StakePlan, string>> = Object.freeze({
  stake: 'Stk',
  liability: 'Liab',
  exposure: 'Exp',
  profit: 'Prof',
});

export function isStakePlan(value: unknown): value is StakePlan {
  return value === 'stake' || value === 'liability' || value === 'exposure' || value === 'profit';
}

export const isCustomStake = (value: unknown): value is CustomStake => isPlainObject(value) && value.id === 'custom';

const stakeNumber = (value: unknown): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};

const defaultRail = (): BetStakeValue[] => DEFAULT_BET_STAKE_VALUES.map((entry) => ({ ...entry }));

// Rails that earlier versions stored as their default; a user never chose them.
const RETIRED_DEFAULT_RAILS: readonly (readonly number[])[] = [
  [0.5, 1, 2, 5, 10, 25, 50, 100],
  [0.5, 1, 2, 5],
];

const renumber = (values: readonly number[]): BetStakeValue[] => values.map((value, id) => ({ id, value }));

/** The rail as stored, made usable: entries renumbered, values numeric, at most 15, retired defaults replaced. */
export function normaliseBetStakes(stored: unknown): BetStakeValue[] {
  if (!Array.isArray(stored) || stored.length === 0) return defaultRail();
  const values = stored
    .slice(0, MAX_BET_STAKES)
    .map((entry) => stakeNumber(isPlainObject(entry) ? entry.value : entry));
  const retired = RETIRED_DEFAULT_RAILS.some(
    (rail) => rail.length === values.length && rail.every((v, i) => v === values[i]),
  );
  return retired ? defaultRail() : renumber(values);
}

export function updateStakeValue(rail: readonly BetStakeValue[], id: number, value: number): BetStakeValue[] {
  return rail.map((entry) => (entry.id === id ? { id, value: stakeNumber(value) } : entry));
}

/** A copy of the last value appended; the same rail when it is full. */
export function addStake(rail: readonly BetStakeValue[]): readonly BetStakeValue[] {
  if (rail.length >= MAX_BET_STAKES) return rail;
  return [...rail, { id: rail.length, value: rail[rail.length - 1]?.value ?? 0 }];
}

/** The rail without that entry, renumbered; undefined when nothing may be removed. */
export function removeStake(rail: readonly BetStakeValue[], id: number): BetStakeValue[] | undefined {
  if (rail.length <= 1 || !rail.some((entry) => entry.id === id)) return undefined;
  return renumber(rail.filter((entry) => entry.id !== id).map((entry) => entry.value));
}

/** Per-runner selections after the rail entry `removedId` went away. */
export function remapStakeSelections(
  selections: Readonly<Record<string, unknown>>,
  removedId: unknown,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const valid = typeof removedId === 'number' && Number.isInteger(removedId) && removedId >= 0;
  for (const [key, selection] of Object.entries(selections ?? {})) {
    if (!valid || isCustomStake(selection) || typeof selection !== 'number') {
      out[key] = selection;
    } else if (selection === removedId) {
      continue;
    } else {
      out[key] = selection > removedId ? selection - 1 : selection;
    }
  }
  return out;
}

export interface ResolveRunnerStakeInput {
  persisted?: unknown;
  betStakeValues: readonly BetStakeValue[];
  marketSelectedBetStake?: SelectedStake | null;
  marketSelectedBetStakeId?: number;
  defaultCustomStakeValue?: number;
}

export function resolveRunnerStake({
  persisted,
  betStakeValues,
  marketSelectedBetStake,
  marketSelectedBetStakeId = 0,
  defaultCustomStakeValue = 0,
}: ResolveRunnerStakeInput): SelectedStake | undefined {
  if (isCustomStake(persisted)) return persisted;
  const persistedId = isPlainObject(persisted) ? persisted.id : persisted;
  const none = persistedId === undefined || persistedId === null;
  if (none && isCustomStake(marketSelectedBetStake)) return marketSelectedBetStake;
  const id = !none ? persistedId : (marketSelectedBetStake?.id ?? betStakeValues[marketSelectedBetStakeId]?.id);
  if (id === 'custom') return { id: 'custom', value: defaultCustomStakeValue };
  return (
    betStakeValues.find((entry) => entry.id === id) ?? betStakeValues[marketSelectedBetStakeId] ?? betStakeValues[0]
  );
}

export const runnerStakeKey = (marketId: string, selectionId: string): string => `${marketId}::${selectionId}`;

/** Writes one runner's selection as the newest key, keeping the 300 newest. */
export function rememberRunnerStake(
  selections: Readonly<Record<string, unknown>> | null | undefined,
  key: string,
  selection: StakeSelection,
): Record<string, unknown> {
  const entries = Object.entries(isPlainObject(selections) ? selections : {}).filter(([k]) => k !== key);
  entries.push([key, selection]);
  return Object.fromEntries(entries.slice(-MAX_REMEMBERED_SELECTIONS));
}

/** What a stake choice stores: the rail id, or the custom object. */
export const selectionOf = (stake: SelectedStake): StakeSelection =>
  isCustomStake(stake) ? { id: 'custom', value: stake.value } : stake.id;

/** The next or previous rail entry, wrapping round; from no selection "next" is the first, "prev" the last. */
export function cycleStake(
  rail: readonly BetStakeValue[],
  current: SelectedStake | null | undefined,
  direction: 'next' | 'prev',
): BetStakeValue | undefined {
  if (rail.length === 0) return undefined;
  const at = current ? rail.findIndex((entry) => entry.id === current.id) : -1;
  if (at < 0) return direction === 'next' ? rail[0] : rail[rail.length - 1];
  const step = direction === 'next' ? 1 : -1;
  return rail[(at + step + rail.length) % rail.length];
}

// ---- typed stake texts ----------------------------------------------------

/** A rail edit: "," reads as "."; a number >= 0, stored as min(|v|, 100,000). Undefined when refused. */
export function parseStakeEdit(text: string): number | undefined {
  const trimmed = String(text ?? '')
    .trim()
    .replace(',', '.');
  if (trimmed === '' || !/^\d*\.?\d*$/.test(trimmed) || trimmed === '.') return undefined;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) return undefined;
  return Math.min(Math.abs(value), MAX_STAKE_VALUE);
}

/** What the custom field lets through as typed text: digits with at most one "." or ",". */
export const isCustomStakeText = (text: string): boolean => /^\d*[.,]?\d*$/.test(text);

/** The text the custom field falls back to when left empty, non-numeric or zero. */
export function customStakeRestoreText(text: string, custom: CustomStake | null | undefined): string | undefined {
  const typed = parseStakeEdit(text);
  if (typed !== undefined && typed > 0) return undefined;
  return custom && custom.value > 0 ? String(custom.value) : String(DEFAULT_CUSTOM_STAKE_VALUE);
}

/** Every rail button is as wide as the longest value needs. */
export function stakeButtonWidth(rail: readonly BetStakeValue[]): number {
  const longest = Math.max(1, ...rail.map((entry) => String(entry.value).length));
  return Math.max(30, 8 * longest + 6);
}

// ---- arithmetic -------------------------------------------------------------

export type StakeSide = 'back' | 'lay';

const sideOf = (side: unknown): StakeSide | undefined => {
  const s = String(side ?? '').toLowerCase();
  if (s === 'back' || s === 'buy') return 'back';
  if (s === 'lay' || s === 'sell') return 'lay';
  return undefined;
};

const planOf = (plan: unknown): StakePlan => (isStakePlan(plan) ? plan : 'stake');

/** Whether the typed amount is what the order wins (else it is what it costs). */
function amountIsWin(plan: StakePlan, side: StakeSide): boolean {
  if (plan === 'profit') return true;
  if (plan === 'liability') return false;
  if (plan === 'exposure') return side === 'back';
  return side === 'lay';
}

export interface StakePlanAmounts {
  cost: number;
  win: number;
  side: StakeSide;
  plan: StakePlan;
  p: number;
}

/**
 * Cost and win of `size` at probability `odd`. The ratio win / cost is
 * (1 − p) / p for a back and p / (1 − p) for a lay (a lay buys the other
 * token at 1 − p).
 */
export function stakePlanAmounts(
  side: unknown,
  odd: unknown,
  size: unknown,
  betType: unknown = 'stake',
): StakePlanAmounts | undefined {
  const s = sideOf(side);
  const p = stakeNumber(odd);
  const a = stakeNumber(size);
  if (!s || !(p > 0 && p < 1) || !(a > 0)) return undefined;
  const plan = planOf(betType);
  const r = s === 'back' ? (1 - p) / p : p / (1 - p);
  return amountIsWin(plan, s) ? { cost: a / r, win: a, side: s, plan, p } : { cost: a, win: a * r, side: s, plan, p };
}

export interface StakeText {
  odd: number;
  profitLiability: string;
  stake: string;
}

/** The split as texts with 2 decimals; decimal odds (above 1) use the odds form. */
export function stakeText(
  side: unknown,
  odd: unknown,
  size: unknown,
  betType: unknown = 'stake',
): StakeText | undefined {
  const o = stakeNumber(odd);
  const a = stakeNumber(size);
  if (o > 0 && o < 1) {
    const amounts = stakePlanAmounts(side, o, a, betType);
    return amounts && { odd: o, profitLiability: amounts.win.toFixed(2), stake: amounts.cost.toFixed(2) };
  }
  const s = sideOf(side);
  if (!s || !(o > 1) || !(a > 0)) return undefined;
  const plan = planOf(betType);
  const amountIsReturn =
    plan === 'exposure' || (plan === 'profit' && s === 'back') || (plan === 'liability' && s === 'lay');
  if (amountIsReturn) return { odd: o, stake: (a / (o - 1)).toFixed(2), profitLiability: a.toFixed(2) };
  const other = s === 'back' ? (o - 1) * a : o * a - a;
  return { odd: o, stake: a.toFixed(2), profitLiability: other.toFixed(2) };
}

/** The order size a click asks for: the size itself in legacy cash-out mode, else the plan's win. */
export function rawStakeOf(
  side: unknown,
  odd: unknown,
  size: unknown,
  betType: unknown,
  cashoutMode: unknown,
): number | undefined {
  if (cashoutMode === 'legacy') {
    const p = stakeNumber(odd);
    const a = stakeNumber(size);
    return p > 0 && p < 1 && a > 0 ? a : undefined;
  }
  const win = stakePlanAmounts(side, odd, size, betType)?.win;
  return win !== undefined && win > 0 ? win : undefined;
}

/** What resting-order amounts show. */
export function orderAmountRule(marketGlobal: unknown): 'stake' | 'cost' {
  return isPlainObject(marketGlobal) && marketGlobal.showExchangeStakeOnOrders === true ? 'stake' : 'cost';
}
