// The CLOB client against a run of the exchange simulator over TLS, with the
// page's own fetch: the demo board's first wallet (the wire vectors' test
// key) derives its key at level 1, then trades at level 2.

import { beforeAll, describe, expect, inject, it } from 'vitest';

import { ClobClient, isErrorAnswer } from './client';
import { vectorSigner } from './test-kit';
import type { ApiCreds } from './wire';

const sims = inject('sims');
const TOKEN = '71000000000001';
const OPTIONS = { tickSize: '0.01', negRisk: false };
// The simulator's own contract addresses (its scenario defaults).
const CONTRACTS = {
  EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e1',
  NEG_RISK_EXCHANGE_ADDRESS: '0x00000000000000000000000000000000000000e2',
};

type Bag = Record<string, unknown>;

function clientWith(creds?: ApiCreds): ClobClient {
  return new ClobClient({
    host: sims.onTime?.clob ?? '',
    chainId: 137,
    signer: vectorSigner().signer,
    ...(creds ? { creds } : {}),
    signatureType: 0,
    settings: CONTRACTS,
  });
}

describe.skipIf(sims.missing !== null)('CLOB client against the simulator', () => {
  let creds: ApiCreds;
  let client: ClobClient;
  const answers: unknown[] = [];
  const seen = async <T>(answer: Promise<T>): Promise<T> => {
    const value = await answer;
    answers.push(value);
    return value;
  };

  beforeAll(async () => {
    const derived = (await clientWith().deriveApiKey()) as Bag;
    expect(derived).toMatchObject({ apiKey: expect.any(String), secret: expect.any(String) });
    creds = { key: String(derived.apiKey), secret: String(derived.secret), passphrase: String(derived.passphrase) };
    client = clientWith(creds);
  });

  it('rests a GTC order, lists it among the open orders and cancels it', async () => {
    const posted = (await seen(
      client.createAndPostOrder({ tokenID: TOKEN, side: 'BUY', price: 0.1, size: 10 }, OPTIONS, 'GTC'),
    )) as Bag;
    expect(posted).toMatchObject({ success: true, status: 'live' });
    const id = String(posted.orderID);

    const open = await seen(client.getOpenOrders({ asset_id: TOKEN }));
    expect(isErrorAnswer(open)).toBe(false);
    expect((open as Bag[]).map((o) => o.id)).toContain(id);

    const cancelled = (await seen(client.cancelOrder({ orderID: id }))) as Bag;
    expect(cancelled.canceled).toEqual([id]);
    const after = (await seen(client.getOpenOrders({ asset_id: TOKEN }))) as Bag[];
    expect(after.map((o) => o.id)).not.toContain(id);
  });

  it('fills a crossing FOK and shows it in the trade history', async () => {
    const filled = (await seen(
      // $5 at 0.6 is 8.33 shares for 4.998 dollars: the price read back from
      // the signed amounts stays on the tick although the stake does not divide.
      client.createAndPostMarketOrder({ tokenID: TOKEN, side: 'BUY', price: 0.6, amount: 5 }, OPTIONS, 'FOK'),
    )) as Bag;
    expect(filled).toMatchObject({ success: true, status: 'matched', takingAmount: '8.33' });

    const page = await seen(client.getTradesPaginated({ asset_id: TOKEN }));
    expect(isErrorAnswer(page)).toBe(false);
    const trades = (page as { trades: Bag[] }).trades;
    expect(trades.some((t) => t.taker_order_id === filled.orderID)).toBe(true);
  });

  it('reads the balance at level 2, and a wrong passphrase gives the exchange refusal', async () => {
    const balance = (await seen(client.getBalanceAllowance({ asset_type: 'COLLATERAL' }))) as Bag;
    expect(Number(balance.balance)).toBeGreaterThan(0);

    const refused = await seen(
      clientWith({ ...creds, passphrase: 'not-the-passphrase' }).getBalanceAllowance({ asset_type: 'COLLATERAL' }),
    );
    expect(refused).toEqual({ error: 'Unauthorized/Invalid api key', status: 401 });
  });

  it('never puts the secret or the passphrase into an answer it gives back', () => {
    const text = JSON.stringify(answers);
    expect(answers.length).toBeGreaterThan(0);
    expect(text).not.toContain(creds.secret);
    expect(text).not.toContain(creds.passphrase);
  });
});
