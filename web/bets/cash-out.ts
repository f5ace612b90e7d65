// Cash-out of a whole market: every runner's holding flattened by SELLs of the
// tokens held, once per market at a time.

import type { CloseLeg, CloseLegs, CloseRunner } from './close-legs';
import { closeOrderRequest } from './close-legs';

export const CASH_OUT_GUARD_MS = 30_000;
const DEFAULT_MIN_ORDER = 5;

export interface ExposureTrade {
  side?: string;
  size?: number;
  price?: number;
  closeOrder?: Record<string, unknown> | null;
}

export interface CashOutMarket {
  marketId?: string;
  id?: string;
  minOrderSize?: number;
  runners?: readonly CloseRunner[] | Readonly<Record<string, CloseRunner>>;
  [field: string]: unknown;
}

/** What a cash-out needs of the bet service: its placement, given the market's definitions. */
export interface CashOutBetService {
  placeBet(order: Record<string, unknown>, marketDefinitions: Record<string, unknown>): Promise<unknown>;
  cancelBet(bet: unknown): Promise<unknown>;
}

export interface CashOutArgs {
  trades?: Readonly<Record<string, { trade?: ExposureTrade | null } | null | undefined>> | null;
  currentMarket?: CashOutMarket | null;
  marketDefinitions?: { minOrderSize?: number; [field: string]: unknown } | null;
  settings?: { global?: { cancelUnmatchedOnTrade?: boolean; [k: string]: unknown }; [k: string]: unknown } | null;
  betService?: CashOutBetService | null;
  unMatchedBets?: readonly unknown[] | null;
}

export interface CashOutDeps {
  closeLegs: Pick<CloseLegs, 'planCloseLegs'>;
  /** The market trades on protocol V2. */
  isV2Market?: (market: CashOutMarket) => boolean;
  /** The build lets V2 orders through. */
  v2OrdersEnabled?: () => boolean;
  now?: () => number;
}

const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export function createCashOut(deps: CashOutDeps) {
  const now = deps.now ?? Date.now;
  const running = new Map<string, number>();

  /** The settled results of every placement, or null when nothing ran. */
  async function executeCashOut(args: CashOutArgs): Promise<PromiseSettledResult<unknown>[] | null> {
    const market = args.currentMarket;
    const marketId = text(market?.marketId) || text(market?.id);
    const service = args.betService;
    if (!market || !marketId || !service) return null;
    if (deps.isV2Market?.(market) && !deps.v2OrdersEnabled?.()) return null;
    const at = now();
    const started = running.get(marketId);
    if (started !== undefined && at - started < CASH_OUT_GUARD_MS) return null;
    running.set(marketId, at);
    try {
      const cancelFirst = args.settings?.global?.cancelUnmatchedOnTrade === true;
      if (cancelFirst && args.unMatchedBets?.length) {
        // One cancel of all of them: the bet service takes the bets with their market, one batch request.
        await Promise.resolve()
          .then(() => service.cancelBet({ bets: args.unMatchedBets, marketId }))
          .catch(() => undefined);
      }
      const minOrderSize = n0(args.marketDefinitions?.minOrderSize) || n0(market.minOrderSize) || DEFAULT_MIN_ORDER;
      const runners = Array.isArray(market.runners) ? market.runners : Object.values(market.runners ?? {});
      const legs: { leg: CloseLeg; runner: CloseRunner; selectionId: string; price?: number }[] = [];
      const fallbacks: Record<string, unknown>[] = [];
      for (const [selectionId, entry] of Object.entries(args.trades ?? {})) {
        const trade = entry?.trade;
        if (!trade) continue;
        const runner = runners.find((r) => text(r.selectionId) === selectionId || text(r.id) === selectionId);
        const fallback = { side: trade.side, size: trade.size, price: trade.price, selectionId, marketId };
        if (!runner) {
          fallbacks.push(trade.closeOrder ?? fallback);
          continue;
        }
        // Only a runner without routes is beyond the planner; a known runner it refused stays refused.
        if (!runner.backRoute?.tokenId || !runner.layRoute?.tokenId) {
          fallbacks.push(fallback);
          continue;
        }
        const planned = deps.closeLegs.planCloseLegs({
          marketId,
          selectionId,
          runnerData: runner,
          marketRunners: runners,
          displayPrice: trade.price,
          minOrderSize,
          forceFlatten: true,
          netReservation: true,
          useRestAuthority: true,
        });
        for (const leg of planned) legs.push({ leg, runner, selectionId, price: trade.price });
      }
      const merged = new Map<string, (typeof legs)[number]>();
      for (const item of legs) {
        const key = `${item.leg.tokenId}|${item.leg.side}`;
        const there = merged.get(key);
        if (!there || item.leg.size > there.leg.size) merged.set(key, item);
      }
      const definitions = { ...market, ...(args.marketDefinitions ?? {}) };
      const placements = [
        ...[...merged.values()].map(({ leg, runner, selectionId, price }) => {
          const request = closeOrderRequest(leg, marketId, selectionId, runner, price);
          return request ? { ...request, autoCancelReservers: cancelFirst } : null;
        }),
        ...fallbacks,
      ]
        .filter((o): o is Record<string, unknown> => o !== null)
        .map((order) => Promise.resolve().then(() => service.placeBet(order, definitions)));
      return await Promise.allSettled(placements);
    } finally {
      running.delete(marketId);
    }
  }

  return { executeCashOut };
}
