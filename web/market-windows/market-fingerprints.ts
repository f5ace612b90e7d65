// Two short texts that change exactly when a market's prices or its orders
// and positions change; the market windows recompute balances only then.

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const part = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const runnersOf = (market: unknown): Fields[] =>
  listOf(fieldsOf(market)?.runners)
    .map(fieldsOf)
    .filter((r): r is Fields => r !== null);
const runnerId = (r: Fields) => part(r.selectionId ?? r.id);
const orderId = (o: Fields) => part(o.id ?? o.betId ?? o.orderId);

/** Per runner: id, best bids, last traded, best back and lay, highest lay and lowest back. */
export function pricesFingerprint(market: unknown): string {
  return runnersOf(market)
    .map((r) =>
      [
        runnerId(r),
        part(r.bestBackBid),
        part(r.bestLayBid),
        part(r.ltp),
        part(fieldsOf(r.best)?.back),
        part(fieldsOf(r.best)?.lay),
        part(fieldsOf(r.highest)?.lay),
        part(fieldsOf(r.lowest)?.back),
      ].join(':'),
    )
    .join('|');
}

/** Per runner: id, the inventory's holding and realised P&L, then its unmatched and matched orders. */
export function ordersFingerprint(market: unknown): string {
  return runnersOf(market)
    .map((r) => {
      const inv = fieldsOf(r.runnerInventory) ?? {};
      const orders = fieldsOf(r.activeOrders) ?? {};
      const unmatched = listOf(orders.unmatched)
        .map(fieldsOf)
        .filter((o): o is Fields => o !== null)
        .map((o) => [orderId(o), part(o.price), part(o.sizeRemaining ?? o.size)].join(','))
        .join(';');
      const matched = listOf(orders.matched)
        .map(fieldsOf)
        .filter((o): o is Fields => o !== null)
        .map((o) => [orderId(o), part(o.sizeMatched ?? o.size)].join(','))
        .join(';');
      return [
        runnerId(r),
        part(inv.yesShares ?? 0),
        part(inv.noShares ?? 0),
        part(inv.avgYesEntry ?? 0),
        part(inv.avgNoEntry ?? 0),
        part(inv.realizedPnL ?? inv.realizedPnl ?? 0),
        `U${unmatched}`,
        `M${matched}`,
      ].join(':');
    })
    .join('|');
}
