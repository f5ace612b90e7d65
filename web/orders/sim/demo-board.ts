// The demo board as the order suites use it against the exchange simulator:
// its first market and wallet, the client module with the simulator's
// contracts, the public book, and a bet service over the real request
// layer, client and signer.

import { vi } from 'vitest';
import type { SimRun } from '../../shell/test-support/exchange-sim-setup';
import { createClobAuthService } from '../../session/clob/auth-service';
import { createClobHosts } from '../../session/clob/hosts';
import * as clientModule from '../../session/clob/client';
import {
  deriveBeaconDepositWallet,
  deriveProxyWallet,
  deriveSafe,
  type WalletSettings,
} from '../../session/sign-in/wallets';
import { makeBetRequests, type BetRequestsDeps, type PlaceBetRequest } from '../bet-requests';
import { answer, resetBackend, wireVectors } from '../../session/signer/fake-backend';
import {
  createBetServiceWindow,
  makeBetService,
  type BetServiceDeps,
  type BetServiceInput,
} from '../bet-service/bet-service';
import { tradingPart } from '../trading-part';
import { createRateLimitCooldown } from '../rate-limit-cooldown';
import { createOrderWindowState } from '../window-state';
import { createExchangeBalanceCache } from '../../bets/exchange-balance-cache';
import { createIntake } from '../../streams/intake/intake';
import { NO_PAGE_PORTS } from '../../streams/intake/ports';
import type { MarketServicePort } from '../../streams/marketService';
import { pageMarketReducer } from '../../streams/pageMarketService';

export type Bag = Record<string, unknown>;

// The simulator's own contract addresses (its scenario defaults).
export const CONTRACTS = {
  EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e1',
  NEG_RISK_EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e2',
  V2_EXCHANGE_ADDRESS: '',
  NEG_RISK_ADAPTER_ADDRESS: '',
};
// The demo board's first market: "Will Harrowgate Rovers win?", mid 0.48.
export const YES = '71000000000001';
export const NO = '71000000000002';
export const MARKET = {
  marketId: '0x27cbc0a908076feb6a638381fa06ede33dd5b128a6ae5a4da329644413e99a39',
  conditionId: '0x27cbc0a908076feb6a638381fa06ede33dd5b128a6ae5a4da329644413e99a39',
  negRisk: false,
  runners: [
    {
      selectionId: YES,
      backRoute: { tokenId: YES, routeType: 'yes_token' },
      layRoute: { tokenId: NO, routeType: 'no_token' },
    },
  ],
};

/** The client module with the simulator's contracts, as a sim build's settings would give them. */
const simClientModule = async () => {
  class SimClient extends clientModule.ClobClient {
    constructor(options: ConstructorParameters<typeof clientModule.ClobClient>[0]) {
      super({ ...options, settings: { ...options?.settings, ...CONTRACTS } });
    }
  }
  return { ...clientModule, ClobClient: SimClient };
};

export async function book(run: SimRun, tokenId: string): Promise<{ bids: Bag[]; asks: Bag[] }> {
  const response = await fetch(`${run.clob}/book?token_id=${tokenId}`);
  return (await response.json()) as { bids: Bag[]; asks: Bag[] };
}

/** Shares resting at one price on one side of a book. */
export const sizeAt = (levels: Bag[], price: number) =>
  levels.filter((l) => Number(l.price) === price).reduce((s, l) => s + Number(l.size), 0);

export function simAuth(run: SimRun) {
  return createClobAuthService({
    hosts: createClobHosts({ clob: run.clob, gatewayBase: '', pinned: undefined, readConnectionMode: () => 'direct' }),
    builderCode: '',
    loadClientModule: simClientModule,
    cancelLatches: { clearCancelLatches: () => {} },
    readBackoff: { clearStandDown: () => {} },
  });
}

export type SimAuth = ReturnType<typeof simAuth>;
export type SignedIn = Awaited<ReturnType<SimAuth['login']>>;

/** Signs the test key in on a run, the fake back end's signer answering for it. */
export async function signInOnSim(run: SimRun): Promise<{ service: SimAuth; signedIn: SignedIn }> {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  const service = simAuth(run);
  return { service, signedIn: await service.login({ privateKey: wireVectors.privateKey }) };
}

/** A request layer's own window state, cool-down and held shares over the run's client and contracts. */
const layerDeps = (service: SimAuth): BetRequestsDeps => ({
  auth: service,
  contracts: CONTRACTS,
  state: createOrderWindowState(),
  cooldown: createRateLimitCooldown(),
  held: createExchangeBalanceCache(),
  builderCode: '',
});

/** An order of the home market's yes as the page hands it to the layer: BUY 10 at 0.30 on the 0.01 steps. */
export const homeOrder = (extra: Partial<PlaceBetRequest>): PlaceBetRequest => ({
  tokenId: YES,
  side: 'BUY',
  price: 0.3,
  size: 10,
  tickSize: '0.01',
  negRisk: false,
  ...extra,
});

/**
 * A bet service of the signed-in wallet over the real request layer with
 * exactly the given ports: ports left out are the page's own.
 */
