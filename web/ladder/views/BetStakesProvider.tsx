// The stake rail shared by every window, and the stake each runner's ladder
// trades. The rail lives in synced web storage; per-runner selections are the
// market context's synced map, handed in.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { useStoredState as shellStoredState } from '../../shell/useStoredState';
import type { UseStoredState } from '../../settings/UserSettingsProvider';
import {
  addStake as addTo,
  BET_STAKES_KEY,
  cycleStake,
  CYCLE_STAKE_EVENT,
  DEFAULT_BET_STAKE_VALUES,
  normaliseBetStakes,
  rememberRunnerStake,
  removeStake as removeFrom,
  resolveRunnerStake,
  runnerStakeKey,
  selectionOf,
  STAKE_PRESET_REMOVED_EVENT,
  updateStakeValue as updateIn,
  type BetStakeValue,
  type SelectedStake,
} from '../stakes';

const MISSING = 'BetStakesContext must be used within the BetStakesProvider';

export interface BetStakesValue {
  betStakeValues: BetStakeValue[];
  updateStakeValue: (id: number, value: number) => void;
  addStake: () => void;
  removeStake: (id: number) => void;
  setBetStakeValues: (list: readonly BetStakeValue[]) => void;
}

export const BetStakesContext = createContext<BetStakesValue | null>(null);
BetStakesContext.displayName = 'BetStakesContext';

export function useBetStakes(): BetStakesValue {
  const value = useContext(BetStakesContext);
  if (!value) throw new Error(MISSING);
  return value;
}

export interface RunnerBetStakesValue {
  runnerSelectedBetStake: SelectedStake | undefined;
  tradeNet: number;
}

export const RunnerBetStakesContext = createContext<RunnerBetStakesValue | null>(null);
RunnerBetStakesContext.displayName = 'RunnerBetStakesContext';

export function useRunnerBetStakes(): RunnerBetStakesValue {
  const value = useContext(RunnerBetStakesContext);
  if (!value) throw new Error(MISSING);
  return value;
}

export type DispatchPageEvent = (event: Event) => void;

export function createBetStakesProvider(
  useStoredState: UseStoredState,
  dispatch: DispatchPageEvent = (event) => void globalThis.dispatchEvent?.(event),
) {
  return function BetStakesProvider({ children }: { children?: ReactNode }) {
    const [stored, setStored] = useStoredState<unknown>(BET_STAKES_KEY, () =>
      DEFAULT_BET_STAKE_VALUES.map((e) => ({ ...e })),
    );
    const betStakeValues = useMemo(() => normaliseBetStakes(stored), [stored]);

    const change = useCallback(
      (edit: (rail: BetStakeValue[]) => readonly BetStakeValue[] | undefined) => {
        let removed = false;
        setStored((previous: unknown) => {
          const rail = normaliseBetStakes(previous);
          const next = edit(rail);
          removed = next !== undefined && next.length < rail.length;
          return next === undefined || next === rail ? previous : normaliseBetStakes(next);
        });
        return removed;
      },
      [setStored],
    );

    const value = useMemo<BetStakesValue>(
      () => ({
        betStakeValues,
        updateStakeValue: (id, v) => void change((rail) => updateIn(rail, id, v)),
        addStake: () => void change((rail) => addTo(rail)),
        removeStake: (id) => {
          if (change((rail) => removeFrom(rail, id)))
            dispatch(new CustomEvent(STAKE_PRESET_REMOVED_EVENT, { detail: { id } }));
        },
        setBetStakeValues: (list) => void change(() => list),
      }),
      [betStakeValues, change],
    );
    return <BetStakesContext.Provider value={value}>{children}</BetStakesContext.Provider>;
  };
}

export const BetStakesProvider = createBetStakesProvider(shellStoredState);

export interface RunnerStakeSelectionInput {
  marketId: string;
  selectionId: string;
  /** The market context's synced map of per-runner selections, and its setter. */
  selections: Readonly<Record<string, unknown>> | undefined;
  setSelections: (next: (previous: Record<string, unknown>) => Record<string, unknown>) => void;
  marketSelectedBetStake?: SelectedStake | null;
  marketSelectedBetStakeId?: number;
  /** `marketGlobal.selectBetStakeLadder`: without it the ladder trades the market's selection. */
  perLadder: boolean;
}

const sameStake = (a: SelectedStake | undefined, b: SelectedStake | undefined) =>
  a === b || (a !== undefined && b !== undefined && a.id === b.id && a.value === b.value);

/** The stake one runner's ladder trades, and its setter (stored under "<market>::<selection>"). */
export function useRunnerStakeSelection({
  marketId,
  selectionId,
  selections,
  setSelections,
  marketSelectedBetStake,
  marketSelectedBetStakeId = 0,
  perLadder,
}: RunnerStakeSelectionInput): [SelectedStake | undefined, (stake: SelectedStake) => void] {
  const { betStakeValues } = useBetStakes();
  const key = runnerStakeKey(marketId, selectionId);
  const persisted = selections?.[key];
  const resolved = resolveRunnerStake({
    persisted: perLadder ? persisted : undefined,
    betStakeValues,
    marketSelectedBetStake,
    marketSelectedBetStakeId,
  });
  const [selected, setSelected] = useState<SelectedStake | undefined>(resolved);
  useEffect(() => {
    setSelected((current) => (sameStake(current, resolved) ? current : resolved));
  }, [resolved?.id, resolved?.value]);

  const choose = useCallback(
    (stake: SelectedStake) => {
      setSelected(stake);
      setSelections((previous) => rememberRunnerStake(previous, key, selectionOf(stake)));
    },
    [key, setSelections],
  );

  // Keyboard shortcuts move this runner's selection round the rail.
  const latest = useRef({ selected, betStakeValues, choose, perLadder });
  latest.current = { selected, betStakeValues, choose, perLadder };
  useEffect(() => {
    const onCycle = (event: Event) => {
      const detail = (event as CustomEvent<{ direction?: string; selectionId?: string }>).detail;
      const now = latest.current;
      if (!now.perLadder || String(detail?.selectionId) !== selectionId) return;
      const next = cycleStake(now.betStakeValues, now.selected, detail?.direction === 'prev' ? 'prev' : 'next');
      if (next) now.choose(next);
    };
    globalThis.addEventListener?.(CYCLE_STAKE_EVENT, onCycle);
    return () => globalThis.removeEventListener?.(CYCLE_STAKE_EVENT, onCycle);
  }, [selectionId]);

  return [selected, choose];
}
