// Merging the user's bets of a change into a runner's active orders: a full
// snapshot replaces them (keeping what the stream told that the snapshot may
// not know yet), anything else updates them bet by bet. Then stored display
// intents, provisional fill twins and the split into matched and unmatched.

import { isMatchedBet, isOpenOrderMeaningful, mergeLifecycle, type BetRecord } from '../../bets/bet-record';
import { isCloseOrder, splitSuperseded } from '../../bets/bet-list';
import { carryOverSnapshot, fillFingerprint, filterOrphanFills, matchedFromFills } from '../../bets/fill-keys';
import type { DisplayIntent } from '../../bets/display-intent';
import type { ActiveOrders, BetStep } from './makeRunnerReducer';
import { NO_ORDERS } from './makeRunnerReducer';
import { betsOfChange } from './runnerBets';
import { fieldsOf, finite, textOf, type Fields } from './shared';

export interface BetMergeDeps {
  now: () => number;
  /** The display-intent store of the bets subsystem. */
  lookupDisplayIntent?: (ref: string) => DisplayIntent | null;
  /** True for an order the exchange confirmed cancelled. */
  isOrderConfirmedCancelled?: (orderId: string) => boolean;
  /** Taker orders the order library refused. */
  rejectedTakers?: () => ReadonlySet<string>;
}

const NOTHING: ReadonlySet<string> = new Set();
const isFill = (bet: BetRecord) => bet._fullMatched === true;
const betIdOf = (bet: BetRecord) => textOf(bet.betId) || textOf(bet.orderId) || textOf(bet.id);
const orderRefOf = (bet: BetRecord) => textOf(bet.orderId) || textOf(bet.betId) || textOf(bet.id);
const matchedKeyOf = (bet: BetRecord) =>
  textOf(bet.orderId) || textOf(bet.betId) || `${textOf(bet.side).toUpperCase()}:${textOf(bet.price)}`;
const sizeOf = (bet: BetRecord) => finite(bet.size ?? bet.original_size ?? bet.originalSize) ?? 0;
const amount = (value: unknown) => finite(value) ?? 0;
/** The runner an intent names: its display runner, else the runner it was placed on. */
const namedRunnerOf = (intent: DisplayIntent | undefined) => {
  const fields = intent as Fields | undefined;
  return textOf(fields?.displayRunnerId ?? fields?.runnerId);
};

/** Later entries take the place of earlier ones with the same key; entries without a key stay. */
function dedupeInPlace(list: readonly BetRecord[], keyOf: (bet: BetRecord) => string): BetRecord[] {
  const out: BetRecord[] = [];
  const at = new Map<string, number>();
  for (const bet of list) {
    const key = keyOf(bet);
    const index = key === '' ? undefined : at.get(key);
    if (index === undefined) {
      if (key !== '') at.set(key, out.length);
      out.push(bet);
    } else out[index] = bet;
  }
  return out;
}

function dedupeSnapshot(list: readonly BetRecord[]): BetRecord[] {
  if (list.length < 2) return [...list];
  const matchedOnly = (keyOf: (bet: BetRecord) => string) => (bet: BetRecord) => (isFill(bet) ? keyOf(bet) : '');
  let out = dedupeInPlace(list, matchedOnly(fillFingerprint));
  out = dedupeInPlace(
    out,
    matchedOnly((bet) => `matched:${matchedKeyOf(bet)}`),
  );
  const unmatchedKey = (bet: BetRecord) => {
    if (isFill(bet)) return '';
    const id = textOf(bet.betId) || textOf(bet.orderId);
    return id === '' ? '' : `unmatched:${id}`;
  };
  return dedupeInPlace(out, unmatchedKey);
}

