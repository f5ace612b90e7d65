// Maps an order or a fill onto a runner, a display side and a display price.
// In a two-runner binary the same token is routed by both runners, so the
// intent of the click decides where it shows; without one the token routes do.

import { resolvePriceDisplayTick, snapToOrderGrid } from '../ladder/ticks';
import { clampTokenPrice, type DisplayPrice, type TokenPrice } from '../money/units';
import { displayPriceOfToken, num, type RouteType } from './conversions';
import type { DisplayIntent } from './display-intent';
import { normaliseOrderSide } from './order-registry';

export interface ProjectionRoute {
  tokenId?: string;
  routeType?: string;
}

export interface ProjectionRunner {
  selectionId?: string | number;
  id?: string | number;
  tickSize?: number;
  backRoute?: ProjectionRoute | null;
  layRoute?: ProjectionRoute | null;
}

export interface ProjectionMarket {
  marketId?: string;
  conditionId?: string;
  tickSize?: number;
  runners?: readonly ProjectionRunner[] | Readonly<Record<string, ProjectionRunner>>;
  runnerBySelectionId?: Readonly<Record<string, ProjectionRunner>>;
}

export interface DisplayProjection {
  displayMarketId: string | undefined;
  displayRunnerId: string;
  displaySide: 'BACK' | 'LAY';
  displayPrice: DisplayPrice;
  executedDisplayPrice?: DisplayPrice;
  route: ProjectionRoute | null;
  displayIntent: DisplayIntent;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const runnerId = (r: ProjectionRunner) => text(r.selectionId) || text(r.id);
const routeTypeOf = (route: ProjectionRoute | null | undefined): RouteType =>
  route?.routeType === 'no_token' ? 'no_token' : 'yes_token';

function runnersOf(market: ProjectionMarket): ProjectionRunner[] {
  const list = market.runners ?? market.runnerBySelectionId;
  if (!list) return [];
  return (Array.isArray(list) ? list : Object.values(list)).filter(
    (r): r is ProjectionRunner => typeof r === 'object' && r !== null,
  );
}

const routeHolding = (runner: ProjectionRunner, token: string) =>
  runner.backRoute?.tokenId === token ? runner.backRoute : runner.layRoute?.tokenId === token ? runner.layRoute : null;

export function projectOntoMarket(
  entry: Record<string, unknown> | null | undefined,
  market: ProjectionMarket | null | undefined,
): DisplayProjection | null {
  if (!entry || !market) return null;
  const token = text(entry._rawTokenId) || text(entry.tokenId) || text(entry.asset) || text(entry.asset_id);
  const side = normaliseOrderSide(entry.rawSide ?? entry.side);
  const givenPrice = entry.rawPrice ?? entry.price ?? entry.avgPriceMatched;
  // An order or fill carries its token's price (rawPrice, or price on the wire form).
  const tokenPrice =
    givenPrice === undefined || givenPrice === null || givenPrice === '' ? undefined : clampTokenPrice(num(givenPrice));
  const intent = (
    typeof entry._displayIntent === 'object' && entry._displayIntent !== null ? entry._displayIntent : null
  ) as DisplayIntent | null;
  const runners = runnersOf(market);

  let runner: ProjectionRunner | undefined;
  let displaySide: 'BACK' | 'LAY';
  let route: ProjectionRoute | null;
  let priceRouteType: RouteType;
  let price: DisplayPrice | undefined;
  let closeOrder: boolean;

  if (intent?.displayRunnerId && intent.displaySide) {
    runner = runners.find((r) => runnerId(r) === intent.displayRunnerId);
    if (!runner) return null;
    displaySide = intent.displaySide.toLowerCase() === 'lay' ? 'LAY' : 'BACK';
    route = (displaySide === 'LAY' ? runner.layRoute : runner.backRoute) ?? null;
    if (!route) return null;
    priceRouteType = routeTypeOf(token ? (routeHolding(runner, token) ?? route) : route);
    // The intent keeps the price of the ladder click, a display price.
    price =
      typeof intent.displayPrice === 'number' && Number.isFinite(intent.displayPrice)
        ? (intent.displayPrice as DisplayPrice)
        : undefined;
    if (price === undefined && tokenPrice !== undefined) price = displayPriceOfToken(tokenPrice, priceRouteType);
    closeOrder = Boolean(intent._isCloseOrder);
  } else {
    if (!token || !side) return null;
    runner = runners.find((r) => runnerId(r) === token) ?? runners.find((r) => routeHolding(r, token) !== null);
    if (!runner) return null;
    const back = runner.backRoute?.tokenId === token;
    const lay = !back && runner.layRoute?.tokenId === token;
    displaySide = side === 'BUY' ? (lay ? 'LAY' : 'BACK') : lay ? 'BACK' : 'LAY';
    route = routeHolding(runner, token);
    priceRouteType = routeTypeOf(route);
    if (tokenPrice !== undefined) price = displayPriceOfToken(tokenPrice, priceRouteType);
    closeOrder = side === 'SELL';
  }
  if (price === undefined || !(price > 0)) return null;

  const tick = resolvePriceDisplayTick({
    price,
    intentTick: intent?.displayTick,
    runnerTick: runner.tickSize,
    marketTick: market.tickSize,
  });
  const displayPrice = snapToOrderGrid(price, tick);
  const size = num(entry.size ?? entry.rawSize ?? entry.sizeMatched);
  // Dollars paid over shares filled: the price the fill was executed at.
  const paid = num(entry.usdcValue) > 0 ? num(entry.usdcValue) : num(entry.fillValue);
  const perShare = size > 0 && paid > 0 ? ((paid / size) as TokenPrice) : undefined;
  const executedToken = perShare ?? tokenPrice;

  const displayMarketId = intent?.displayMarketId || market.marketId || market.conditionId;
  const displayRunnerId = runnerId(runner);
  const projected: DisplayIntent = {
    displayMarketId,
    displayRunnerId,
    displaySide: displaySide.toLowerCase(),
    displayPrice,
  };
  if (intent?.displayStakeValue !== undefined) projected.displayStakeValue = intent.displayStakeValue;
  if (intent?.displayTypedValue !== undefined) projected.displayTypedValue = intent.displayTypedValue;
  if (closeOrder) projected._isCloseOrder = true;
  const result: DisplayProjection = {
    displayMarketId,
    displayRunnerId,
    displaySide,
    displayPrice,
    route,
    displayIntent: projected,
  };
  if (executedToken !== undefined) result.executedDisplayPrice = displayPriceOfToken(executedToken, priceRouteType);
  return result;
}
