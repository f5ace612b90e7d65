// Which side the user was on: side codes, the user-side rules of a trade, the
// side of a maker order not in the registry, and the side of the registry.

import { fieldsOf, firstPresent, listOf, textOf, type Fields, type UserChannelDeps } from './deps';

export type SideCode = 'B' | 'L';
export type RawSide = 'BUY' | 'SELL';

export function sideCode(side: unknown): SideCode | undefined {
  const text = textOf(side).trim().toUpperCase();
  if (text === 'BUY' || text === 'B' || text === 'BACK') return 'B';
  if (text === 'SELL' || text === 'L' || text === 'LAY') return 'L';
  return undefined;
}

export const rawSideOf = (side: unknown): RawSide | undefined => {
  const code = sideCode(side);
  return code === 'B' ? 'BUY' : code === 'L' ? 'SELL' : undefined;
};

export const opposite = (side: string): RawSide | undefined =>
  side === 'BUY' ? 'SELL' : side === 'SELL' ? 'BUY' : undefined;

export const makerOrdersOf = (trade: Fields): Fields[] =>
  listOf(trade.maker_orders)
    .map(fieldsOf)
    .filter((maker): maker is Fields => maker !== null);

export const makerOrderId = (maker: Fields): string => textOf(firstPresent(maker.order_id, maker.id)).trim();

export interface UserSide {
  side: RawSide | undefined;
  label:
    | 'registry-taker'
    | 'registry-maker'
    | 'trader_side:maker'
    | 'cache-hit:maker'
    | 'trader_side:taker'
    | 'trade-side-fallback';
}

export function registrySide(
  deps: UserChannelDeps,
  orderId: string,
  call: <T>(what: string, run: () => T, fallback: T) => T,
): RawSide | undefined {
  if (orderId === '') return undefined;
  const entry = call('order registry', () => deps.lookupOrderRegistry(orderId), null);
  return entry ? rawSideOf(entry.side) : undefined;
}

/** The first rule that applies wins; the label names it for the trace. */
export function resolveUserSide(
  deps: UserChannelDeps,
  trade: Fields,
  call: <T>(what: string, run: () => T, fallback: T) => T,
): UserSide {
  const tradeSide = textOf(trade.side).trim().toUpperCase();
  const traderSide = textOf(firstPresent(trade.trader_side, trade.maker_taker)).trim().toUpperCase();
  const makers = makerOrdersOf(trade);

  const taker = registrySide(deps, textOf(trade.taker_order_id).trim(), call);
  if (taker) return { side: taker, label: 'registry-taker' };
  for (const maker of makers) {
    const side = registrySide(deps, textOf(firstPresent(maker.order_id, maker.id, maker.orderId)).trim(), call);
    if (side) return { side, label: 'registry-maker' };
  }
  if (traderSide === 'MAKER') return { side: opposite(tradeSide), label: 'trader_side:maker' };
  const cached = makers.some((maker) => {
    const id = makerOrderId(maker);
    return id !== '' && call('intent cache', () => deps.lookupDisplayIntent(id), null) !== null;
  });
  if (cached) return { side: opposite(tradeSide), label: 'cache-hit:maker' };
  if (traderSide === 'TAKER') return { side: rawSideOf(tradeSide), label: 'trader_side:taker' };
  return { side: rawSideOf(tradeSide), label: 'trade-side-fallback' };
}

/** A maker on the trade's token sold into a buy (and the reverse); one on the other token did as the taker. */
export function makerSide(trade: Fields, maker: Fields): RawSide | undefined {
  const tradeSide = textOf(trade.side).trim().toUpperCase();
  const tradeToken = textOf(trade.asset_id).trim();
  const makerToken = textOf(maker.asset_id).trim();
  if ((tradeSide !== 'BUY' && tradeSide !== 'SELL') || tradeToken === '' || makerToken === '') return undefined;
  return makerToken === tradeToken ? opposite(tradeSide) : tradeSide;
}
