// What the simulator suites trade with: the simulator's contracts in the
// client module, a CLOB auth service on a run, and a bet service over the real
// request layer for a signed-in wallet (the fake back end signs with the wire
// vectors' test key).

import { vi } from 'vitest';

import { createExchangeBalanceCache } from '../../bets/exchange-balance-cache';
import { createClobAuthService } from '../../session/clob/auth-service';
import * as clientModule from '../../session/clob/client';
import { createClobHosts } from '../../session/clob/hosts';
import type { SimRun } from '../../shell/test-support/exchange-sim-setup';
import { makeBetRequests } from '../bet-requests';
import { makeBetService, type BetServiceDeps } from '../bet-service/bet-service';
import { createRateLimitCooldown } from '../rate-limit-cooldown';
import { createOrderWindowState } from '../window-state';

// The simulator's own contract addresses (its scenario defaults).
export const SIM_CONTRACTS = {
  EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e1',
  NEG_RISK_EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e2',
  V2_EXCHANGE_ADDRESS: '',
  NEG_RISK_ADAPTER_ADDRESS: '',
};

/** The client module with the simulator's contracts, as a sim build's settings would give them. */
const simClientModule = async () => {
  class SimClient extends clientModule.ClobClient {
    constructor(options: ConstructorParameters<typeof clientModule.ClobClient>[0]) {
      super({ ...options, settings: { ...options?.settings, ...SIM_CONTRACTS } });
    }
  }
  return { ...clientModule, ClobClient: SimClient };
};

/** The CLOB auth service on a simulator run, straight to its CLOB. */
export const simAuthService = (run: SimRun) =>
  createClobAuthService({
    hosts: createClobHosts({ clob: run.clob, gatewayBase: '', pinned: undefined, readConnectionMode: () => 'direct' }),
    builderCode: '',
    loadClientModule: simClientModule,
    cancelLatches: { clearCancelLatches: () => {} },
    readBackoff: { clearStandDown: () => {} },
  });

export type SimAuthService = ReturnType<typeof simAuthService>;
export type SimSignedIn = Awaited<ReturnType<SimAuthService['login']>>;

/** A bet service for the signed-in EOA wallet over the real request layer; the deps replace the page's ports. */
export function simBetService(auth: SimAuthService, signedIn: SimSignedIn, deps: BetServiceDeps) {
  const toast = { error: vi.fn(), info: vi.fn(), success: vi.fn() };
  const bet = makeBetService(
    {
      apiCreds: signedIn,
      walletAddress: signedIn.walletAddress,
      tradingAuth: { signerAddress: signedIn.walletAddress, signatureType: 0 },
      identityConfirmed: true,
      makeBetRequests: (input) =>
        makeBetRequests(input, {
          auth,
          contracts: SIM_CONTRACTS,
          state: createOrderWindowState(),
          cooldown: createRateLimitCooldown(),
          held: createExchangeBalanceCache(),
          builderCode: '',
        }),
      toast,
      settings: {},
    },
    deps,
  );
  return { bet, toast };
}
