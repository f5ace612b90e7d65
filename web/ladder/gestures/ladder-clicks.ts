// What a click on the ladder body does. The view hit-tests the pointer and
// hands the hit here; this decides, in order: swallow, nothing, close at the
// P&L column, cancel at a pill, re-centre, or place at a depth cell, and
// calls the bet service. Busy flags are always cleared, whatever the answer.

import { groupRestingOrdersByPrice, displayRuleOf, isWithinWindow, type LadderHit } from '../ladder-rows';
import type { StoreMarket, StoreRunner } from '../ladder-store';
import type { SelectedStake, StakeSide } from '../stakes';
import type { BetRecord } from '../../bets/bet-record';
import { clickPlacement, clickStake } from './click-stake';

export const REPRICE_CLICK_QUIET_MS = 300;
export const ROW_SHIFT_QUIET_MS = 250;
/** Said when a click on a depth or P&L cell is dropped because the rows had just moved. */
export const ROWS_MOVED_TEXT = 'The ladder just moved — nothing placed, click again';

/** The side a depth column trades: its own key, swapped with the colours. */
export function sideOfColumn(columnKey: string | undefined, swapSides: boolean): StakeSide | undefined {
  if (columnKey !== 'back' && columnKey !== 'lay') return undefined;
  if (!swapSides) return columnKey;
  return columnKey === 'back' ? 'lay' : 'back';
}

const upper = (v: unknown): string => (typeof v === 'string' ? v.toUpperCase() : '');

export type MarketState = 'open' | 'suspended' | 'closed';

/** Closed covers a market not open and not suspended, and a removed runner. */
export function marketState(market: StoreMarket | undefined, runner: StoreRunner | undefined): MarketState {
  if (upper((runner as { status?: unknown } | undefined)?.status) === 'REMOVED') return 'closed';
  const status = upper(market?.status);
  if (status === 'SUSPENDED') return 'suspended';
  if (status === '' || status === 'OPEN' || status === 'ACTIVE') return 'open';
  return 'closed';
}

export interface Notices {
  error(text: string): void;
  info(text: string): void;
}

export interface GestureBetService {
  placeBet?: (instructions: Record<string, unknown>, market: Record<string, unknown>, ...rest: unknown[]) => unknown;
  cancelBet?: (request: { bets: BetRecord[]; marketId: string }) => unknown;
  placeHedge?: (request: Record<string, unknown>) => unknown;
  placeMarketSuspendedBet?: (request: Record<string, unknown>) => unknown;
}

export interface ClickDeps {
  now(): number;
  marketId: string;
  selectionId: string;
  readMarket(): StoreMarket | undefined;
  readRunner(): StoreRunner | undefined;
  definitions(): Record<string, unknown> | undefined;
  settings(): Record<string, unknown>;
  isMainWindow: boolean;
  betService(): GestureBetService | undefined;
  soundService?: unknown;
  selectedStake(): SelectedStake | undefined;
  stakePlan(): unknown;
  orderTick(): number;
  /** The column resting-order pills show in ("center" or "traded"). */
  pillColumn(): string;
  /** When the rows last shifted under the pointer. */
  rowShiftAt(): number;
  recentre(): void;
  repaintBurst(): void;
  /** The P&L column: the cash-out / hedge route (absent: the column does nothing). */
  closeAtPrice?: (price: number) => unknown;
  notices: Notices;
}

const section = (settings: Record<string, unknown>, name: string): Record<string, unknown> =>
  (settings[name] as Record<string, unknown> | undefined) ?? {};

/** The market handed to the bet service: the store's market with the definitions over it. */
export function placementMarket(deps: Pick<ClickDeps, 'readMarket' | 'definitions'>): Record<string, unknown> {
  return { ...(deps.readMarket() ?? {}), ...(deps.definitions() ?? {}), confirmBetModal: false };
}

