// A click on the P&L column closes the position at the clicked price. With
// several hedges planted it is the hedge flow's click; otherwise it is a
// cash-out at that price: the close planner says whether there is anything
// to sell, and each leg it plans goes through the bet service's own cash-out
// placement (the one the order desk's button uses), so the click has no
// close path of its own. The in-progress flag is always cleared.

import type { BetRecord } from '../../bets/bet-record';
import type { StoreRunner } from '../ladder-store';
import { marketState, placementMarket, type ClickDeps } from './ladder-clicks';

export const NO_HEDGE_PRICE_TEXT = 'No price to close this hedge — try again soon';
export const FULLY_HEDGED_TEXT = 'Fully hedged — nothing to cash out';
export const COULD_NOT_CASH_OUT_TEXT = "Couldn't cash out — try again";
export const underMinimumText = (minimum: number) => `Under ${minimum} shares — settles at resolution`;

const REASON_TEXTS: Record<string, string> = {
  'no-shares': 'Shares not confirmed yet — try again',
  'not-ridivedaza-runner': "This runner can't be cashed out",
  'bad-price': 'No price at that row — pick a live price',
  'no-legs': COULD_NOT_CASH_OUT_TEXT,
  'par-pair-only': FULLY_HEDGED_TEXT,
};

/** Below this a side counts as not held. */
const HELD_DUST = 0.001;
const DEFAULT_MIN_SHARES = 5;

export interface PlannedLeg {
  displaySide: 'back' | 'lay';
  size: number;
}

export interface ClosePlan {
  placement: { legs: readonly PlannedLeg[] } | null;
  reason: string;
}

/** The exchange balance read of a token: "confirmed", "unknown" or "none". */
export interface HeldRead {
  state: string;
  freshFlat?: boolean;
}

export interface PnlClickDeps extends Pick<
  ClickDeps,
  | 'marketId'
  | 'selectionId'
  | 'readMarket'
  | 'readRunner'
  | 'definitions'
  | 'settings'
  | 'betService'
  | 'orderTick'
  | 'repaintBurst'
  | 'notices'
> {
  planClosePlacement(args: Record<string, unknown>): ClosePlan | null | undefined;
  readHeldBalance(tokenId: string): HeldRead | null | undefined;
}

type Bag = Record<string, unknown>;
const section = (settings: Bag, name: string): Bag => (settings[name] as Bag | undefined) ?? {};
const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};
/** The market's minimum order in shares: the first source's positive `minOrderSize`, else 5. */
export const minOrderSizeOf = (...sources: Array<Bag | undefined>): number => {
  for (const source of sources) {
    const m = source?.minOrderSize;
    if (typeof m === 'number' && Number.isFinite(m) && m > 0) return m;
  }
  return DEFAULT_MIN_SHARES;
};

interface RoutedRunner extends StoreRunner {
  backRoute?: { tokenId?: string } | null;
  layRoute?: { tokenId?: string } | null;
  runnerInventory?: StoreRunner['runnerInventory'] & { positionSide?: unknown };
}

const restingOf = (runner: StoreRunner): BetRecord[] => [...(runner.activeOrders?.unmatched ?? [])];
const idOf = (order: BetRecord): string => order.orderId || order.betId || '';

