// Cancelling orders as the user sees it: every target shows "cancelling" at
// once, then each is sorted by the exchange's answer into cancelled, already
// gone (a ghost), partly matched or refused, and its line is repaired to
// match. An answer that may have been lost is settled by asking the
// exchange about each order again, never assumed. No target is left showing
// "cancelling": each ends with a cancellation line or a restoring update.

import type { DisplayIntent } from '../../bets/display-intent';
import {
  syntheticOrderCancellation,
  syntheticOrderUpdate,
  type SyntheticOrderInput,
} from '../../bets/synthetic-orders';
import type { CancelRequests, CancelResult } from '../cancel-requests';
import { NOT_CANCELED_TEXT, reasonText } from '../cancel-requests';
import type { CancelMarks } from '../sell-refusals';
import { isAnswerPossiblyLost, orderVerdict, remainingOfOrder, type OrderVerdict } from '../status-codes';
import { failureMessage } from './error-report';
import { bagOf, firstNumber, firstText, idText as text } from '../record-fields';

export const STILL_OPEN_TEXT = "Couldn't cancel — order still open";
export const PARTLY_MATCHED_TEXT = 'Partly matched — the rest stays open';
export const ALREADY_RESOLVED_TEXT = 'Order already resolved — removed from list';
export const CANCEL_NOT_CONFIRMED_TEXT = 'Cancel not confirmed — check your orders';

/** What a re-query verdict tells the caller of a cancel whose answer did not come. */
export const VERDICT_TEXTS: Readonly<Record<Exclude<OrderVerdict, 'cancelled'>, string>> = Object.freeze({
  filled: 'order is filled',
  gone: 'order not found',
  live: 'order is still resting',
  unknown: 'cancel not confirmed',
});

const REMAINING_TOLERANCE = 0.000001;
const BEING_MATCHED = ['being match', 'being_match', 'already match', 'already_match'];
const NO_LONGER_EXISTS = [
  'not found',
  'not_found',
  'already canc',
  'already_canc',
  'not live',
  'not_live',
  'no longer',
  'does not exist',
  'invalid order',
  'order is filled',
];

export interface CancelTarget {
  orderId: string;
  marketId: string;
  tokenId: string;
  side: string;
  price: number | undefined;
  size: number;
  sizeMatched: number;
  createdAt: string;
  displayIntent: DisplayIntent | null;
}

export interface CancelInput {
  orderId?: unknown;
  bets?: readonly unknown[];
  marketId?: unknown;
}

export interface CancelFlowDeps {
  requests: Pick<CancelRequests, 'cancelBet' | 'cancelBetsBatch' | 'getOrder'> | undefined;
  marks: CancelMarks;
  watch: { clear(ids: Iterable<unknown>): void };
  emitLine(line: Record<string, unknown> | null): void;
  noteRoundTrip(): void;
  showError(text: string): void;
  showInfo(text: string): void;
  showSuccess(text: string): void;
  playCancelled(): void;
  /** The bet service's error path, which ends as at most one notice. */
  reportError(message: string, failure: unknown, context: { side?: string; tokenId?: string; marketId?: string }): void;
  now: () => number;
}

/**
 * The target of a bet record. Orders built from the exchange's REST lists
 * carry dollars in `size`/`sizeMatched` and shares in the `raw…` fields, so
 * shares and token prices are read from the `raw…` fields first.
 */
export function cancelTargetOf(bet: unknown, marketId?: unknown): CancelTarget | null {
  const bag = bagOf(bet);
  if (!bag) return null;
  const orderId = firstText(bag, ['orderId', 'betId', 'id']);
  if (!orderId) return null;
  const intent = bagOf(bag._displayIntent) as DisplayIntent | undefined;
  return {
    orderId,
    marketId: text(bag.marketId) || text(marketId),
    tokenId: firstText(bag, ['tokenId', '_rawTokenId', 'selectionId', 'asset_id']),
    side: firstText(bag, ['rawSide', 'side']),
    price: firstNumber(bag, ['rawPrice', 'price']),
    size: firstNumber(bag, ['rawSize', 'size']) ?? 0,
    sizeMatched: firstNumber(bag, ['rawSizeMatched', 'sizeMatched']) ?? 0,
    createdAt: firstText(bag, ['placedDate', '_placedDate']),
    displayIntent: intent ?? null,
  };
}

