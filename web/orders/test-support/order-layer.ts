// The real order request layer over the scripted CLOB double, with the
// window state, the cool-down and the held-share link of its own, for the
// placement suites.

import { vi } from 'vitest';
import { makeBetRequests, type BetRequestsDeps, type BetRequestsInput, type PlaceBetRequest } from '../bet-requests';
import { createRateLimitCooldown } from '../rate-limit-cooldown';
import { createOrderWindowState } from '../window-state';
import { fakeClob, type FakeClob } from './fake-clob';

export const TOKEN = '7001';
export const SIGNER = '0x' + '5a'.repeat(20);
export const FUNDER = '0x' + 'f0'.repeat(20);
export const BUILDER = '0x' + 'b1'.repeat(32);
export const CONTRACTS = {
  EXCHANGE_ADDRESS: '0x' + 'e1'.repeat(20),
  NEG_RISK_EXCHANGE_ADDRESS: '0x' + 'e2'.repeat(20),
  V2_EXCHANGE_ADDRESS: '0x' + 'e3'.repeat(20),
  NEG_RISK_ADAPTER_ADDRESS: '',
};
export const CREDS = { apiKey: 'k-1', secret: 's-1', passphrase: 'p-1' };

/** A client that knows the token's tick and neg-risk, holds plenty, and rests every order. */
export function restingClob(extra: Parameters<typeof fakeClob>[0] = {}): FakeClob {
  let n = 0;
  return fakeClob({
    getTickSize: '0.01',
    getNegRisk: false,
    getBalanceAllowance: { balance: '100000000', allowances: { [CONTRACTS.EXCHANGE_ADDRESS]: '999999999999' } },
    createAndPostOrder: () => ({
      success: true,
      orderID: `0xorder${++n}`,
      status: 'live',
      takingAmount: '',
      makingAmount: '',
    }),
    createAndPostMarketOrder: () => ({
      success: true,
      orderID: `0xmarket${++n}`,
      status: 'matched',
      takingAmount: '10',
      makingAmount: '5',
    }),
    ...extra,
  });
}

export function layer(fake: FakeClob, input: Partial<BetRequestsInput> = {}, deps: Partial<BetRequestsDeps> = {}) {
  const auth = { createAuthenticatedClobClient: vi.fn(async () => ({ client: fake.client, signerAddress: SIGNER })) };
  const heldReaders: unknown[][] = [];
  const cooldown = createRateLimitCooldown();
  const state = createOrderWindowState();
  const requests = makeBetRequests(
    {
      apiCreds: CREDS,
      walletAddress: FUNDER,
      tradingAuth: { signerAddress: SIGNER, signatureType: 1, funderAddress: FUNDER },
      ...input,
    },
    {
      auth,
      state,
      cooldown,
      contracts: CONTRACTS,
      isV2Token: () => false,
      v2OrdersOff: () => false,
      builderCode: BUILDER,
      held: {
        setHeldBalanceReader: (fn, wallet) => void heldReaders.push([fn, wallet]),
        recordHeldRead: () => {},
        hasRecentOwnFill: () => false,
      },
      ...deps,
    },
  );
  return { requests: requests!, auth, cooldown, state, heldReaders };
}

export const order = (overrides: Partial<PlaceBetRequest> = {}): PlaceBetRequest => ({
  tokenId: TOKEN,
  side: 'BUY',
  price: 0.5,
  size: 10,
  ...overrides,
});

export async function settle<T>(promise: Promise<T>) {
  const result = promise.then(
    (value) => ({ value }),
    (error: Error & Record<string, unknown>) => ({ error }),
  );
  await vi.advanceTimersByTimeAsync(20_000);
  return result;
}
