// The user's bets carried by a runner change: open orders from the compact
// `uo` records, fills from `mb` and `ml` on the display side their token and
// raw side give, and the lifecycle patches a later trade status sends.

import { expandCompactMatched, expandCompactOrder, isMatchedBet, type BetRecord } from '../../bets/bet-record';
import type { ActiveOrders } from './makeRunnerReducer';
import { fieldsOf, finite, listOf, textOf, type Fields } from './shared';

function fillSide(entry: unknown, runner: Fields | null, fallback: 'BACK' | 'LAY'): 'BACK' | 'LAY' {
  const fields = fieldsOf(entry);
  const token = textOf(fields?.tokenId ?? fields?._rawTokenId);
  const raw = textOf(fields?.rawSide).toUpperCase();
  if (token === '' || (raw !== 'BUY' && raw !== 'SELL')) return fallback;
  const back = textOf(fieldsOf(runner?.backRoute)?.tokenId);
  const lay = textOf(fieldsOf(runner?.layRoute)?.tokenId);
  if ((token === back && raw === 'BUY') || (token === lay && raw === 'SELL')) return 'BACK';
  if ((token === back && raw === 'SELL') || (token === lay && raw === 'BUY')) return 'LAY';
  return fallback;
}

function fillOf(entry: unknown, side: 'BACK' | 'LAY', now: () => number): BetRecord | null {
  const price = Array.isArray(entry) ? entry[0] : fieldsOf(entry)?.price;
  const size = Array.isArray(entry) ? entry[1] : fieldsOf(entry)?.size;
  if (finite(price) === undefined || finite(size) === undefined) return null;
  const fields = fieldsOf(entry);
  // A fill's own placement date comes before its trade time.
  const placed = fields ? (fields.pd ?? fields.placedDate ?? fields._placedDate) : undefined;
  return expandCompactMatched(fields && placed !== undefined ? { ...fields, pd: placed } : entry, side, now);
}

/** The open orders, then the back-side fills, then the lay-side fills of a change. */
export function betsOfChange(change: Fields, runner: Fields | null, now: () => number): BetRecord[] {
  const orders = listOf(change.uo)
    .map(fieldsOf)
    .filter((order): order is Fields => order !== null)
    // An open order is never dropped here, whatever its numbers: a lost order is worse than an odd one.
    .map(expandCompactOrder);
  const fills = (list: unknown, fallback: 'BACK' | 'LAY') =>
    listOf(list)
      .map((entry) => fillOf(entry, fillSide(entry, runner, fallback), now))
      .filter((fill): fill is BetRecord => fill !== null);
  return [...orders, ...fills(change.mb, 'BACK'), ...fills(change.ml, 'LAY')];
}

/**
 * Every fill of a patched taker order takes the patch's lifecycle status;
 * a fill that is no longer matched (a failed one) leaves the matched list.
 */
export function applyStatusPatches(orders: ActiveOrders, change: Fields): ActiveOrders {
  const patches = [change._matchedStatusPatch, ...listOf(change._matchedStatusPatches)]
    .map(fieldsOf)
    .filter((patch): patch is Fields => patch !== null && textOf(patch.takerOrderId) !== '');
  if (patches.length === 0) return orders;
  let changed = false;
  const patch = (value: unknown): unknown => {
    const bet = fieldsOf(value) as BetRecord | null;
    if (!bet?._fullMatched) return value;
    let next = bet;
    for (const { takerOrderId, lifecycleStatus } of patches) {
      if (textOf(bet.takerOrderId) === textOf(takerOrderId) && next._lifecycleStatus !== lifecycleStatus)
        next = { ...next, _lifecycleStatus: textOf(lifecycleStatus) };
    }
    if (next !== bet) changed = true;
    return next;
  };
  const all = orders.all.map(patch);
  const matched = orders.matched.map(patch);
  if (!changed) return orders;
  return { ...orders, all, matched: matched.filter((bet) => isMatchedBet(bet as BetRecord)) };
}