export function cancelTargets(input: CancelInput | null | undefined): CancelTarget[] {
  if (!input) return [];
  const single = text(input.orderId);
  if (single) return [cancelTargetOf({ orderId: single }, input.marketId) as CancelTarget];
  const seen = new Set<string>();
  const targets: CancelTarget[] = [];
  for (const bet of input.bets ?? []) {
    const target = cancelTargetOf(bet, input.marketId);
    if (!target || seen.has(target.orderId)) continue;
    seen.add(target.orderId);
    targets.push(target);
  }
  return targets;
}

export type CancelSort = 'settled' | 'ghost' | 'being-matched' | 'refused';

/** How a refused cancel's reason sorts the order. The being-matched words come first: a reason such
 * as "order is being matched, cannot cancel" also holds "match" and "cancel", and is no ghost. */
export function sortOfReason(reason: unknown): Exclude<CancelSort, 'settled'> {
  const lower = typeof reason === 'string' ? reason.toLowerCase() : '';
  if (BEING_MATCHED.some((words) => lower.includes(words))) return 'being-matched';
  if (NO_LONGER_EXISTS.some((words) => lower.includes(words))) return 'ghost';
  if (lower.includes('match') && lower.includes('cancel')) return 'ghost';
  return 'refused';
}

const lineInput = (target: CancelTarget): SyntheticOrderInput => ({
  orderId: target.orderId,
  marketId: target.marketId,
  tokenId: target.tokenId,
  side: target.side,
  ...(target.price !== undefined ? { price: target.price } : {}),
  size: target.size,
  sizeMatched: target.sizeMatched,
  displayIntent: target.displayIntent,
});

interface Outcome {
  target: CancelTarget;
  result: CancelResult;
  sort: 'settled' | 'ghost' | 'partly' | 'refused';
  remaining?: number;
  matched?: number;
}

