// The keyboard shortcuts' actions on the page's current market, and the
// register of the runner ladder that has the keyboard focus. Every piece the
// actions need is read from its context when there is one: where a context is
// missing the action does nothing.

import { useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';

import type { CashOutArgs } from '../../bets/cash-out';
import { BetStakesContext } from '../../ladder/views/BetStakesProvider';
import { matchFineTick } from '../../ladder/ticks';
import type { BetStakeValue, SelectedStake } from '../../ladder/stakes';
import { MarketContext, MarketDataContext, MarketStaticContext } from '../../market-windows/MarketProvider';
import { ServicesContext } from '../../orders/views/ServicesProvider';
import { requiredContext } from '../../shell/required-context';
import { isPlainObject } from '../defaults';
import { useUserSettings } from '../UserSettingsProvider';
import { createFocusRegister, nextPersistenceType, stepStake } from './shortcut-rules';
import { BET_PANELS_EVENT, CYCLE_STAKE_EVENT, cycleStakeDetail, RUNNER_CHARTS_EVENT } from './page-events';

type StakeSetter = (stake: SelectedStake) => void;
type Plan = 'stake' | 'liability' | 'exposure';

export interface ShortcutsValue {
  cancelBuyUnmatchedBets: (runnerId?: string) => void;
  cancelBackUnmatchedBets: (runnerId?: string) => void;
  cancelSellUnmatchedBets: (runnerId?: string) => void;
  cancelLayUnmatchedBets: (runnerId?: string) => void;
  cancelAllPendingBets: (runnerId?: string) => void;
  centerAllLadders: (setCentre: (centre: boolean) => void) => void;
  changeStakeValue: (current: SelectedStake | null | undefined, setStake: StakeSetter) => void;
  previousStakeValue: (current: SelectedStake | null | undefined, setStake: StakeSetter) => void;
  setStakeModeStake: () => void;
  setStakeModeLiability: () => void;
  setStakeModeExposure: () => void;
  toggleLadderTickStructure: () => void;
  toggleBetPanels: () => void;
  toggleRunnerCharts: () => void;
  flattenFocusedMarket: () => void;
  changePersistenceType: () => void;
  registerRunnerFocus: (runnerId: string) => void;
  unregisterRunnerFocus: (runnerId: string) => void;
  focusRunner: (runnerId: string) => void;
  focusedRunnerId: string | null;
}

export const [ShortcutsContext, useShortcuts] = requiredContext<ShortcutsValue>(
  'ShortcutsContext',
  'ShortcutsContext must be used within the ShortcutsProvider',
);

export type ExecuteCashOut = (args: CashOutArgs) => Promise<unknown>;

export interface ShortcutsProviderProps {
  children?: ReactNode;
  /** Closes every runner's position; without it flattening does nothing. */
  executeCashOut?: ExecuteCashOut | undefined;
  /** Where page events go: the page's window. */
  dispatch?: (event: Event) => void;
}

interface BetLike {
  selectionId?: unknown;
}

const forRunner = (bets: readonly unknown[] | undefined, runnerId?: string): unknown[] =>
  (bets ?? []).filter((b) => runnerId === undefined || String((b as BetLike)?.selectionId ?? '') === String(runnerId));

const pageDispatch = (event: Event) => void globalThis.dispatchEvent?.(event);

export function ShortcutsProvider({ children, executeCashOut, dispatch = pageDispatch }: ShortcutsProviderProps) {
  const { settings, updateSettings } = useUserSettings();
  const marketStatic = useContext(MarketStaticContext);
  const marketData = useContext(MarketDataContext);
  const market = useContext(MarketContext);
  const services = useContext(ServicesContext);
  const stakes = useContext(BetStakesContext);

  const [focusedRunnerId, setFocused] = useState<string | null>(null);
  const register = useRef<ReturnType<typeof createFocusRegister> | null>(null);
  register.current ??= createFocusRegister(setFocused);

  const marketGlobal = isPlainObject(settings.marketGlobal) ? settings.marketGlobal : {};
  const [chartsOpen, setChartsOpen] = useState(marketGlobal.openRunnerChartByDefault === true);

  // The actions read the latest of everything without being rebuilt on each tick.
  const latest = useRef({ settings, marketGlobal, marketStatic, marketData, market, services, stakes, chartsOpen });
  latest.current = { settings, marketGlobal, marketStatic, marketData, market, services, stakes, chartsOpen };

  const cancel = useCallback((pick: 'back' | 'lay' | 'all', runnerId?: string) => {
    const { marketStatic: ms, marketData: md, services: sv } = latest.current;
    const marketId = ms?.marketId;
    if (!marketId || !md || !sv) return;
    const list = pick === 'back' ? md.unMatchedBack : pick === 'lay' ? md.unMatchedLay : md.unMatchedBets;
    const bets = forRunner(list, runnerId);
    if (bets.length === 0) return;
    const service = sv.betService as { cancelBet?: (request: unknown) => Promise<unknown> };
    void service.cancelBet?.({ bets, marketId })?.catch?.(() => undefined);
  }, []);

  const step = useCallback(
    (direction: 'next' | 'prev', current: SelectedStake | null | undefined, setStake: StakeSetter) => {
      const { marketGlobal: mg, stakes: st } = latest.current;
      if (mg.selectBetStakeLadder === true) {
        dispatch(
          new CustomEvent(CYCLE_STAKE_EVENT, { detail: cycleStakeDetail(direction, register.current!.focused()) }),
        );
        return;
      }
      const rail: readonly BetStakeValue[] = st?.betStakeValues ?? [];
      const currentId = current && typeof current.id === 'number' ? current.id : undefined;
      const next = stepStake(rail, currentId, direction);
      if (next) setStake(next);
    },
    [dispatch],
  );

  const stakeMode = useCallback((plan: Plan) => {
    const ms = latest.current.marketStatic;
    if (!ms) return;
    const focused = register.current!.focused();
    if (focused !== null) ms.setRunnerBetStakePlan(focused, plan);
    else ms.setMarketBetStakePlan(plan);
  }, []);

  const value = useMemo<ShortcutsValue>(() => {
    const cancelBack = (runnerId?: string) => cancel('back', runnerId);
    const cancelLay = (runnerId?: string) => cancel('lay', runnerId);
    return {
      cancelBuyUnmatchedBets: cancelBack,
      cancelBackUnmatchedBets: cancelBack,
      cancelSellUnmatchedBets: cancelLay,
      cancelLayUnmatchedBets: cancelLay,
      cancelAllPendingBets: (runnerId?: string) => cancel('all', runnerId),
      centerAllLadders: (setCentre) => setCentre(true),
      changeStakeValue: (current, setStake) => step('next', current, setStake),
      previousStakeValue: (current, setStake) => step('prev', current, setStake),
      setStakeModeStake: () => stakeMode('stake'),
      setStakeModeLiability: () => stakeMode('liability'),
      setStakeModeExposure: () => stakeMode('exposure'),
      toggleLadderTickStructure: () => {
        const { marketStatic: ms, marketGlobal: mg } = latest.current;
        if (matchFineTick(ms?.tickSize) === undefined) return;
        updateSettings('marketGlobal.force99TickLadder', !(mg.force99TickLadder === true));
      },
      toggleBetPanels: () => {
        const expanded = latest.current.marketGlobal.betPanelExpanded === false;
        updateSettings('marketGlobal.betPanelExpanded', expanded);
        dispatch(new CustomEvent(BET_PANELS_EVENT, { detail: { expanded } }));
      },
      toggleRunnerCharts: () => {
        const open = !latest.current.chartsOpen;
        latest.current.chartsOpen = open;
        setChartsOpen(open);
        dispatch(new CustomEvent(RUNNER_CHARTS_EVENT, { detail: { open } }));
      },
      flattenFocusedMarket: () => {
        const { marketStatic: ms, marketData: md, market: mk, services: sv, settings: st } = latest.current;
        if (!executeCashOut || !ms || !md || !mk || !sv || !mk.tradesValue?.show) return;
        const status = String(md.currentMarket.status ?? '');
        if (status === 'SUSPENDED' || status === 'CLOSED') return;
        void executeCashOut({
          trades: mk.trades as CashOutArgs['trades'],
          currentMarket: md.currentMarket as CashOutArgs['currentMarket'],
          marketDefinitions: ms.marketDefinitions,
          settings: st as CashOutArgs['settings'],
          betService: sv.betService as unknown as CashOutArgs['betService'],
          unMatchedBets: md.unMatchedBets,
        }).catch(() => undefined);
      },
      changePersistenceType: () => {
        latest.current.marketStatic?.setMarketDefinitions((previous) => ({
          ...previous,
          orderType: nextPersistenceType(previous?.orderType),
        }));
      },
      registerRunnerFocus: (id) => register.current!.register(id),
      unregisterRunnerFocus: (id) => register.current!.unregister(id),
      focusRunner: (id) => register.current!.focus(id),
      focusedRunnerId,
    };
  }, [cancel, step, stakeMode, updateSettings, dispatch, executeCashOut, focusedRunnerId]);

  return <ShortcutsContext.Provider value={value}>{children}</ShortcutsContext.Provider>;
}