export function simBetServiceWith(
  service: SimAuth,
  signedIn: SignedIn,
  deps: BetServiceDeps,
  settings: BetServiceInput['settings'] = {},
) {
  const toast = { error: vi.fn(), info: vi.fn(), success: vi.fn() };
  const bet = makeBetService(
    {
      apiCreds: signedIn,
      walletAddress: signedIn.walletAddress,
      tradingAuth: { signerAddress: signedIn.walletAddress, signatureType: 0 },
      identityConfirmed: true,
      makeBetRequests: (input) => makeBetRequests(input, layerDeps(service)),
      toast,
      settings,
    },
    deps,
  );
  const client = async () => (await bet.requests!.clientForTrading()).client as unknown as clientModule.ClobClient;
  return { bet, toast, client };
}

/** A bet service of the signed-in wallet on the simulator; its registry entries and notices recorded. */
export function simBetService(
  service: SimAuth,
  signedIn: SignedIn,
  deps: Partial<BetServiceDeps> = {},
  settings: BetServiceInput['settings'] = {},
) {
  const registered: Bag[] = [];
  const made = simBetServiceWith(
    service,
    signedIn,
    {
      window: createBetServiceWindow(),
      intents: { setDisplayIntent: () => {}, clearDisplayIntent: () => {} },
      registry: { registerOrder: (entry) => registered.push(entry) },
      watch: { watchPlacement: () => true, clear: () => {} },
      markOrderPrepStart: () => {},
      market: tradingPart.marketServicePort,
      ...deps,
    },
    settings,
  );
  return { ...made, registered };
}

// The simulator's wallet factories (its scenario defaults), so the suites
// find the funders of the test key as the simulator does.
const SIM_WALLET_SETTINGS: WalletSettings = {
  proxyFactory: '0x00000000000000000000000000000000000000f1',
  proxyInitCodeHash: '0xabababababababababababababababababababababababababababababababab',
  safeFactory: '0x00000000000000000000000000000000000000f1',
  safeInitCodeHash: '0xabababababababababababababababababababababababababababababababab',
  depositFactory: '0x00000000000000000000000000000000000000f3',
};
const SIM_DEPOSIT_BEACON = '0x7a18edfe055488a3128f01f563e5b479d92ffc3a';

/** The funder of `signer` for a signature type on the simulator: itself, its proxy, its Safe or its deposit wallet. */
export function simFunder(signer: string, signatureType: 0 | 1 | 2 | 3): string {
  const funders = {
    0: signer.toLowerCase(),
    1: deriveProxyWallet(signer, SIM_WALLET_SETTINGS),
    2: deriveSafe(signer, SIM_WALLET_SETTINGS),
    3: deriveBeaconDepositWallet(signer, SIM_DEPOSIT_BEACON, SIM_WALLET_SETTINGS),
  };
  return funders[signatureType]!;
}

/** The request layer of one funder of the signed-in key, over the real client and signer. */
export function simBetRequests(
  service: SimAuth,
  signedIn: SignedIn,
  signatureType: 0 | 1 | 2 | 3,
  deps: Partial<BetRequestsDeps> = {},
) {
  return makeBetRequests(
    {
      apiCreds: signedIn,
      walletAddress: signedIn.walletAddress,
      tradingAuth: {
        signerAddress: signedIn.walletAddress,
        signatureType,
        funderAddress: simFunder(signedIn.walletAddress, signatureType),
      },
      identityConfirmed: true,
    },
    { ...layerDeps(service), ...deps },
  )!;
}

/** A control-port call; answers the parsed body. */
export async function control(run: SimRun, method: string, path: string, body?: unknown): Promise<Bag> {
  const response = await fetch(`${run.control}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
  const text = await response.text();
  return text ? (JSON.parse(text) as Bag) : {};
}

/** The CLOB's request counts by path since the last reset, zero counts left out. */
export async function clobRequests(run: SimRun): Promise<Record<string, number>> {
  const counts = ((await control(run, 'GET', '/requests')).requests as Record<string, Record<string, number>>).clob;
  return Object.fromEntries(Object.entries(counts ?? {}).filter(([, n]) => n > 0));
}

export const resetRequests = (run: SimRun) => control(run, 'DELETE', '/requests');

/** Polls `read` until it gives something, failing after `ms`. */
export async function until<T>(read: () => T | null | undefined | false, what: string, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = read();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * A market window's intake over one market record made by the page's
 * reducer, on real timers, its changes applied through `service`.
 */
export function marketWindowIntake(
  service: Pick<MarketServicePort, 'updateMarkets'>,
  conditionId: string,
  tokens: readonly [string, string],
) {
  const record = pageMarketReducer().create({
    conditionId,
    clobTokenIds: [...tokens],
    outcomes: ['Yes', 'No'],
  }).updated as Bag;
  let map: Bag = { [conditionId]: record };
  const intake = createIntake({
    kind: 'marketView',
    getMap: () => map,
    setMap: (next) => {
      map = next as Bag;
    },
    currentMarketId: () => conditionId,
    isHidden: () => false,
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    updateMarkets: () => (current, changes) => service.updateMarkets(current, changes),
    pushActions: () => undefined,
    requestRender: () => undefined,
    ports: NO_PAGE_PORTS,
  });
  const runnerOf = (selectionId: string) =>
    ((map[conditionId] as Bag).runners as Bag[]).find((r) => r.selectionId === selectionId) as Bag;
  return { intake, map: () => map, runnerOf };
}
