// How much stands ahead of an unmatched bet at its price: the amount that was
// there when it arrived, worn down by what trades there since. A back bet
// queues behind the `back` amount, a lay bet behind the `lay` amount.

import { isBackSide } from '../../bets/bet-record';
import type { LadderState } from './ladderState';
import { finite, fieldsOf, type Fields } from './shared';

export function queueAhead(
  oldState: LadderState | null | undefined,
  newState: LadderState,
  price: string,
  side: 'back' | 'lay',
  estimate: number | undefined,
): number {
  const after = newState[price];
  if (!oldState || Object.keys(oldState).length === 0) return after?.[side] ?? 0;
  const before = oldState[price];
  if (!before || !after) return estimate ?? after?.[side] ?? 0;
  const [was, now] = [before[side], after[side]];
  const traded = after.traded - before.traded;
  if (traded === 0) {
    if (now === was) return estimate ?? now;
    if (now < was) return estimate !== undefined && estimate < now ? estimate : now;
    return estimate ?? was;
  }
  if (traded > 0) return now < was ? now : Math.max(0, (estimate ?? was) - traded);
  return 0;
}

/** The bets with their new estimates; a bet whose estimate stays is the same object, and so is the list. */
export function withQueueEstimates(
  bets: readonly unknown[],
  oldState: LadderState | null | undefined,
  newState: LadderState,
): readonly unknown[] {
  let out: unknown[] | null = null;
  bets.forEach((value, index) => {
    const bet = fieldsOf(value);
    const price = finite(bet?.price);
    if (!bet || price === undefined) return;
    const side = isBackSide(bet.side) ? 'back' : 'lay';
    const previous = finite(bet._internalToMatch);
    const next = queueAhead(oldState, newState, String(price), side, previous);
    if (next === previous) return;
    out ??= [...bets];
    out[index] = { ...bet, _internalToMatch: next } as Fields;
  });
  return out ?? bets;
}
