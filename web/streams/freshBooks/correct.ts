// A REST book fetched after a pause is already behind the socket by the time
// it lands: what the socket delivered while the request was out is laid over
// it, and a socket book at least as new replaces it outright.

type Fields = Record<string, unknown>;

export interface SocketPriceChange {
  side: 'BUY' | 'SELL';
  price: unknown;
  size: unknown;
  hash: string | undefined;
  ms: number | undefined;
}

export interface SeenOnSocket {
  /** The newest socket book of the token during the refresh (Infinity for one without a time). */
  bookMs: number | undefined;
  changes: SocketPriceChange[];
}

const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

/**
 * A book or message time in ms. Numbers (and numeric texts, as the channel
 * writes them) below 10^12 are seconds; other texts are read as dates.
 */
export function timeMs(value: unknown): number | undefined {
  if (value === undefined || value === null || value === '') return undefined;
  const number = typeof value === 'number' ? value : typeof value === 'string' ? Number(value.trim()) : Number.NaN;
  if (Number.isFinite(number)) {
    if (number <= 0) return undefined;
    return number < 1e12 ? number * 1000 : number;
  }
  if (typeof value !== 'string') return undefined;
  const parsed = Date.parse(value);
  return Number.isFinite(parsed) ? parsed : undefined;
}

const hashText = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : typeof value === 'number' ? String(value) : undefined;

const levelKey = (price: unknown): string | undefined => {
  const n = typeof price === 'number' ? price : typeof price === 'string' && price.trim() !== '' ? Number(price) : NaN;
  return Number.isFinite(n) ? String(n) : undefined;
};

function levelMap(levels: unknown): Map<string, unknown> {
  const map = new Map<string, unknown>();
  for (const level of Array.isArray(levels) ? levels : []) {
    const key = levelKey(fieldsOf(level)?.price);
    if (key !== undefined) map.set(key, level);
  }
  return map;
}

const sizeOf = (value: unknown): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};

/** The REST book with the socket's traffic laid over it, or null when a socket book superseded it. */
export function correctBook(book: Fields, seen: SeenOnSocket | undefined): Fields | null {
  const bookTime = timeMs(book.timestamp);
  if (seen?.bookMs !== undefined && (bookTime === undefined || bookTime <= seen.bookMs)) return null;
  const changes = seen?.changes ?? [];
  if (changes.length === 0) return book;
  const hash = hashText(book.hash);
  let replay: SocketPriceChange[];
  const lastMatch = hash === undefined ? -1 : changes.map((c) => c.hash).lastIndexOf(hash);
  if (lastMatch >= 0) replay = changes.slice(lastMatch + 1);
  else if (bookTime === undefined) replay = changes;
  else replay = changes.filter((c) => c.ms === undefined || c.ms >= bookTime);
  if (replay.length === 0) return book;

  const bids = levelMap(book.bids ?? book.buys);
  const asks = levelMap(book.asks ?? book.sells);
  for (const change of replay) {
    const key = levelKey(change.price);
    if (key === undefined) continue;
    const side = change.side === 'BUY' ? bids : asks;
    if (sizeOf(change.size) > 0) side.set(key, { price: change.price, size: change.size });
    else side.delete(key);
  }
  const { hash: _hash, buys: _buys, sells: _sells, ...rest } = book;
  return { ...rest, bids: [...bids.values()], asks: [...asks.values()] };
}
