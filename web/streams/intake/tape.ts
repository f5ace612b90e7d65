// The raw lines offered to sweep protection before any other test, and the
// window-wide flag that says whether it is watching any token.

export type TapeSide = 'bids' | 'asks' | null;

export interface TapeListener {
  wants(line: string): boolean;
  onLevel(assetId: unknown, side: TapeSide, price: unknown, size: unknown, timestamp: unknown): void;
  onBook(assetId: unknown, bids: unknown, asks: unknown, timestamp: unknown): void;
  onTrade(assetId: unknown, price: unknown, size: unknown, timestamp: unknown): void;
}

let listener: TapeListener | null = null;
let watching = false;
const watchers: (() => void)[] = [];

export function setTapeListener(next?: TapeListener | null): void {
  listener = next ?? null;
}

export function setTapeWatching(flag: unknown): void {
  const next = flag === true;
  if (next === watching) return;
  watching = next;
  for (const callback of [...watchers]) {
    try {
      callback();
    } catch {
      /* one watcher's fault does not stop the others */
    }
  }
}

export const isTapeWatching = (): boolean => watching;

export function onTapeWatchingChange(callback: () => void): () => void {
  watchers.push(callback);
  return () => {
    const at = watchers.indexOf(callback);
    if (at >= 0) watchers.splice(at, 1);
  };
}

const sideOf = (value: unknown): TapeSide => {
  const side = typeof value === 'string' ? value.toUpperCase() : '';
  return side === 'BUY' ? 'bids' : side === 'SELL' ? 'asks' : null;
};

const listOf = (value: unknown): unknown[] | null => (Array.isArray(value) ? value : null);

function offerOne(tape: TapeListener, frame: unknown): void {
  if (typeof frame !== 'string' || frame.length < 32 || frame.includes('"_channel":"user"')) return;
  const kind = frame.includes('"event_type":"price_change"')
    ? 'level'
    : frame.includes('"event_type":"book"')
      ? 'book'
      : frame.includes('"event_type":"last_trade_price"')
        ? 'trade'
        : null;
  if (kind === null) return;
  try {
    if (!tape.wants(frame)) return;
    const message = JSON.parse(frame) as Record<string, unknown>;
    const at = message.timestamp;
    if (kind === 'level') {
      const changes = listOf(message.price_changes);
      if (changes) {
        for (const entry of changes as Record<string, unknown>[])
          tape.onLevel(entry?.asset_id, sideOf(entry?.side), entry?.price, entry?.size, at);
      } else {
        for (const entry of (listOf(message.changes) ?? []) as Record<string, unknown>[])
          tape.onLevel(message.asset_id, sideOf(entry?.side), entry?.price, entry?.size, at);
      }
    } else if (kind === 'book') {
      tape.onBook(message.asset_id, message.bids ?? message.buys ?? [], message.asks ?? message.sells ?? [], at);
    } else tape.onTrade(message.asset_id, message.price, message.size, at);
  } catch {
    /* a line that does not parse, or a listener that throws, is passed over */
  }
}

/** Every frame, raw, to the registered listener. */
export function offerToTape(frames: readonly string[]): void {
  const tape = listener;
  if (!tape) return;
  for (const frame of frames) offerOne(tape, frame);
}
