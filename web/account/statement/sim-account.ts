// The simulator's seeded account, for the suites that read it: the demo
// board's proxy wallet (no other suite trades with it, so its activity holds
// still), its statement rows as the simulator's data API answers them, and the
// page's account service reading a run's data API.

import { createFundsKeeper } from '../funds/account-funds';
import { makeAccountService } from '../funds/account-service';

// The demo board's market of the proxy wallet's only holding.
export const PROXY_HOLDING = Object.freeze({
  condition: '0x6c476c8e1dc47b495955812e1b72666a3e00f3d7ba6ee481ea95f43fd9671e54',
  token: '71000000000007',
});

// The simulator's seeded insight traders hold every market; their wallets start so.
const SEEDED_TRADER_PREFIX = '0x5eed0000000000000000000000000000';

/** The proxy wallet, as the only holder of its holding besides the seeded traders. */
export async function proxyWallet(data: string): Promise<string> {
  const answer = (await (await fetch(`${data}/v2/holders?condition=${PROXY_HOLDING.condition}&limit=500`)).json()) as {
    data: { token_id: string; holders: { proxy_wallet: string }[] }[];
  };
  const holders = (answer.data.find((t) => t.token_id === PROXY_HOLDING.token)?.holders ?? []).filter(
    (h) => !h.proxy_wallet.startsWith(SEEDED_TRADER_PREFIX),
  );
  const only = holders.length === 1 ? holders[0]?.proxy_wallet : undefined;
  if (!only) throw new Error(`the proxy holding has ${holders.length} holders, expected one`);
  return only;
}

/** The wallet's rows, newest first, as the simulator's data API answers them. */
export async function simRows(data: string, wallet: string): Promise<Record<string, unknown>[]> {
  const answer = (await (await fetch(`${data}/v2/activity?user=${wallet}&limit=1000`)).json()) as {
    data: Record<string, unknown>[];
  };
  return answer.data;
}

/** The account service of the page with its data-API reads sent to the simulator. */
export function serviceOver(data: string, wallet: string) {
  return makeAccountService(
    {
      walletAddress: wallet,
      apiCreds: null,
      tradingAuth: { signerAddress: null, funderAddress: null, signatureType: 0 },
    },
    {
      restRequest: async (url) => {
        const answer = await fetch(`${data}${url.slice(url.indexOf('/v2/'))}`);
        return { status: answer.status, ok: answer.ok, data: await answer.json(), headers: {}, url };
      },
      onchain: { read: async () => null },
      clobClient: async () => ({ getBalanceAllowance: async () => ({}) }),
      isReadHeld: () => false,
      emit: () => {},
      lookupTakerTier: async () => null,
      keeper: createFundsKeeper(),
    },
  );
}
