// The worker's reducer stack: without web storage, ledger or wallet it still
// merges the user's fills into the runner and moves the runner's position.

import { describe, expect, it } from 'vitest';
import { binary } from '../marketChannel/fixtures';
import { createWorkerReducer } from './workerReducer';

describe("the worker's reducer", () => {
  it('merges an own fill into the runner and holds its shares in the position', () => {
    const { reducer } = createWorkerReducer();
    const market = reducer.create(binary).updated as Record<string, unknown>;
    const runner = (market.runners as { id: string; backRoute: { tokenId: string } }[])[0]!;
    const token = runner.backRoute.tokenId;
    const at = Date.now();
    const { updated } = reducer.update(market, {
      marketId: binary.marketId,
      orc: [
        {
          id: runner.id,
          mb: [{ price: 0.4, size: 10, tradeId: 'fill-1', takerOrderId: 'ord-1' }],
          _userPositionDelta: {
            tokenId: token,
            shares: 10,
            price: 0.4,
            rawSide: 'BUY',
            fillFee: 0,
            tradeId: 'fill-1',
            takerOrderId: 'ord-1',
            _at: at,
          },
        },
      ],
    });
    const after = (updated.runners as Record<string, unknown>[]).find((r) => r.id === runner.id)!;
    expect((after.activeOrders as { matched: unknown[] }).matched).toHaveLength(1);
    expect(after._userPosition).toMatchObject({ yesShares: 10, avgYesEntry: 0.4 });
  });
});