export function makeBetMerge({
  now,
  lookupDisplayIntent = () => null,
  isOrderConfirmedCancelled = () => false,
  rejectedTakers = () => NOTHING,
}: BetMergeDeps) {
  function fullImage(old: ActiveOrders, bets: readonly BetRecord[]): BetRecord[] {
    const snapshot = { matched: bets.filter(isFill), unmatched: bets.filter((bet) => !isFill(bet)) };
    const carried = carryOverSnapshot(
      { matched: old.matched as BetRecord[], unmatched: old.unmatched as BetRecord[] },
      snapshot,
      { now: now(), isRecentlyCancelled: isOrderConfirmedCancelled },
    );
    const streamFills = carried.matched.slice(0, carried.matched.length - snapshot.matched.length);
    const recent = carried.unmatched.slice(0, carried.unmatched.length - snapshot.unmatched.length);
    const merged = dedupeSnapshot([...streamFills, ...recent, ...bets]);
    const restTradeIds = new Set(
      merged.filter((bet) => bet._source === 'clob-trades').map((bet) => textOf(bet.takerOrderId)),
    );
    restTradeIds.delete('');
    const { kept } = filterOrphanFills(merged, { restTradeIds, rejected: rejectedTakers(), now: now() });
    const previous = new Map<string, BetRecord>();
    for (const bet of old.all as BetRecord[]) if (!isFill(bet) && betIdOf(bet) !== '') previous.set(betIdOf(bet), bet);
    return kept.map((bet) => {
      const before = isFill(bet) ? undefined : previous.get(betIdOf(bet));
      return before && before._lifecycleState !== 'live' ? mergeLifecycle(before, bet) : bet;
    });
  }

  /** A fill's orders: gone once filled (or left with dust), else a placed order's numbers lowered. */
  function settleOrders(list: BetRecord[], fill: BetRecord): void {
    for (const id of [textOf(fill.takerOrderId), textOf(fill._userMakerOrderId)]) {
      if (id === '') continue;
      const index = list.findIndex((bet) => !isFill(bet) && betIdOf(bet) === id);
      if (index < 0) continue;
      const order = list[index] as BetRecord;
      const matched = matchedFromFills(id, list.filter(isFill));
      const size = sizeOf(order);
      const remaining = finite(order.sizeRemaining);
      if ((remaining !== undefined && remaining < 0.001) || matched >= size - 0.01) list.splice(index, 1);
      else if (order._source === 'synthetic-order') {
        const left = Math.max(0, size - matched);
        if (left < (remaining ?? size) - 1e-6) list[index] = { ...order, sizeMatched: matched, sizeRemaining: left };
      }
    }
  }

  function incremental(old: ActiveOrders, bets: readonly BetRecord[]): BetRecord[] {
    const list = [...(old.all as BetRecord[])];
    for (const bet of bets) {
      if (isFill(bet)) {
        const ref = orderRefOf(bet);
        let index =
          ref === ''
            ? -1
            : list.findIndex((e) => textOf(e.betId) === ref || textOf(e.orderId) === ref || textOf(e.id) === ref);
        if (index < 0) index = list.findIndex((e) => isFill(e) && matchedKeyOf(e) === matchedKeyOf(bet));
        const filled = amount(bet.sizeMatched);
        if (index >= 0) {
          if (filled === 0) list.splice(index, 1);
          else list[index] = bet;
        } else if (filled > 0) list.push(bet);
        settleOrders(list, bet);
        continue;
      }
      const ref = betIdOf(bet);
      const index = ref === '' ? -1 : list.findIndex((e) => !isFill(e) && betIdOf(e) === ref);
      if (index < 0) list.push(bet);
      else if (finite(bet.sizeRemaining) === 0) list.splice(index, 1);
      else {
        const before = list[index] as BetRecord;
        const next = mergeLifecycle(before, bet);
        list[index] =
          before._internalToMatch === undefined ? next : { ...next, _internalToMatch: before._internalToMatch };
      }
    }
    return list;
  }

  function withStoredIntent(bet: BetRecord): BetRecord {
    const own = bet._displayIntent;
    if (isCloseOrder(bet) && namedRunnerOf(own) !== '') return bet;
    const ref = textOf(bet.takerOrderId) || textOf(bet.orderId) || textOf(bet.betId);
    const stored = ref === '' ? null : lookupDisplayIntent(ref);
    if (!stored) return bet;
    const ownFields = (own ?? {}) as Fields;
    const same = Object.entries(stored).every(([key, value]) => key === 'displayPrice' || ownFields[key] === value);
    // The intent's price is put on the order grid below; a stored one already laid over counts as the same.
    return same && own ? bet : { ...bet, _displayIntent: { ...own, ...stored } };
  }

  const step: BetStep = ({ runner, change, gridPrice }) => {
    const old = (fieldsOf(runner.activeOrders) as ActiveOrders | null) ?? NO_ORDERS;
    const routed: Fields = change.backRoute || change.layRoute ? change : runner;
    const bets = betsOfChange(change, routed, now);
    const merged = change.fullImage ? fullImage(old, bets) : incremental(old, bets);
    const { kept } = splitSuperseded(merged.map(withStoredIntent));
    const runnerId = textOf(runner.selectionId ?? runner.id);
    const all = kept.map((bet) => {
      const intent = bet._displayIntent;
      const rawPrice = bet.rawPrice ?? bet.price ?? bet.avgPriceMatched;
      const shown = finite(intent?.displayPrice ?? bet._displayPrice ?? bet.price);
      const price = shown === undefined ? bet.price : (gridPrice(shown) ?? shown);
      const settled =
        bet.runnerName === runner.runnerName &&
        bet.selectionId === runnerId &&
        bet.price === price &&
        bet._displayPrice === price &&
        bet.rawPrice === rawPrice &&
        (!intent || intent.displayPrice === price);
      if (settled) return bet;
      const next: BetRecord = {
        ...bet,
        runnerName: runner.runnerName as string | undefined,
        selectionId: runnerId,
        price,
        _displayPrice: price,
        rawPrice,
      };
      if (intent) next._displayIntent = { ...intent, displayPrice: price as number };
      return next;
    });
    const matched = all.filter((bet) => isMatchedBet(bet) && textOf(bet.placedDate ?? bet._placedDate) !== '');
    const unmatched = all.filter((bet) => {
      if (isFill(bet) || !isOpenOrderMeaningful(bet)) return false;
      const named = namedRunnerOf(bet._displayIntent);
      if (named !== '' && named !== runnerId) return false;
      return !isOrderConfirmedCancelled(textOf(bet.orderId) || betIdOf(bet));
    });
    const sameList = (a: readonly unknown[], b: readonly unknown[]) =>
      a.length === b.length && a.every((bet, index) => bet === b[index]);
    if (sameList(all, old.all) && sameList(matched, old.matched) && sameList(unmatched, old.unmatched)) return old;
    return { all, matched, unmatched, pending: old.pending };
  };
  return step;
}
