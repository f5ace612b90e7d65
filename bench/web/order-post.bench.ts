// Time from `placeBet` (caches warm) to the signed order body handed to the
// wire: the request layer's checks, the signer and the client's level-2
// headers, with a transport that answers as the simulator's CLOB does and
// stops the clock when the POST /order body arrives. The network is left out
// on purpose: its time is the machine's, not the layer's. Goal: p99 ≤ 10 ms.
//
// Run: cd web && npx vitest bench --run --dir ../bench/web order-post
import { bench, describe, vi } from 'vitest';

vi.mock('../../web/shell/native', async () => (await import('../../web/session/signer/fake-backend')).fakeNative);

import { createClobAuthService } from '../../web/session/clob/auth-service';
import * as clientModule from '../../web/session/clob/client';
import { createClobHosts } from '../../web/session/clob/hosts';
import type { TransportResponse } from '../../web/session/frontdoor/rest-request';
import { answer, resetBackend, wireVectors } from '../../web/session/signer/fake-backend';
import { makeBetRequests } from '../../web/orders/bet-requests';
import { createExchangeBalanceCache } from '../../web/bets/exchange-balance-cache';
import { createRateLimitCooldown } from '../../web/orders/rate-limit-cooldown';
import { createOrderWindowState } from '../../web/orders/window-state';

const HOST = 'https://clob.bench.invalid';
const TOKEN = '71000000000001';
const CONTRACTS = {
  EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e1',
  NEG_RISK_EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e2',
  V2_EXCHANGE_ADDRESS: '',
  NEG_RISK_ADAPTER_ADDRESS: '',
};
const UNLIMITED = (2n ** 256n - 1n).toString();
const ROUNDS = 400;
const GOAL_P99_MS = 10;

let started = 0;
const took: number[] = [];

const json = (status: number, body: unknown): TransportResponse => {
  const text = JSON.stringify(body);
  return {
    status,
    ok: status < 300,
    headers: { 'content-type': 'application/json' },
    text: async () => text,
    arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer,
  };
};

// The simulator's answers to what a warm placement and its sign-in ask.
async function wire(url: string, init: { method?: string; body?: unknown }) {
  const path = new URL(url).pathname;
  if (path === '/order' && init.method === 'POST') {
    took.push(performance.now() - started);
    return json(200, {
      success: true,
      errorMsg: '',
      orderID: `0x${'ab'.repeat(32)}`,
      status: 'live',
      takingAmount: '0',
      makingAmount: '0',
      transactionsHashes: [],
    });
  }
  const answers: Record<string, unknown> = {
    '/time': Math.floor(Date.now() / 1000),
    '/auth/derive-api-key': { apiKey: 'bench-key', secret: 'YmVuY2gtc2VjcmV0LWJlbmNoLXNlY3JldA==', passphrase: 'bench' },
    '/tick-size': { minimum_tick_size: 0.01 },
    '/neg-risk': { neg_risk: false },
    '/fee-rate': { base_fee: 0 },
    '/balance-allowance': { balance: '1000000000000', allowances: { [CONTRACTS.EXCHANGE_ADDRESS]: UNLIMITED } },
  };
  return path in answers ? json(200, answers[path]) : json(404, { error: 'not found' });
}

async function setUp() {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  class WireClient extends clientModule.ClobClient {
    constructor(options: ConstructorParameters<typeof clientModule.ClobClient>[0]) {
      super({ ...options, transport: wire as never, settings: { ...options?.settings, ...CONTRACTS } });
    }
  }
  const auth = createClobAuthService({
    hosts: createClobHosts({ clob: HOST, gatewayBase: '', pinned: undefined, readConnectionMode: () => 'direct' }),
    builderCode: '',
    loadClientModule: async () => ({ ...clientModule, ClobClient: WireClient }),
    cancelLatches: { clearCancelLatches: () => {} },
    readBackoff: { clearStandDown: () => {} },
  });
  const signedIn = await auth.login({ privateKey: wireVectors.privateKey });
  const requests = makeBetRequests(
    {
      apiCreds: signedIn,
      walletAddress: signedIn.walletAddress,
      tradingAuth: { signerAddress: signedIn.walletAddress, signatureType: 0 },
      identityConfirmed: true,
    },
    {
      auth,
      contracts: CONTRACTS,
      state: createOrderWindowState(),
      cooldown: createRateLimitCooldown(),
      held: createExchangeBalanceCache(),
      builderCode: '',
    },
  )!;
  await requests.warmOrderPlacementCaches({ tokenIds: [TOKEN] });
  return requests;
}

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;

describe('placing an order, warm caches, to the signed body', async () => {
  const requests = await setUp();
  let price = 0.1;
  // Each order differs (the layer holds back a repeated one for a moment).
  const place = async () => {
    price = price >= 0.4 ? 0.1 : Math.round((price + 0.01) * 100) / 100;
    started = performance.now();
    await requests.placeBet({ tokenId: TOKEN, side: 'BUY', price, size: 10 + took.length / 100, tickSize: '0.01' });
  };

  bench('placeBet → POST /order body', place, {
    iterations: ROUNDS,
    // Called before the warm-up and before the timed run: only the run's orders count.
    setup: () => {
      took.length = 0;
    },
    teardown: () => {
      if (took.length === 0) return;
      const sorted = [...took].sort((a, b) => a - b);
      console.log(
        `order-post: p50 ${quantile(sorted, 0.5).toFixed(2)} ms, p99 ${quantile(sorted, 0.99).toFixed(2)} ms ` +
          `over ${sorted.length} orders (goal p99 ≤ ${GOAL_P99_MS} ms)`,
      );
    },
  });
});
