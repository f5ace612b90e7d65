// Fixtures shared by the close, smart-close and cash-out tests: a runner's
// inventory and a close setup whose exchange balances are given per token.

import type { Shares } from '../money/units';
import { createCommittedSells } from './committed-sells';
import type { RunnerInventory } from './inventory';
import { createPendingSellRegistry } from './pending-sells';

export const fixtureInventory = (yes: number, no = 0, over: Partial<RunnerInventory> = {}): RunnerInventory =>
  ({
    yesShares: yes,
    noShares: no,
    avgYesEntry: 0.4,
    avgNoEntry: 0.4,
    realizedPnL: 0,
    feesPaid: 0,
    positionSide: yes > 0 && no > 0 ? null : yes > 0 ? 'back' : no > 0 ? 'lay' : null,
    isHedged: yes > 0 && no > 0,
    canCashout: yes > 0 || no > 0,
    _source: 'ledger',
    ...over,
  }) as RunnerInventory;

/** Close dependencies over a fresh pending-sell registry; `exchange` confirms balances of the tokens it names. */
export function fixtureCloseDeps(
  exchange: Record<string, number>,
  requestHeldRefresh: (token: string, reason?: string) => unknown,
) {
  return {
    committed: createCommittedSells({ pendingSells: createPendingSellRegistry() }),
    balance: {
      clampToHeld: (token: string, amount: Shares | null | undefined) =>
        (token in exchange ? Math.min(amount ?? 0, exchange[token] as number) : (amount ?? 0)) as Shares,
      requestHeldRefresh,
    },
  };
}
