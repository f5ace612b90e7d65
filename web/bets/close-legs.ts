// Close orders: a position is closed by selling the tokens held, never by
// buying the other token (that locks up more money and leaves both held).
// These functions only build and check legs; the order service places them.

import { floorToDecimals, sharesForStake, tokenPriceOfDisplay, type RouteType } from '../money/units';
import type { DisplayPrice, Shares, TokenPrice, Usd } from '../money/units';
import { resolveOrderGridTick, snapToOrderGrid } from '../ladder/ticks';
import { bestBackPrice, bestLayPrice, type RunnerPrices } from './conversions';
import type { CommittedSells, SellRunner } from './committed-sells';
import { buildDisplayIntent, type DisplayIntent } from './display-intent';
import type { RunnerInventory } from './inventory';
import type { PositionOverlay } from './position-overlay';

const EPS = 1e-9;
const OVERLAY_MIN = 0.001;

export interface CloseRunner extends SellRunner, RunnerPrices {
  selectionId?: string;
  id?: string;
  tickSize?: number | string;
  backRoute?: { tokenId?: string; routeType?: string } | null;
  layRoute?: { tokenId?: string; routeType?: string } | null;
  runnerInventory?: RunnerInventory | null;
  _userPosition?: PositionOverlay | null;
}

export interface CloseLeg {
  tokenId: string;
  side: 'SELL';
  size: number;
  rawPrice: number;
  displaySide: 'back' | 'lay';
  _isCloseOrder: true;
  displayIntent: (DisplayIntent & { _isCloseOrder: true }) | null;
}

export interface CloseDeps {
  committed: Pick<CommittedSells, 'committedSells'>;
  balance: {
    clampToHeld(
      token: string,
      amount: Shares | null | undefined,
      nowMs?: number,
      ledgerShares?: Shares | null,
      options?: { trustRememberedFlat?: boolean },
    ): Shares;
    requestHeldRefresh(token: string, reason?: string): unknown;
  };
  /** The overlay shares a close may use (see market-inventories). */
  overlayShares?: (runner: CloseRunner, key: 'yesShares' | 'noShares') => number;
  now?: () => number;
}

export interface CloseArgs {
  marketId?: string;
  selectionId?: string;
  runnerData?: CloseRunner | null;
  marketRunners?: readonly CloseRunner[] | null;
  netReservation?: boolean;
  useRestAuthority?: boolean;
  ignoreSellOrderIds?: Iterable<string> | null;
}

const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const routeTypeOf = (route: { routeType?: string } | null | undefined): RouteType =>
  route?.routeType === 'no_token' ? 'no_token' : 'yes_token';
const sideKey = (side: 'back' | 'lay') => (side === 'back' ? 'yesShares' : 'noShares');
const routeOf = (r: CloseRunner, side: 'back' | 'lay') => (side === 'back' ? r.backRoute : r.layRoute);

/** The display price on the runner's order grid, or null when it cannot be a price. */
export function snapDisplayPrice(runner: CloseRunner, price: unknown): number | null {
  const p = typeof price === 'number' ? price : Number(price);
  if (!Number.isFinite(p) || !(p > 0 && p < 1)) return null;
  const snapped = snapToOrderGrid(p, resolveOrderGridTick(runner.tickSize));
  return snapped > 0 && snapped < 1 ? snapped : null;
}

