// A click on the side opposite to a holding sells the held token instead of
// buying the other one (a smart-routed close), capped by what is free to sell;
// and the explanations the order service gives when a sell cannot be placed.

import {
  floorToDecimals,
  sharesForStake,
  tokenPriceOfDisplay,
  type DisplayPrice,
  type Shares,
  type TokenPrice,
  type Usd,
} from '../money/units';
import { crossesBook } from './conversions';
import { snapDisplayPrice, type CloseDeps, type CloseRunner } from './close-legs';
import { pickNewestCovering, type CommittedSells } from './committed-sells';
import { buildDisplayIntent } from './display-intent';
import { takerFee } from './fees';

const MIN_HELD = 0.001;
const EPS = 1e-6;

export interface SmartCloseArgs {
  marketId?: string;
  selectionId?: string;
  runnerData?: CloseRunner | null;
  marketRunners?: readonly CloseRunner[] | null;
  displaySide: 'back' | 'lay';
  displayPrice?: number;
  displayStakeValue?: number;
  rawStakeValue?: number;
  displayTypedValue?: number;
  minSellableShares?: number;
  ignoreSellOrderIds?: Iterable<string> | null;
}

export interface SmartRoutedClose {
  sellLeg: {
    tokenId: string;
    side: 'SELL';
    price: number;
    size: number;
    orderValue: number;
    displayIntent: Record<string, unknown> | null;
  };
  buyLeg: null;
  capped: null | {
    requestedShares: number;
    soldShares: number;
    remainderShares: number;
    remainderStake: number;
    heldAfter: number;
    reason: 'reserved' | 'exchange' | 'position';
    displayPrice: number;
    displaySide: 'back' | 'lay';
  };
}

export interface SmartCloseDeps extends Omit<CloseDeps, 'committed'> {
  committed: Pick<CommittedSells, 'committedSells' | 'reservingSellOrders'>;
}

const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const r6 = (v: number) => Math.round(v * 1e6) / 1e6;
const r2 = (v: number) => {
  const r = Math.round(v * 100) / 100;
  return Number.isFinite(r) && r !== 0 ? r : 0;
};
const floor4 = (v: number) => floorToDecimals(v, 4);
const routeType = (r: { routeType?: string } | null | undefined) =>
  r?.routeType === 'no_token' ? 'no_token' : 'yes_token';

