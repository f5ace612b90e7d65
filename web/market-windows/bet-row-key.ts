// The stable list key of a bet or fill row: the fill's trade id under its
// order, else the order id, else the fields that tell two rows apart.

type Fields = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const present = (v: unknown): boolean => v !== undefined && v !== null && text(v) !== '';
const firstOf = (record: Fields, keys: readonly string[]): string => {
  for (const key of keys) if (present(record[key])) return text(record[key]);
  return '';
};

const TRADE_ID_KEYS = ['takerOrderId', 'tradeId', '_tradeId'] as const;
const ORDER_ID_KEYS = ['orderId', 'betId', 'transactionHash', 'id', 'rfo', 'customerOrderRef'] as const;

export interface BetRowKeyOptions {
  prefix?: string;
  index?: number | null;
}

export function betRowKey(record: unknown, { prefix = 'order', index = null }: BetRowKeyOptions = {}): string {
  const r = typeof record === 'object' && record !== null ? (record as Fields) : {};
  const tradeId = firstOf(r, TRADE_ID_KEYS).trim();
  const orderId = firstOf(r, ORDER_ID_KEYS).trim();
  if (tradeId !== '') return orderId !== '' ? `${prefix}:${orderId}::${tradeId}` : `${prefix}:${tradeId}`;
  if (orderId !== '') return `${prefix}:${orderId}`;
  const fields = [
    text(r.selectionId),
    text(r.side),
    firstOf(r, ['avgPriceMatched', 'price']),
    firstOf(r, ['sizeMatched', 'sizeRemaining', 'size']),
    firstOf(r, ['_placedDate', 'placedDate']),
    text(r.runnerName),
  ].join(':');
  return index === null || index === undefined ? `${prefix}:${fields}` : `${prefix}:${fields}:${index}`;
}
