// The bet service's balance incidents over a window's own stores: a refused
// sell that the trade ledger over-counts is corrected in that ledger, for the
// wallet the window trades as, unless the token was just cancelled.

import { describe, expect, it } from 'vitest';
import { createPageOrderStores, type PageIdentity } from '../../bets/page-order-stores';
import { cancelLatches } from '../../session/frontdoor/cancel-latches';
import { createBetServiceWindow } from './bet-service';

const T0 = 1_800_000_000_000;
const W = '0x' + 'ab'.repeat(20);
const C = '0x' + 'cd'.repeat(32);
const refusal = (balance: number, amount: number) =>
  new Error(`not enough balance: the balance is not enough -> balance: ${balance}, order amount: ${amount}`);

function windowWith(token: string) {
  const stores = createPageOrderStores({ indexedDB: undefined, now: () => T0 });
  const identity: PageIdentity = { wallet: W, matchesOwner: () => false, matchesUserAddress: () => false };
  stores.setIdentity(identity);
  stores.ledgerWriters.appendStreamTrade({
    conditionId: C,
    tradeId: 'buy-1',
    tokenId: token,
    rawSide: 'BUY',
    rawPrice: 0.4,
    size: 20,
    timestamp: T0 - 5 * 60_000,
    lifecycleStatus: 'mined',
  });
  const { incidents } = createBetServiceWindow(
    () => T0,
    () => stores,
  );
  incidents.recordLastOrderContext({
    side: 'SELL',
    tokenId: token,
    price: 0.45,
    size: 20,
    marketId: 'm-1',
    selectionId: 's-1',
    runnerData: { selectionId: 's-1', conditionId: C },
  });
  incidents.reconcileSell(incidents.makeIncident(refusal(12_000_000, 20_000_000)));
  return stores.ledgerWriters
    .tokenEntriesOfScope({ conditionId: C, tokenId: token })
    .filter((entry) => entry.tradeId.startsWith('reconcile-'));
}

describe("the bet service's balance incidents over the window's trade ledger", () => {
  it('writes one correcting SELL of the shares the exchange does not hold', () => {
    expect(windowWith('tok-a')).toEqual([expect.objectContaining({ side: 'SELL', size: 8, rawPrice: 0.4 })]);
  });

  it('writes nothing for a token the user just cancelled on', () => {
    cancelLatches.noteMarketCancel('tok-b');
    expect(windowWith('tok-b')).toEqual([]);
  });
});
