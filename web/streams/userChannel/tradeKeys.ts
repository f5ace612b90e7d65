// The keys a fill is known by: the trade key the ledger and the bets match
// on, the shadow key that survives a change of transaction hash, and the
// trade time in whole seconds.

import { firstPresent, present, textOf } from './deps';

export function tradeSeconds(value: number | undefined): number {
  if (value === undefined || !Number.isFinite(value) || value <= 0) return 0;
  return Math.floor(value > 1e12 ? value / 1000 : value);
}

// Fixed decimals, as the REST trades' ids have them: the ledger knows a fill read from both by one id.
const pricePart = (price: number | undefined) => (price === undefined ? '' : price.toFixed(3));
const sizePart = (size: number | undefined) => (size === undefined ? '' : size.toFixed(4));

export interface KeyInput {
  conditionId: string;
  token: string;
  price: number | undefined;
  size: number | undefined;
  userMakerOrderId: string;
  takerOrderId: string;
  transactionHash: string;
  /** `id`, else `trade_id`. */
  tradeId: string;
  /** The trade payload, for the fallbacks of a key without an order part. */
  trade: Record<string, unknown>;
  /** Trade time as read (seconds or ms). */
  time: number | undefined;
}

export function tradeKeys(input: KeyInput): { tradeKey: string; shadowKey: string } {
  const { conditionId, token, trade } = input;
  const price = pricePart(input.price);
  const size = sizePart(input.size);
  const orderPart = input.userMakerOrderId || input.takerOrderId;
  let tradeKey: string;
  if (orderPart !== '' && input.transactionHash !== '') {
    tradeKey = [conditionId, token, price, size, orderPart, input.transactionHash].join(':');
  } else if (orderPart !== '' && input.userMakerOrderId !== '' && input.tradeId !== '') {
    tradeKey = [conditionId, token, price, size, orderPart, input.tradeId].join(':');
  } else if (orderPart !== '') {
    tradeKey = [conditionId, token, price, size, orderPart].join(':');
  } else {
    const seconds = tradeSeconds(input.time);
    const fallback = textOf(firstPresent(trade.transactionHash, trade.id, trade.trade_id));
    if (seconds !== 0) tradeKey = `${[conditionId, token, seconds, price, size].join(':')}:`;
    else if (present(fallback)) tradeKey = fallback;
    else tradeKey = `${[conditionId, token, '', price, size].join(':')}:`;
  }
  const shadowKey = orderPart !== '' ? [conditionId, token, price, size, orderPart].join(':') : tradeKey;
  return { tradeKey, shadowKey };
}
