// The user's position on a runner as the runner reducer keeps it: own fills
// move it at once, position answers are taken, held or folded in by the
// own-fills overlay, a failed taker order's fills are taken back, and the
// position outlives a reload through the overlay store.

import {
  applyFillDelta,
  recallOverlay,
  reverseFailedTrade,
  takeHeldAnswer,
  takeRestAnswer,
  type FillDelta,
  type OverlayContext,
  type OverlayLedger,
  type OverlayPatch,
  type OverlayRecall,
  type OverlayRunner,
  type PositionOverlay,
} from '../../bets/position-overlay';
import { overlayStoreKey } from '../../bets/own-fills-overlay-store';
import type { PositionStep, RunnerRecord } from './makeRunnerReducer';
import { fieldsOf, listOf, textOf, type Fields } from './shared';

export interface PositionStepDeps {
  now: () => number;
  /** The signed-in wallet the market facade records; no wallet, nothing is stored or recalled. */
  walletAddress: () => string | null | undefined;
  /** The trade ledger's view of one market for the overlay. */
  ledgerOf?: (scope: { wallet: string; conditionId: string }) => OverlayLedger | null;
  /** The own-fills overlay store shared by the page's windows. */
  store?: (OverlayRecall & { save(key: string | null, position: PositionOverlay | null | undefined): void }) | null;
}

/** The change's own fills: the list first, then the single one when the list does not hold it. */
function deltasOf(change: Fields): FillDelta[] {
  const list = listOf(change._userPositionDeltas).filter((delta) => fieldsOf(delta) !== null) as FillDelta[];
  const single = fieldsOf(change._userPositionDelta) as FillDelta | null;
  if (single && !list.includes(single)) list.push(single);
  return list;
}

function failedTakers(change: Fields): string[] {
  return [change._matchedStatusPatch, ...listOf(change._matchedStatusPatches)]
    .map(fieldsOf)
    .filter((patch) => patch !== null && textOf(patch.lifecycleStatus).toLowerCase() === 'failed')
    .map((patch) => textOf(patch?.takerOrderId))
    .filter((id) => id !== '');
}

export function makePositionStep({ now, walletAddress, ledgerOf, store = null }: PositionStepDeps): PositionStep {
  return ({ record, previous, change, market }) => {
    // The position the runner had: a change's own fields laid over the record never count as one.
    const before = (previous?._userPosition as PositionOverlay | null | undefined) ?? null;
    const wasPending = previous?._ownFillsRecallPending === true;
    const routes = record as OverlayRunner;
    const conditionId = textOf(record.conditionId ?? market?.conditionId ?? market?.marketId);
    const wallet = textOf(walletAddress() ?? '');
    const ctx: OverlayContext = {
      now: now(),
      ledger: wallet !== '' && conditionId !== '' ? (ledgerOf?.({ wallet, conditionId }) ?? null) : null,
      store,
      storeKey: overlayStoreKey({
        wallet,
        conditionId,
        backToken: textOf(routes.backRoute?.tokenId),
        layToken: textOf(routes.layRoute?.tokenId),
      }),
    };
    let runner: OverlayRunner = {
      ...routes,
      _userPosition: before,
      _ownFillsRecallPending: wasPending,
    };
    const take = (patch: OverlayPatch | null) => {
      if (patch) runner = { ...runner, ...patch };
    };

    // The failed order's fills have already left this record's matched bets: the runner's own list still has them.
    const beforePatch = {
      ...runner,
      activeOrders: (previous?.activeOrders ?? record.activeOrders) as OverlayRunner['activeOrders'],
    };
    for (const taker of failedTakers(change)) {
      const undone = reverseFailedTrade({ ...beforePatch, _userPosition: runner._userPosition }, taker, ctx.now);
      take({ _userPosition: undone });
    }
    const answer = fieldsOf(change._userPosition) as PositionOverlay | null;
    if (answer) take(takeRestAnswer(runner, answer, ctx));
    else take(takeHeldAnswer(runner, ctx));
    const deltas = deltasOf(change);
    const waiting = !runner._userPosition || runner._ownFillsRecallPending === true;
    if (deltas.length > 0 || (runner._ownFillsRecallPending && ctx.ledger?.loaded)) {
      if (waiting) take(recallOverlay(runner, ctx));
      for (const delta of deltas) take({ _userPosition: applyFillDelta(runner, delta, ctx.now, ctx.ledger) });
    }

    const position = runner._userPosition ?? null;
    const pending = runner._ownFillsRecallPending === true;
    if (position === before && pending === wasPending && record._userPosition === before) return record;
    if (position !== before) store?.save(ctx.storeKey ?? null, position);
    const next: RunnerRecord = { ...record, _userPosition: position };
    if (pending) next._ownFillsRecallPending = true;
    else delete next._ownFillsRecallPending;
    return next;
  };
}