export function createSmartClose(deps: SmartCloseDeps) {
  const now = deps.now ?? Date.now;

  /** The token a click on a side would sell, and how many of it are held, clamped and committed. */
  function sellSide(args: SmartCloseArgs) {
    const runner = args.runnerData;
    if (!runner?.backRoute?.tokenId || !runner.layRoute?.tokenId) return null;
    const sellRoute = args.displaySide === 'lay' ? runner.backRoute : runner.layRoute;
    const key = args.displaySide === 'lay' ? 'yesShares' : 'noShares';
    const inv = n0(runner.runnerInventory?.[key]);
    const held = deps.overlayShares ? Math.max(inv, n0(deps.overlayShares(runner, key))) : inv;
    const token = sellRoute.tokenId as string;
    const clamped = deps.balance.clampToHeld(token, held as Shares, now(), inv as Shares, {
      trustRememberedFlat: false,
    });
    const committed = deps.committed.committedSells({
      runnerData: runner,
      marketRunners: args.marketRunners,
      sellTokenId: token,
      ignoreSellOrderIds: args.ignoreSellOrderIds,
    }).committed;
    return { runner, sellRoute, token, held, clamped, committed, free: floor4(Math.max(0, clamped - committed)) };
  }

  function planSmartRoutedClose(args: SmartCloseArgs): SmartRoutedClose | null {
    const side = sellSide(args);
    if (!side || !(side.held > MIN_HELD)) return null;
    const price = snapDisplayPrice(side.runner, args.displayPrice);
    const stake = n0(args.rawStakeValue) || n0(args.displayStakeValue);
    if (price === null || !stake) return null;
    const min = args.minSellableShares ?? 5;
    if (side.free < Math.max(MIN_HELD, min)) return null;
    const tokenPrice = tokenPriceOfDisplay(price as DisplayPrice, routeType(side.sellRoute));
    const wanted = sharesForStake(stake as Usd, tokenPrice as TokenPrice) ?? 0;
    const sold = floor4(Math.min(wanted, side.free));
    if (!(sold > 0)) return null;
    let capped: SmartRoutedClose['capped'] = null;
    if (wanted - sold >= 0.001) {
      const remainder = floor4(wanted - sold);
      const heldAfter = floor4(Math.max(0, side.clamped - sold));
      capped = {
        requestedShares: floor4(wanted),
        soldShares: sold,
        remainderShares: remainder,
        remainderStake: r2(remainder * price),
        heldAfter,
        reason: heldAfter > EPS ? 'reserved' : side.clamped + EPS < side.held ? 'exchange' : 'position',
        displayPrice: price,
        displaySide: args.displaySide,
      };
    }
    const shownSide = args.displaySide === 'lay' ? 'back' : 'lay';
    const typed = n0(args.displayTypedValue) ? r6((n0(args.displayTypedValue) * sold) / wanted) : undefined;
    const intent = buildDisplayIntent(args.marketId, side.runner, shownSide, price, r6(sold * tokenPrice), typed);
    return {
      sellLeg: {
        tokenId: side.token,
        side: 'SELL',
        price: tokenPrice,
        size: sold,
        orderValue: r6(sold * tokenPrice),
        displayIntent: intent ? { ...intent, _isCloseOrder: true, _smartRouted: true } : null,
      },
      buyLeg: null,
      capped,
    };
  }

  /** Each runner's P&L after the close a click would place, or null when it would place none. */
  function whatIfSmartRoutedClose(
    args: SmartCloseArgs & {
      marketPnL?: Readonly<Record<string, unknown>> | null;
      hedgeCancelsResting?: boolean;
      minContracts?: number;
      takerFeeRate?: number;
      asTyped?: boolean;
    },
  ): Record<string, number> | null {
    let plan = planSmartRoutedClose(args);
    if (!plan || (plan.capped && args.asTyped)) return null;
    if (args.hedgeCancelsResting && plan.capped?.reason === 'reserved') {
      const token = plan.sellLeg.tokenId;
      const orders = deps.committed.reservingSellOrders({
        runnerData: args.runnerData,
        marketRunners: args.marketRunners,
        sellTokenId: token,
      });
      const cancel = pickNewestCovering(orders, plan.capped.remainderShares);
      const freed = cancel.reduce((s, o) => s + o.remaining, 0);
      const tail = freed - plan.capped.remainderShares;
      const requested = plan.capped.requestedShares;
      const grow = tail > 0 && tail < (args.minContracts ?? 5) && requested > 0 ? (requested + tail) / requested : 1;
      const stake = (n0(args.rawStakeValue) || n0(args.displayStakeValue)) * grow;
      const ignore = [...(args.ignoreSellOrderIds ?? []), ...cancel.map((o) => o.orderId)];
      const again = planSmartRoutedClose({
        ...args,
        rawStakeValue: stake,
        displayStakeValue: stake,
        ignoreSellOrderIds: ignore,
      });
      if (again) plan = again;
    }
    const k = plan.sellLeg.size;
    const m = plan.sellLeg.price;
    const runner = args.runnerData as CloseRunner;
    const clicked = String(args.selectionId ?? runner.selectionId ?? runner.id ?? '');
    const price = snapDisplayPrice(runner, args.displayPrice) ?? 0;
    const fee = crossesBook(args.displaySide, price, runner)
      ? takerFee(k as Shares, m as TokenPrice, args.takerFeeRate ?? 0)
      : 0;
    const out: Record<string, number> = {};
    for (const [id, value] of Object.entries(args.marketPnL ?? {})) {
      const base = typeof value === 'number' && Number.isFinite(value) ? value : 0;
      const mine = id === clicked;
      const change = args.displaySide === 'lay' ? (mine ? -k * (1 - m) : k * m) : mine ? k * m : -k * (1 - m);
      out[id] = r2(base + change - fee);
    }
    return out;
  }

  /** Resting SELLs that leave too few shares free for the click, or null when none block it. */
  function blockingSellsInfo(args: SmartCloseArgs) {
    const side = sellSide(args);
    const min = args.minSellableShares ?? 5;
    if (!side || side.held < Math.max(MIN_HELD, min)) return null;
    const price = snapDisplayPrice(side.runner, args.displayPrice);
    const tokenPrice = price === null ? 0 : tokenPriceOfDisplay(price as DisplayPrice, routeType(side.sellRoute));
    if (!((sharesForStake(n0(args.displayStakeValue) as Usd, tokenPrice as TokenPrice) ?? 0) > 0)) return null;
    if (!(side.committed > 0) || side.free >= min) return null;
    return {
      sellTokenId: side.token,
      heldShares: side.held,
      committedShares: side.committed,
      freeShares: side.free,
      exchangeShares: side.clamped,
      blockingOrders: deps.committed.reservingSellOrders({
        runnerData: args.runnerData,
        marketRunners: args.marketRunners,
        sellTokenId: side.token,
      }),
    };
  }

  /** Why a click cannot sell the held token: "dust", "committed" or "exchange"; null when it can. */
  function openOverHeldInfo(args: Omit<SmartCloseArgs, 'displayPrice'> & { nowMs?: number }) {
    const side = sellSide(args);
    const min = args.minSellableShares ?? 5;
    if (!side || !(side.held > MIN_HELD) || side.free >= Math.max(MIN_HELD, min)) return null;
    const reason: 'dust' | 'committed' | 'exchange' =
      side.held < min ? 'dust' : side.held - side.committed < min ? 'committed' : 'exchange';
    return {
      sellTokenId: side.token,
      displaySide: args.displaySide,
      heldShares: side.held,
      freeShares: side.free,
      committedShares: side.committed,
      exchangeShares: side.clamped,
      minSellableShares: min,
      reason,
    };
  }

  return { planSmartRoutedClose, whatIfSmartRoutedClose, blockingSellsInfo, openOverHeldInfo };
}

export type SmartClose = ReturnType<typeof createSmartClose>;