export function createCancelFlow(deps: CancelFlowDeps) {
  const { marks, now } = deps;

  const restoreLine = (target: CancelTarget, remaining?: number, matched?: number) =>
    deps.emitLine(
      syntheticOrderUpdate(
        {
          ...lineInput(target),
          ...(matched !== undefined ? { sizeMatched: matched } : {}),
          sizeRemaining: remaining ?? Math.max(0, target.size - target.sizeMatched),
          lifecycleState: 'live',
          status: 'live',
        },
        now,
      ),
    );
  const cancellationLine = (target: CancelTarget) => deps.emitLine(syntheticOrderCancellation(lineInput(target), now));

  async function ask(targets: CancelTarget[]): Promise<CancelResult[]> {
    const requests = deps.requests!;
    if (targets.length === 1) return [await requests.cancelBet({ orderId: targets[0]!.orderId })];
    const answer = await requests.cancelBetsBatch({ orderIds: targets.map((t) => t.orderId) });
    const refused = answer.not_canceled;
    const cancelled = new Set(answer.canceled.map(text));
    return targets.map(({ orderId }) =>
      Object.hasOwn(refused, orderId)
        ? { success: false, orderId, reason: reasonText(refused[orderId]) }
        : cancelled.has(orderId)
          ? { success: true, orderId }
          : { success: false, orderId, reason: NOT_CANCELED_TEXT },
    );
  }

  /** The exchange's record of an order whose cancel was refused as being matched. */
  async function requery(target: CancelTarget): Promise<{ verdict: OrderVerdict; record?: unknown }> {
    try {
      const record = await deps.requests!.getOrder({ orderId: target.orderId });
      return { verdict: orderVerdict(record), record };
    } catch {
      return { verdict: 'unknown' };
    }
  }

  const sizesOf = (record: unknown) => {
    const bag = bagOf(record) ?? {};
    return {
      remaining: remainingOfOrder(record) as number | undefined,
      matched: firstNumber(bag, ['size_matched', 'sizeMatched']),
    };
  };

  async function sortTarget(target: CancelTarget, result: CancelResult): Promise<Outcome> {
    if (result.success) return { target, result, sort: 'settled' };
    const sort = sortOfReason(result.reason);
    if (sort !== 'being-matched') return { target, result, sort };
    const { verdict, record } = await requery(target);
    if (verdict === 'unknown') return { target, result, sort: 'refused' };
    const { remaining, matched } = sizesOf(record);
    if (verdict !== 'live' || remaining === undefined || remaining <= REMAINING_TOLERANCE)
      return { target, result, sort: 'ghost' };
    return { target, result, sort: 'partly', remaining, matched };
  }

  async function settleUnanswered(
    targets: CancelTarget[],
    markedCancelled: Set<string>,
    failure: unknown,
  ): Promise<CancelResult[] | undefined> {
    const open = targets.filter((t) => !markedCancelled.has(t.orderId));
    const lost = isAnswerPossiblyLost(failure);
    const judged: Array<{ target: CancelTarget; verdict: OrderVerdict; record?: unknown }> = await Promise.all(
      open.map(async (target) =>
        lost && deps.requests?.getOrder
          ? { target, ...(await requery(target)) }
          : { target, verdict: 'unknown' as const },
      ),
    );
    const gone = judged.filter(({ verdict }) => verdict === 'cancelled' || verdict === 'filled' || verdict === 'gone');
    if (gone.length) deps.watch.clear(gone.map(({ target }) => target.orderId));
    for (const { target, verdict, record } of judged) {
      if (verdict === 'cancelled' || verdict === 'filled' || verdict === 'gone') {
        if (verdict === 'cancelled') marks.markCancelled(target.orderId);
        cancellationLine(target);
      } else {
        marks.clearCancelPending(target.orderId);
        if (verdict === 'live') {
          const { remaining, matched } = sizesOf(record);
          restoreLine(target, remaining, matched);
        } else restoreLine(target);
      }
    }
    const message = failureMessage(failure);
    const shown =
      lost || bagOf(failure)?.isTimeout === true ? CANCEL_NOT_CONFIRMED_TEXT : message || CANCEL_NOT_CONFIRMED_TEXT;
    const first = targets[0];
    deps.reportError(shown, failure, { side: first?.side, tokenId: first?.tokenId, marketId: first?.marketId });
    if (!judged.some(({ verdict }) => verdict !== 'unknown')) return undefined;
    return judged.map(({ target, verdict }) =>
      verdict === 'cancelled'
        ? { success: true, orderId: target.orderId }
        : { success: false, orderId: target.orderId, reason: VERDICT_TEXTS[verdict] },
    );
  }

  async function cancelBet(input: CancelInput | null | undefined): Promise<CancelResult[] | undefined> {
    const targets = cancelTargets(input);
    if (targets.length === 0 || !deps.requests) return undefined;

    for (const target of targets)
      deps.emitLine(
        syntheticOrderUpdate(
          { ...lineInput(target), sizeRemaining: 0, lifecycleState: 'pending-cancel', status: 'live' },
          now,
        ),
      );
    const at = now();
    for (const target of targets) {
      marks.markCancelPending(target.orderId);
      if (target.tokenId) marks.markTokenCancelled(target.tokenId, at);
    }

    const markedCancelled = new Set<string>();
    try {
      const results = await ask(targets);
      deps.noteRoundTrip();
      const outcomes = await Promise.all(targets.map((target, i) => sortTarget(target, results[i]!)));

      const settled = outcomes.filter((o) => o.sort === 'settled' || o.sort === 'ghost');
      if (settled.length) deps.watch.clear(settled.map((o) => o.target.orderId));
      for (const o of settled) {
        if (o.sort === 'settled') {
          marks.markCancelled(o.target.orderId);
          markedCancelled.add(o.target.orderId);
        }
        cancellationLine(o.target);
      }
      for (const o of outcomes.filter((x) => x.sort === 'refused')) {
        marks.clearCancelPending(o.target.orderId);
        restoreLine(o.target);
      }
      for (const o of outcomes.filter((x) => x.sort === 'partly')) {
        marks.clearCancelPending(o.target.orderId);
        restoreLine(o.target, o.remaining, o.matched);
      }

      const has = (sort: Outcome['sort']) => outcomes.some((o) => o.sort === sort);
      if (has('refused')) deps.showError(STILL_OPEN_TEXT);
      else if (has('partly')) deps.showInfo(PARTLY_MATCHED_TEXT);
      else if (has('ghost') && !has('settled')) deps.showSuccess(ALREADY_RESOLVED_TEXT);
      else deps.playCancelled();
      return results;
    } catch (failure) {
      return settleUnanswered(targets, markedCancelled, failure);
    }
  }

  return { cancelBet };
}
