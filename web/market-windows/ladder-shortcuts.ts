// The ladder shortcuts of a market window: each key runs the shortcut action
// on the window's runner (a single-ladder window's own, or the ladder that has
// the keyboard focus). A held cancel key cancels once; a held centre key
// keeps centring.

import { useContext, useEffect, useMemo, useRef } from 'react';

import type { SelectedStake } from '../ladder/stakes';
import { MARKET_VIEW_SHORTCUTS } from '../settings/shortcuts/shortcut-rules';
import { ShortcutsContext } from '../settings/shortcuts/ShortcutsProvider';
import { useShortcutKeys, type ShortcutHandlers } from '../settings/shortcuts/useShortcutKeys';

export interface LadderShortcutsInput {
  /** The runner the cancel keys act on; none cancels across the market. */
  runnerId?: string | null | undefined;
  /** The window's stake selection, moved round the rail when stakes are per market. */
  selectedStake?: SelectedStake | null | undefined;
  setSelectedStake?: ((stake: SelectedStake) => void) | undefined;
  setShouldCenter?: ((centre: boolean) => void) | undefined;
  /** The market view also flattens its market and changes the order type by key, in its own key order. */
  flatten?: boolean;
}

export function useLadderShortcuts(input: LadderShortcutsInput): void {
  const actions = useContext(ShortcutsContext);
  const flatten = input.flatten === true;
  const latest = useRef({ input, actions });
  latest.current = { input, actions };
  const handlers = useMemo<ShortcutHandlers>(() => {
    const runner = () => latest.current.input.runnerId ?? undefined;
    const act = (run: (a: NonNullable<typeof actions>) => void) => () => {
      const a = latest.current.actions;
      if (a) run(a);
    };
    const setStake = (stake: SelectedStake) => latest.current.input.setSelectedStake?.(stake);
    return {
      centerAllLadders: act((a) => {
        const centre = latest.current.input.setShouldCenter;
        if (centre) a.centerAllLadders(centre);
      }),
      cancelBuyUnmatchedBets: act((a) => a.cancelBuyUnmatchedBets(runner())),
      cancelSellUnmatchedBets: act((a) => a.cancelSellUnmatchedBets(runner())),
      cancelAllPendingBets: act((a) => a.cancelAllPendingBets(runner())),
      changeStakeValue: act((a) => a.changeStakeValue(latest.current.input.selectedStake, setStake)),
      previousStakeValue: act((a) => a.previousStakeValue(latest.current.input.selectedStake, setStake)),
      setStakeModeStake: act((a) => a.setStakeModeStake()),
      setStakeModeLiability: act((a) => a.setStakeModeLiability()),
      setStakeModeExposure: act((a) => a.setStakeModeExposure()),
      toggleLadderTickStructure: act((a) => a.toggleLadderTickStructure()),
      toggleBetPanels: act((a) => a.toggleBetPanels()),
      toggleRunnerCharts: act((a) => a.toggleRunnerCharts()),
      ...(flatten
        ? {
            flattenMarket: act((a) => a.flattenFocusedMarket()),
            changePersistenceType: act((a) => a.changePersistenceType()),
          }
        : {}),
    };
  }, [flatten]);
  useShortcutKeys(handlers, { ignoreRepeat: true, ...(flatten ? { table: MARKET_VIEW_SHORTCUTS } : {}) });
}

/** Registers the window's shown runners with the shortcuts, so one of them has the keyboard focus. */
export function useRunnerFocusRegistration(runnerIds: readonly string[]): ((selectionId: string) => void) | undefined {
  const actions = useContext(ShortcutsContext);
  const latest = useRef(actions);
  latest.current = actions;
  const present = actions !== null;
  const key = runnerIds.join('|');
  useEffect(() => {
    const a = latest.current;
    if (!a) return undefined;
    const ids = key === '' ? [] : key.split('|');
    for (const id of ids) a.registerRunnerFocus(id);
    return () => {
      for (const id of ids) latest.current?.unregisterRunnerFocus(id);
    };
  }, [key, present]);
  return useMemo(() => (present ? (id: string) => latest.current?.focusRunner(id) : undefined), [present]);
}
