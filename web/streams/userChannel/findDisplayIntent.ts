// Where on the display an order was placed: an object's own intent first,
// then the intent cache under its order id. A found display price is put on
// the order grid of the intent's tick (or the finer tail grid it lies on).

import type { DisplayIntent } from '../../bets/display-intent';
import { inferTailTick, isOnOrderGrid, resolveOrderGridTick } from '../../ladder/ticks';
import { fieldsOf, firstPresent, num, present, textOf, type Fields, type UserChannelDeps } from './deps';

export function intentGridTick(price: number, intentTick: unknown): number {
  const given = num(intentTick);
  const tick = resolveOrderGridTick(given !== undefined && given > 0 ? given : 0.01);
  if (isOnOrderGrid(price, tick)) return tick;
  const tail = inferTailTick(price);
  return tail !== undefined && tail < tick ? tail : tick;
}

export function snapIntent(deps: UserChannelDeps, intent: Fields): DisplayIntent {
  const price = num(intent.displayPrice);
  if (price === undefined) return intent as unknown as DisplayIntent;
  const snapped = deps.bucketOrderGridPrice(price, intentGridTick(price, intent.displayTick));
  return { ...intent, displayPrice: snapped ?? price } as unknown as DisplayIntent;
}

const ORDER_ID_KEYS = ['id', 'orderId', 'order_id', 'maker_order_id', 'makerOrderId'] as const;

export function createIntentFinder(deps: UserChannelDeps, call: <T>(what: string, run: () => T, fallback: T) => T) {
  const cached = (key: string): Fields | null =>
    key === '' ? null : fieldsOf(call('intent cache', () => deps.lookupDisplayIntent(key), null));

  /** The first hit over the objects, in the order given. */
  function findDisplayIntent(...objects: unknown[]): DisplayIntent | null {
    for (const value of objects) {
      const object = fieldsOf(value);
      if (!object) continue;
      const own = fieldsOf(object._displayIntent);
      if (own) return snapIntent(deps, own);
      const id = textOf(firstPresent(...ORDER_ID_KEYS.map((key) => object[key]))).trim();
      const hit = cached(id);
      if (hit) return snapIntent(deps, hit);
    }
    return null;
  }

  /** An intent from the cache under one key (an order id or a "pending:" key). */
  function cachedIntent(key: string): DisplayIntent | null {
    const hit = cached(key);
    return hit ? snapIntent(deps, hit) : null;
  }

  return { findDisplayIntent, cachedIntent };
}

export type IntentFinder = ReturnType<typeof createIntentFinder>;
