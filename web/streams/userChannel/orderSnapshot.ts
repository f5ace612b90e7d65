// The injected user-channel message that carries a full picture of one
// market's own orders, fills and positions, built from REST reads.

import { fieldsOf, firstPresent, textOf, type Fields, type OrderSnapshotInput, type UserChannelDeps } from './deps';

export function createOrderSnapshotBuilder(deps: Pick<UserChannelDeps, 'buildOrderSnapshot'>) {
  return function buildOrderSnapshotMessage({
    market,
    openBets = [],
    matchedTrades = [],
    positions = [],
    fullImage = false,
    authoritativeReset = false,
    positionsOnly = false,
  }: OrderSnapshotInput): Fields | null {
    const record = fieldsOf(market);
    const marketId = textOf(firstPresent(record?.conditionId, record?.marketId, record?.id)).trim();
    if (!record || marketId === '') return null;
    const snapshot = deps.buildOrderSnapshot({
      market,
      openBets,
      matchedTrades,
      positions,
      fullImage,
      authoritativeReset,
      positionsOnly,
    });
    if (!snapshot) return null;
    return { _stream: 'ridivedaza', _channel: 'user', event_type: 'order_snapshot', market: marketId, snapshot };
  };
}
