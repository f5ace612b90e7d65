// Stream text as lines, the cheap text tests that drop lines before any JSON
// is read, and the order-bearing mark that copies of a batch do not carry.

export const CRLF = '\r\n';

/** Joins the tail and the text and splits on CR LF; the last piece waits as the new tail. */
export function splitStreamLines(tail: string, text: string): { frames: string[]; tail: string } {
  const joined = (tail ?? '') + (text ?? '');
  if (joined === '') return { frames: [], tail: '' };
  const pieces = joined.split(CRLF);
  const rest = pieces.pop() ?? '';
  return { frames: pieces, tail: rest };
}

const ORDER_MARKS = ['order_snapshot', '"_channel":"user"', 'connectionClosed', 'errorCode'];
const TRADE_MARKS = ['"event_type":"last_trade_price"', '"event_type":"LAST_TRADE_PRICE"'];

export const isHeartbeat = (frame: string): boolean =>
  frame === 'PONG' ||
  frame === 'PING' ||
  frame.includes('"event_type":"heartbeat"') ||
  frame.includes('"ct":"HEARTBEAT"');

/** User-channel and order traffic: its batch is never dropped and is applied first. */
export const isOrderBearingText = (frame: string): boolean => ORDER_MARKS.some((mark) => frame.includes(mark));

/** Order or trade traffic, which hidden windows and the main window still take. */
export const isOrderOrTradeText = (frame: string): boolean =>
  isOrderBearingText(frame) || TRADE_MARKS.some((mark) => frame.includes(mark));

/** What passes while the map is empty. */
export const passesEmptyMap = (frame: string): boolean => isOrderBearingText(frame);

/** The text value of the first member of that name, read without parsing. */
export function memberText(frame: string, name: string): string | null {
  const marker = `"${name}":"`;
  const at = frame.indexOf(marker);
  if (at < 0) return null;
  const start = at + marker.length;
  const end = frame.indexOf('"', start);
  return end < 0 ? null : frame.slice(start, end);
}

const NOT_HELD_EXEMPT = ['_snapshot', 'orders_reset', '"_channel":"user"', 'connectionClosed', 'errorCode'];

/** True when the frame names a market or asset and none of the ids found is held. */
export function isAboutMarketsNotHeld(frame: string, known: ReadonlySet<string>): boolean {
  if (known.size === 0) return false;
  if (NOT_HELD_EXEMPT.some((mark) => frame.includes(mark))) return false;
  const market = memberText(frame, 'market') ?? memberText(frame, 'condition_id');
  const asset = memberText(frame, 'asset_id');
  if (market === null && asset === null) return false;
  return !(market !== null && known.has(market)) && !(asset !== null && known.has(asset));
}

/** A frame carrying a whole book. */
export const isFullBookText = (frame: string): boolean => frame.includes('"event_type":"book"');

/** Of the book frames of one asset, only the last of the payload stays. */
export function dropSupersededBooks(frames: readonly string[]): readonly string[] {
  const lastByAsset = new Map<string, number>();
  let repeated = false;
  frames.forEach((frame, index) => {
    if (!isFullBookText(frame)) return;
    const asset = memberText(frame, 'asset_id');
    if (asset === null) return;
    if (lastByAsset.has(asset)) repeated = true;
    lastByAsset.set(asset, index);
  });
  if (!repeated) return frames;
  return frames.filter((frame, index) => {
    if (!isFullBookText(frame)) return true;
    const asset = memberText(frame, 'asset_id');
    return asset === null || lastByAsset.get(asset) === index;
  });
}

// The mark is a property that is not enumerable: a copy (spread, structured clone) does not carry it.
const MARK = '__orderBearing';

/** Marks the batch or message; an object that cannot take the mark (a frozen one) stays unmarked. */
export function markOrderBearing<T>(value: T): T {
  if (typeof value !== 'object' || value === null) return value;
  try {
    Object.defineProperty(value, MARK, { value: true, enumerable: false, configurable: true });
  } catch {
    /* frozen or sealed: stays unmarked */
  }
  return value;
}

export const isOrderBearing = (value: unknown): boolean =>
  typeof value === 'object' && value !== null && (value as Record<string, unknown>)[MARK] === true;