export function createPnlClick(deps: PnlClickDeps) {
  const state = { inProgress: false };

  /** The notice for a click that planned nothing, or null when the runner is plainly flat. */
  function refusalText(runner: RoutedRunner, plan: ClosePlan | null | undefined, minimum: number, global: Bag) {
    const inv = runner.runnerInventory ?? {};
    const yes = num(inv.yesShares);
    const no = num(inv.noShares);
    const side = inv.positionSide;
    const nothingHeld = yes <= HELD_DUST && no <= HELD_DUST && side !== 'back' && side !== 'lay';
    if (nothingHeld) {
      const tokens = [runner.backRoute?.tokenId, runner.layRoute?.tokenId].filter((t): t is string => !!t);
      const flat = tokens.every((token) => {
        const read = deps.readHeldBalance(token);
        return !read || read.state === 'none' || (read.state === 'confirmed' && read.freshFlat === true);
      });
      if (flat) return null;
    }
    if (yes > HELD_DUST && no > HELD_DUST)
      return global.forceFlattenHedged !== false ? NO_HEDGE_PRICE_TEXT : FULLY_HEDGED_TEXT;
    if (Math.max(yes, no) > HELD_DUST && Math.max(yes, no) < minimum) return underMinimumText(minimum);
    return REASON_TEXTS[plan?.reason ?? ''] ?? COULD_NOT_CASH_OUT_TEXT;
  }

  async function cashOutAtPrice(price: number): Promise<void> {
    const market = deps.readMarket();
    const runner = deps.readRunner() as RoutedRunner | undefined;
    const service = deps.betService();
    if (!runner || !market || !service) return;
    const settings = deps.settings();
    const global = section(settings, 'global');
    const current = marketState(market, runner);
    if (current === 'closed') return;
    if (current === 'suspended' && section(settings, 'marketGlobal').placeBetOnMarketSuspended !== true) return;

    state.inProgress = true;
    try {
      const definitions = deps.definitions();
      const minimum = minOrderSizeOf(definitions, market as Bag);
      const cancelFirst = global.cancelUnmatchedOnTrade === true;
      const resting = cancelFirst ? restingOf(runner) : [];
      const plan = deps.planClosePlacement({
        marketId: deps.marketId,
        selectionId: deps.selectionId,
        runnerData: runner,
        displayPrice: price,
        minOrderSize: minimum,
        forceFlatten: global.forceFlattenHedged !== false,
        proposeAtClick: global.hedgeCashoutProposeOtherLeg !== false,
        netReservation: true,
        ignoreSellOrderIds: resting.map(idOf).filter(Boolean),
        marketRunners: (market as { runners?: unknown }).runners,
        useRestAuthority: true,
      });
      const legs = plan?.placement?.legs ?? [];
      if (legs.length === 0) {
        const text = refusalText(runner, plan, minimum, global);
        // Being hedged or under the minimum is a state, not a fault: those two are information.
        if (text === FULLY_HEDGED_TEXT || text === underMinimumText(minimum)) deps.notices.info(text);
        else if (text) deps.notices.error(text);
        return;
      }
      if (resting.length > 0 && typeof service.cancelBet === 'function') {
        try {
          await service.cancelBet({ bets: resting, marketId: deps.marketId });
        } catch {
          // The close still goes: the cancel only frees shares the user reserved.
        }
      }
      if (typeof service.placeBet !== 'function') throw new Error('no placement');
      const target = placementMarket(deps);
      // A leg closing a back holding sells its shares: that is a lay click at the price, its stake
      // worth the shares there (and the reverse for a lay holding), as the order desk's cash-out does.
      const requests = legs.map((leg) => {
        const side = leg.displaySide === 'back' ? 'lay' : 'back';
        const stake = side === 'lay' ? leg.size * price : leg.size * (1 - price);
        return {
          marketId: deps.marketId,
          selectionId: deps.selectionId,
          runnerData: runner,
          side,
          price,
          displayPrice: price,
          size: stake,
          displayStakeValue: stake,
          _cashout: true,
          autoCancelReservers: cancelFirst,
          ...(resting.length > 0 ? { holdFullSellSize: true } : {}),
        };
      });
      await Promise.allSettled(
        requests.map((request) => Promise.resolve().then(() => service.placeBet!(request, target))),
      );
    } catch {
      deps.notices.error(COULD_NOT_CASH_OUT_TEXT);
    } finally {
      state.inProgress = false;
    }
  }

  async function hedgeAtPrice(price: number): Promise<void> {
    const service = deps.betService();
    if (typeof service?.placeHedge !== 'function') return;
    state.inProgress = true;
    try {
      await service.placeHedge({
        displayPrice: price,
        readState: () => {
          const runner = deps.readRunner();
          const tick = deps.orderTick();
          return {
            runnerData: runner && !runner.tickSize && tick > 0 ? { ...runner, tickSize: tick } : runner,
            marketData: deps.readMarket(),
            marketDefinitions: deps.definitions(),
          };
        },
      });
    } catch {
      // The hedge flow reports its own failures.
    } finally {
      state.inProgress = false;
    }
  }

  return {
    state,
    /** The P&L column click at a row price; resolves once the placements settle. */
    click(price: number): Promise<void> | undefined {
      if (state.inProgress) return undefined;
      const done =
        section(deps.settings(), 'global').plantSeveralHedges === true ? hedgeAtPrice(price) : cashOutAtPrice(price);
      deps.repaintBurst();
      return done;
    },
  };
}

export type PnlClick = ReturnType<typeof createPnlClick>;