export function createCloseLegs(deps: CloseDeps) {
  const now = deps.now ?? Date.now;

  function heldOf(runner: CloseRunner, side: 'back' | 'lay', useRestAuthority: boolean): number {
    const key = sideKey(side);
    const inv = n0(runner.runnerInventory?.[key]);
    if (!useRestAuthority || !deps.overlayShares) return inv;
    return Math.max(inv, n0(deps.overlayShares(runner, key)));
  }

  function committedOf(args: CloseArgs, token: string): number {
    return deps.committed.committedSells({
      runnerData: args.runnerData,
      marketRunners: args.marketRunners,
      sellTokenId: token,
      ignoreSellOrderIds: args.ignoreSellOrderIds,
    }).committed;
  }

  function buildClose(
    side: 'back' | 'lay',
    args: CloseArgs & { snappedDisplayPrice: number; sizeOverride?: number; minSellable?: number },
  ): CloseLeg | null {
    const runner = args.runnerData;
    const route = runner ? routeOf(runner, side) : null;
    const token = route?.tokenId;
    if (!runner || !token) return null;
    const held = heldOf(runner, side, args.useRestAuthority === true);
    if (!(held > 0)) return null;
    const ledgerShares = n0(runner.runnerInventory?.[sideKey(side)]) as Shares;
    const clamp = (v: number) =>
      deps.balance.clampToHeld(token, v as Shares, now(), ledgerShares, { trustRememberedFlat: false });
    const clamped = clamp(held);
    if (clamped < held - EPS && clamped <= 0.01) {
      deps.balance.requestHeldRefresh(token, 'contradiction');
      return null;
    }
    let size = n0(args.sizeOverride) ? Math.min(n0(args.sizeOverride), clamped) : clamped;
    if (!(size > 0)) return null;
    size = clamp(size);
    if (args.netReservation) {
      const free = Math.max(0, clamped - committedOf(args, token));
      if (free > 0 && free >= n0(args.minSellable)) size = Math.min(size, free);
    }
    size = floorToDecimals(size, 4);
    if (!(size > 0)) return null;
    const intent = buildDisplayIntent(args.marketId, runner, side, args.snappedDisplayPrice);
    return {
      tokenId: token,
      side: 'SELL',
      size,
      rawPrice: tokenPriceOfDisplay(args.snappedDisplayPrice as DisplayPrice, routeTypeOf(route)),
      displaySide: side,
      _isCloseOrder: true,
      displayIntent: intent ? { ...intent, _isCloseOrder: true } : null,
    };
  }

  /** A close price at the best price of a side, for flattening; null when none is sound. */
  function closePriceAtBest(runner: CloseRunner, side: 'back' | 'lay'): number | null {
    const p = side === 'back' ? bestBackPrice(runner) : bestLayPrice(runner);
    if (p === undefined || !(p > 0 && p < 1)) return null;
    const tick = resolveOrderGridTick(runner.tickSize);
    const route = routeOf(runner, side);
    let snapped: number = snapToOrderGrid(p, tick);
    if (routeTypeOf(route) === 'no_token' && tick > 0 && snapped < p - EPS)
      snapped = Math.round((snapped + tick) * 1e9) / 1e9;
    if (!(snapped > 0 && snapped < 1)) return null;
    const type = routeTypeOf(route);
    const asToken = (v: number) => tokenPriceOfDisplay(v as DisplayPrice, type);
    return asToken(snapped) <= asToken(p) + EPS ? snapped : null;
  }

  type PlanArgs = CloseArgs & {
    displayPrice?: number;
    minOrderSize?: number;
    forceFlatten?: boolean;
    proposeAtClick?: boolean;
    sellOneFullLeg?: boolean;
  };

  function planCloseLegs(args: PlanArgs): CloseLeg[] {
    const runner = args.runnerData;
    if (!runner) return [];
    const rest = args.useRestAuthority === true;
    const inv = runner.runnerInventory;
    const overlay = (k: 'yesShares' | 'noShares') =>
      rest && deps.overlayShares ? n0(deps.overlayShares(runner, k)) : 0;
    if (!inv?.canCashout && !(overlay('yesShares') > OVERLAY_MIN || overlay('noShares') > OVERLAY_MIN)) return [];
    const price = snapDisplayPrice(runner, args.displayPrice);
    if (price === null) return [];
    const min = n0(args.minOrderSize);
    const keep = (leg: CloseLeg | null): leg is CloseLeg => !!leg && (min <= 0 || leg.size >= min);
    const close = (side: 'back' | 'lay', at: number | null, sizeOverride?: number) =>
      at === null ? null : buildClose(side, { ...args, snappedDisplayPrice: at, sizeOverride, minSellable: min });
    const yes = heldOf(runner, 'back', rest);
    const no = heldOf(runner, 'lay', rest);

    const netClose = (): CloseLeg[] => {
      const net = yes - no;
      if (Math.abs(net) <= EPS) return [];
      const side = net > 0 ? 'back' : 'lay';
      const token = routeOf(runner, side)?.tokenId ?? '';
      let size = Math.abs(net);
      if (args.netReservation && token) size = Math.min(size, size - committedOf(args, token));
      if (!(size > 0)) return [];
      const leg = close(side, price, size);
      return keep(leg) ? [leg] : [];
    };

    const hedged = yes > OVERLAY_MIN && no > OVERLAY_MIN;
    if (inv?._binaryIndependent && !(args.proposeAtClick && hedged)) {
      const leg = close('back', price);
      return keep(leg) ? [leg] : [];
    }
    if (hedged) {
      if (args.sellOneFullLeg) {
        const free = (side: 'back' | 'lay', held: number) =>
          held - (args.netReservation ? committedOf(args, routeOf(runner, side)?.tokenId ?? '') : 0);
        const order: ('back' | 'lay')[] = free('back', yes) >= free('lay', no) ? ['back', 'lay'] : ['lay', 'back'];
        for (const side of order) {
          const leg = close(side, closePriceAtBest(runner, side));
          if (keep(leg)) return [leg];
        }
        return [];
      }
      if (args.proposeAtClick) {
        const legs = netClose();
        if (legs.length || !args.forceFlatten) return legs;
        const pair = Math.min(yes, no);
        const both = [
          close('back', closePriceAtBest(runner, 'back'), pair),
          close('lay', closePriceAtBest(runner, 'lay'), pair),
        ];
        return both.every(keep) ? (both as CloseLeg[]) : [];
      }
      if (args.forceFlatten) {
        const legs = [close('back', closePriceAtBest(runner, 'back')), close('lay', closePriceAtBest(runner, 'lay'))];
        const kept = legs.filter(keep);
        if (yes >= min && no >= min && kept.length < 2) return [];
        return kept;
      }
      return netClose();
    }
    const side = inv?.positionSide;
    if (side === 'back' || side === 'lay') {
      const leg = close(side, price);
      return keep(leg) ? [leg] : [];
    }
    const sides: ('back' | 'lay')[] = overlay('yesShares') >= overlay('noShares') ? ['back', 'lay'] : ['lay', 'back'];
    for (const s of sides) {
      if (!(overlay(sideKey(s)) > 0) && !(heldOf(runner, s, rest) > 0)) continue;
      const leg = close(s, price);
      if (keep(leg)) return [leg];
    }
    return [];
  }

  type PlacementReason = 'ok' | 'no-shares' | 'not-ridivedaza-runner' | 'bad-price' | 'no-legs' | 'par-pair-only';

  function planClosePlacement(args: PlanArgs): { placement: { legs: CloseLeg[] } | null; reason: PlacementReason } {
    const runner = args.runnerData;
    const rest = args.useRestAuthority === true;
    const overlay = (k: 'yesShares' | 'noShares') =>
      runner && rest && deps.overlayShares ? n0(deps.overlayShares(runner, k)) : 0;
    if (
      !runner ||
      (!runner.runnerInventory?.canCashout &&
        !(overlay('yesShares') > OVERLAY_MIN || overlay('noShares') > OVERLAY_MIN))
    )
      return { placement: null, reason: 'no-shares' };
    if (!runner.backRoute?.tokenId || !runner.layRoute?.tokenId)
      return { placement: null, reason: 'not-ridivedaza-runner' };
    if (snapDisplayPrice(runner, args.displayPrice) === null) return { placement: null, reason: 'bad-price' };
    const legs = planCloseLegs(args);
    if (legs.length) return { placement: { legs }, reason: 'ok' };
    const yes = heldOf(runner, 'back', rest);
    const no = heldOf(runner, 'lay', rest);
    const independent = runner.runnerInventory?._binaryIndependent === true && !args.proposeAtClick;
    if (!independent && Math.min(yes, no) > 0 && Math.abs(yes - no) < Math.max(n0(args.minOrderSize), EPS))
      return { placement: null, reason: 'par-pair-only' };
    return { placement: null, reason: 'no-legs' };
  }

  return {
    buildBackClose: (args: CloseArgs & { snappedDisplayPrice: number; sizeOverride?: number; minSellable?: number }) =>
      buildClose('back', args),
    buildLayClose: (args: CloseArgs & { snappedDisplayPrice: number; sizeOverride?: number; minSellable?: number }) =>
      buildClose('lay', args),
    closePriceAtBest,
    planCloseLegs,
    planClosePlacement,
  };
}