export function createLadderClicks(deps: ClickDeps) {
  const state = {
    /** The next click ends a drag placement and is swallowed. */
    swallowNext: false,
    repriceEndedAt: -Infinity,
    /** The pill price at mouse-down, for the click that follows. */
    pressPrice: undefined as number | undefined,
  };

  const settled = (work: () => unknown): Promise<unknown> => {
    try {
      return Promise.resolve(work()).catch(() => undefined);
    } catch {
      return Promise.resolve(undefined);
    }
  };

  /**
   * Why a click is dropped: it ends a drag ('gesture': the drag did the
   * work), or the rows moved just before it ('shifted': the row under the
   * pointer may not be the one aimed at); false when it counts.
   */
  function swallowed(now: number): 'gesture' | 'shifted' | false {
    if (state.swallowNext) {
      state.swallowNext = false;
      return 'gesture';
    }
    if (now - state.repriceEndedAt >= 0 && now - state.repriceEndedAt < REPRICE_CLICK_QUIET_MS) return 'gesture';
    return isWithinWindow(deps.rowShiftAt(), now, ROW_SHIFT_QUIET_MS) ? 'shifted' : false;
  }

  /** Place at a price for a side; resolves with whether something was sent. */
  function placeAt(side: StakeSide, price: number, extra: Record<string, unknown> = {}): Promise<unknown> | undefined {
    const runner = deps.readRunner();
    const state = marketState(deps.readMarket(), runner);
    const global = section(deps.settings(), 'global');
    const placement = clickPlacement({
      side,
      price,
      stake: clickStake({ side, price, selected: deps.selectedStake(), plan: deps.stakePlan() }),
      plan: deps.stakePlan(),
      suspended: state === 'suspended',
      runner,
      selectionId: deps.selectionId,
      marketId: deps.marketId,
      orderTick: deps.orderTick(),
      cashoutMode: global.cashoutMode,
      asTyped: global.plantSeveralHedges === true,
    });
    const service = deps.betService();
    if (!placement || !service) return undefined;
    if (placement.kind === 'suspended') {
      void settled(() => service.placeMarketSuspendedBet?.(placement.request));
      return undefined;
    }
    if (typeof service.placeBet !== 'function') return undefined;
    const instructions = { ...placement.instructions, ...extra };
    return settled(() =>
      service.placeBet!(instructions, placementMarket(deps), deps.settings(), { soundService: deps.soundService }),
    );
  }

  function cancelGroupAt(price: number): boolean {
    const runner = deps.readRunner();
    const service = deps.betService();
    if (!runner || typeof service?.cancelBet !== 'function') return false;
    const rule = displayRuleOf(section(deps.settings(), 'marketGlobal').showExchangeStakeOnOrders);
    const group = groupRestingOrdersByPrice(runner, rule, { snapTick: deps.orderTick() }).get(String(price));
    if (!group || group.bets.length === 0) return false;
    const bets = [...group.bets];
    void settled(() => service.cancelBet!({ bets, marketId: deps.marketId }));
    deps.repaintBurst();
    return true;
  }

  return {
    state,
    placeAt,
    /** A left-button press: remembers the price a pill click acts on. */
    press(hit: LadderHit | undefined) {
      state.pressPrice = hit && hit.columnKey === deps.pillColumn() ? hit.price : undefined;
    },
    /** A drag to reprice ended: clicks are ignored for a while. */
    repriceEnded() {
      state.repriceEndedAt = deps.now();
    },
    click(hit: LadderHit | undefined): void {
      const pressPrice = state.pressPrice;
      state.pressPrice = undefined;
      const dropped = swallowed(deps.now());
      if (dropped) {
        // A click meant to trade is not dropped without a word: the trader
        // would otherwise wait for an order that was never sent.
        const trades = sideOfColumn(hit?.columnKey, false) !== undefined || hit?.columnKey === 'pnl';
        if (dropped === 'shifted' && trades) deps.notices.info(ROWS_MOVED_TEXT);
        return;
      }
      if (!hit || hit.columnKey === undefined || hit.columnKey === 'history') return;
      const runner = deps.readRunner();
      if (!runner || !deps.readMarket()) return;
      const marketGlobal = section(deps.settings(), 'marketGlobal');
      const recentreOnClick = marketGlobal.centerLadderOnColumnClick !== false;
      const current = marketState(deps.readMarket(), runner);
      const onSuspended = marketGlobal.placeBetOnMarketSuspended === true;

      if (hit.columnKey === 'pnl') {
        if (current === 'suspended' && !onSuspended) return;
        deps.closeAtPrice?.(hit.price);
        return;
      }
      const pillColumn = deps.pillColumn();
      if (hit.columnKey === pillColumn) {
        if (cancelGroupAt(pressPrice ?? hit.price)) return;
        if (pillColumn === 'center' && recentreOnClick) deps.recentre();
        return;
      }
      if (hit.columnKey === 'center') {
        if (recentreOnClick) deps.recentre();
        return;
      }
      const side = sideOfColumn(hit.columnKey, marketGlobal.invertedColorsInLadder === true);
      if (!side) return;
      if (current === 'closed') return;
      if (current === 'suspended' && !(onSuspended && deps.isMainWindow)) return;
      if (placeAt(side, hit.price)) deps.repaintBurst();
    },
  };
}

export type LadderClicks = ReturnType<typeof createLadderClicks>;
