// Live refreshes folded into the events a feed shows: only what changed is
// copied, so unchanged events keep their identity and their cards do not
// render again.

import { slimMarket } from '../cache/slim';
import { fieldsOf, textOf } from '../../streams/catalogue/read';

type Fields = Record<string, unknown>;

const EVENT_FIELDS = ['live', 'ended', 'closed', 'score', 'period', 'elapsed', 'volume', 'volume24hr'] as const;
const MARKET_FIELDS = ['outcomePrices', 'active', 'closed', 'volume'] as const;

/** Identical, or lists of one length whose elements are equal as text. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((item, index) => textOf(item) === textOf(b[index]));
}

const byId = (list: readonly unknown[] | null | undefined): Map<string, Fields> => {
  const map = new Map<string, Fields>();
  for (const item of Array.isArray(list) ? list : []) {
    const fields = fieldsOf(item);
    const id = textOf(fields?.id);
    if (fields && id !== '') map.set(id, fields);
  }
  return map;
};

/** The events with their fresh copies and markets applied; the same list when nothing changed. */
export function mergeFreshEvents<T>(
  events: readonly T[],
  freshEvents: readonly unknown[] | null | undefined,
  freshMarkets: readonly unknown[] | null | undefined,
): readonly T[] {
  const fresh = byId(freshEvents);
  const markets = byId(freshMarkets);
  if (events.length === 0 || (fresh.size === 0 && markets.size === 0)) return events;
  let changed = false;
  const merged = events.map((event) => {
    const fields = fieldsOf(event);
    if (!fields) return event;
    let next: Fields | null = null;
    const copy = fresh.get(textOf(fields.id));
    if (copy)
      for (const key of EVENT_FIELDS)
        if (copy[key] !== undefined && !sameValue(copy[key], fields[key])) (next ??= { ...fields })[key] = copy[key];
    if (markets.size > 0 && Array.isArray(fields.markets)) {
      let marketsChanged = false;
      const list = fields.markets.map((market) => {
        const shown = fieldsOf(market);
        const update = shown ? markets.get(textOf(shown.id)) : undefined;
        if (!shown || !update || MARKET_FIELDS.every((key) => sameValue(update[key], shown[key]))) return market;
        marketsChanged = true;
        const slim = slimMarket(update) as Fields;
        const overlay: Fields = { ...shown };
        for (const [key, value] of Object.entries(slim)) if (value !== undefined) overlay[key] = value;
        return overlay;
      });
      if (marketsChanged) (next ??= { ...fields }).markets = list;
    }
    if (!next) return event;
    changed = true;
    return next as T;
  });
  return changed ? merged : events;
}
