// The mapping's services for tests: the real cancel latches, trade ledger
// and projection, an in-memory intent cache and order registry, a fixed
// clock and recorders for the rest.

import { vi } from 'vitest';
import type { DisplayIntent } from '../../bets/display-intent';
import { createLedgerWriters } from '../../bets/ledger-writers';
import { projectOntoMarket } from '../../bets/projection';
import { createTradeLedger } from '../../bets/trade-ledger';
import { bucketOrderGridPrice } from '../../ladder/ticks';
import { createCancelLatches } from '../../session/frontdoor/cancel-latches';
import { textOf, type UserChannelDeps } from './deps';
import { USER_ADDRESS, USER_KEY } from './fixtures/user-channel';
import { createUserChannelMapping } from './index';

export const START = 1_765_886_400_000;

export function userWorld(overrides: Partial<UserChannelDeps> = {}) {
  let clock = START;
  const now = () => clock;
  const intents = new Map<string, DisplayIntent>();
  const registry = new Map<string, { side: string }>();
  const latches = createCancelLatches({ now });
  const ledger = createTradeLedger({ now, logger: { warn: vi.fn(), error: vi.fn(), log: vi.fn() } as never });
  const writers = createLedgerWriters({ ledger, now, getWindowWallet: () => USER_ADDRESS, recordOwnFill: vi.fn() });
  const deps: UserChannelDeps = {
    now,
    trace: vi.fn(),
    logError: vi.fn(),
    lookupDisplayIntent: (ref) => intents.get(textOf(ref)) ?? null,
    lookupOrderRegistry: (id) => registry.get(textOf(id)) ?? null,
    isOrderCancelled: (id) => latches.isOwnCancelled(id),
    markOrderCancelled: (id) => latches.noteCancelConfirmed(id),
    noteFailedTaker: vi.fn(),
    markLedgerTradeFailed: (input) => writers.markTradeFailed(input),
    markLedgerTradeMined: (input) => writers.markTradeMined(input),
    appendLedgerTrade: (input) => writers.appendStreamTrade(input),
    ledgerEntriesForToken: ({ conditionId, tokenId }) => {
      const scope = writers.scopeOf({ conditionId });
      return scope ? (ledger.getEntriesForToken({ ...scope, tokenId }) as never) : [];
    },
    noteChainFill: vi.fn(),
    feeRateFor: () => null,
    matchesOwner: (owner) => textOf(owner) === USER_KEY,
    matchesUserAddress: (address) => textOf(address).toLowerCase() === USER_ADDRESS,
    projectToDisplay: (entry, market) => projectOntoMarket(entry, market),
    bucketOrderGridPrice,
    buildOrderSnapshot: vi.fn(() => null),
    ...overrides,
  };
  const mapping = createUserChannelMapping(deps);
  return {
    deps,
    mapping,
    intents,
    registry,
    latches,
    ledger,
    writers,
    advance: (ms: number) => {
      clock += ms;
    },
    entries: (tokenId: string) => deps.ledgerEntriesForToken({ conditionId: 'tmatch', tokenId }),
  };
}