export type CloseLegs = ReturnType<typeof createCloseLegs>;

/** A BUY of the side's route token from the values shown to the user; null when something is missing. */
export function buyOrderFromDisplay({
  marketId,
  runnerData,
  displaySide,
  displayPrice,
  displayStakeValue,
  displayTypedValue,
}: {
  marketId?: string;
  selectionId?: string;
  runnerData?: CloseRunner | null;
  displaySide: 'back' | 'lay';
  displayPrice?: number;
  displayStakeValue?: number;
  displayTypedValue?: number;
}) {
  if (!runnerData) return null;
  const route = routeOf(runnerData, displaySide);
  const price = snapDisplayPrice(runnerData, displayPrice);
  if (!route?.tokenId || price === null) return null;
  const tokenPrice = tokenPriceOfDisplay(price as DisplayPrice, routeTypeOf(route));
  const size = sharesForStake(n0(displayStakeValue) as Usd, tokenPrice as TokenPrice);
  if (size === null) return null;
  return {
    tokenId: route.tokenId,
    side: 'BUY' as const,
    price: tokenPrice,
    size,
    orderValue: n0(displayStakeValue),
    displayIntent: buildDisplayIntent(marketId, runnerData, displaySide, price, displayStakeValue, displayTypedValue),
  };
}

/** The request the order service places for a close leg; null without token, side, price or size. */
export function closeOrderRequest(
  leg: Partial<CloseLeg> & { price?: number },
  marketId: string,
  selectionId: string,
  runner: CloseRunner | null | undefined,
  displayPrice?: number,
) {
  const price = n0(leg.rawPrice) || n0(leg.price);
  const size = n0(leg.size);
  if (!leg.tokenId || !leg.side || !price || !size) return null;
  const intent =
    leg.displayIntent ??
    (leg.displaySide ? buildDisplayIntent(marketId, runner ?? selectionId, leg.displaySide, displayPrice) : null);
  return {
    tokenId: leg.tokenId,
    side: leg.side.toUpperCase(),
    size,
    price,
    orderType: 'GTC' as const,
    selectionId,
    marketId,
    displayIntent: intent,
  };
}
