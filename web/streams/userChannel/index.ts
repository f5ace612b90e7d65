// The user channel's mapping of own orders and trades, on injected services,
// and its registration with the market-channel mapper.

import { registerEventBranch } from '../marketChannel/mapEvent';
import type { TokenUpdate } from '../marketChannel/types';
import { guarded, type UserChannelDeps } from './deps';
import { createIntentFinder } from './findDisplayIntent';
import { createOrderMapper } from './mapOrderEvent';
import { createTradeMapper } from './mapTradeEvent';
import { createOrderSnapshotBuilder } from './orderSnapshot';
import { createTradeStatusMemory } from './tradeStatusMemory';

export type { UserChannelDeps, TraceRecord, OrderSnapshotInput } from './deps';
export { sideCode } from './userSide';
export { tradeKeys, tradeSeconds } from './tradeKeys';
export { TRADE_STATUS_MEMORY_MS } from './tradeStatusMemory';

export function createUserChannelMapping(deps: UserChannelDeps) {
  const logged = new Set<string>();
  const call = <T>(what: string, run: () => T, fallback: T): T => guarded(deps, what, run, fallback, logged);
  const intents = createIntentFinder(deps, call);
  const memory = createTradeStatusMemory(deps.now);
  const mapOrderEvent = createOrderMapper(deps, intents, call);
  const mapTradeEvent = createTradeMapper(deps, intents, memory, call);
  return Object.freeze({
    mapOrderEvent: (message: unknown, _market?: unknown): TokenUpdate[] => mapOrderEvent(message),
    mapTradeEvent,
    findDisplayIntent: intents.findDisplayIntent,
    buildOrderSnapshotMessage: createOrderSnapshotBuilder(deps),
  });
}

export type UserChannelMapping = ReturnType<typeof createUserChannelMapping>;

/** Hands the "order" and "trade" events of every stream line to this mapping. */
export function registerUserChannelBranches(mapping: UserChannelMapping): void {
  registerEventBranch('order', ({ raw, market }) => mapping.mapOrderEvent(raw, market));
  registerEventBranch('trade', ({ raw, market }) => mapping.mapTradeEvent(raw, market));
}
