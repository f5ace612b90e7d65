// The trader identity against a run of the exchange simulator's identity API.
// The fake bridge forwards `zentavrill_api_request` to the run's identity
// port and keeps the refresh cookie out of the page, as the back end does;
// the signer is W1's test key (the demo board's wallet without identity).

import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { fileURLToPath } from 'node:url';

import { privateKeyToAccount } from 'viem/accounts';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../signer/fake-backend')).fakeNative);

import { requireSimBinary } from '../../shell/test-support/exchange-sim-setup';
import { simulatorRun } from '../../shell/test-support/sim-https';
import { orderTypedData } from '../clob/orders';
import { clearAffiliateSession, clearSessionToken, requestAffiliateApi, storeSessionToken } from '../maker/api-client';
import { answer, resetBackend } from '../signer/fake-backend';
import { createTraderIdentity, type TraderIdentity } from './trader-identity';

const { binary, missing } = requireSimBinary('identity sim.test');

// Test keys of the demo board's wallets given there by address only.
const W1 = privateKeyToAccount(`0x${'a1'.repeat(32)}`);
const W3 = privateKeyToAccount(`0x${'c3'.repeat(32)}`);
const BUILDER_CODE = '0x7a656e74617672696c6c2d746573742d6275696c646572000000000000000000';
const V2_EXCHANGE = '0xe3333700ca9d93003f00f0f71f8515005f6c00aa';

const scenario = JSON.parse(
  readFileSync(
    fileURLToPath(new URL('../../../tools/exchange-sim/scenarios/demo-board.json', import.meta.url)),
    'utf8',
  ),
) as Record<string, unknown>;
const run = simulatorRun(binary, { ...scenario, clock_start_ms: Date.now(), walk_interval_ms: 0 });

interface Reply {
  status: number;
  body: string;
  cookies: string[];
}

function send(port: number, method: string, path: string, headers: Record<string, string>, body?: string | null) {
  return new Promise<Reply>((resolve, reject) => {
    const req = request({ host: 'localhost', port, path, method, ca: run.ca, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk: string) => (text += chunk));
      res.on('end', () =>
        resolve({ status: res.statusCode ?? 0, body: text, cookies: res.headers['set-cookie'] ?? [] }),
      );
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body ?? undefined);
  });
}

const control = async (method: string, path: string) => {
  const reply = await send(run.ports.control!, method, path, {});
  return JSON.parse(reply.body) as Record<string, unknown>;
};

// What the back end keeps: the access token and the refresh value.
const kept = { token: null as string | null, refresh: null as string | null };

function bridge(signer: typeof W1) {
  kept.token = null;
  kept.refresh = null;
  answer('zentavrill_api_request', async (args) => {
    const url = new URL(String(args.url));
    const headers = { ...(args.headers as Record<string, string>) };
    if (args.includeRefreshCookie === true && kept.refresh) headers.Cookie = `zv_refresh=${kept.refresh}`;
    const reply = await send(
      run.ports.identity!,
      String(args.method),
      url.pathname + url.search,
      headers,
      args.body as string,
    );
    const names: string[] = [];
    for (const cookie of reply.cookies) {
      const [pair = ''] = cookie.split(';');
      const [name = '', value = ''] = pair.split('=');
      names.push(name);
      if (name === 'zv_refresh') kept.refresh = value === '' ? null : value;
    }
    return { status: reply.status, body: reply.body, set_cookie_names: names };
  });
  answer('zentavrill_session_get', () => kept.token);
  answer('zentavrill_session_set', (args) => void (kept.token = String(args.token)));
  answer('zentavrill_session_clear', () => void (kept.token = null));
  answer('zentavrill_refresh_cookie_clear', () => void (kept.refresh = null));
  answer('signer_is_loaded', () => true);
  answer('signer_sign_personal_message', (args) =>
    signer.signMessage({ message: { raw: args.messageHex as `0x${string}` } }),
  );
}

function identityFor(signer: typeof W1): TraderIdentity {
  bridge(signer);
  return createTraderIdentity({
    request: requestAffiliateApi,
    storeSessionToken,
    clearSessionToken,
    clearAffiliateSession,
    isSignerLoaded: async () => true,
    signMessage: (_wallet, message) => signer.signMessage({ message }),
    builderCode: () => BUILDER_CODE,
  });
}

async function signedV2Order(signer: typeof W1) {
  const { domain, types, message } = orderTypedData(
    {
      salt: 12345,
      maker: signer.address,
      signer: signer.address,
      tokenId: '71000000000001',
      amounts: { makerAmount: 4_000_000n, takerAmount: 10_000_000n },
      expiration: 0,
      side: 'BUY',
      signatureType: 0,
    },
    { version: 3, chainId: 137, exchange: V2_EXCHANGE, metadata: BUILDER_CODE.toUpperCase().replace('0X', '0x') },
  );
  const signature = await signer.signTypedData({
    domain,
    types,
    primaryType: 'Order',
    message,
  } as unknown as Parameters<typeof signer.signTypedData>[0]);
  return { message, signature };
}

beforeEach(() => resetBackend());

describe.skipIf(missing !== null)('trader identity against the simulator', () => {
  it('a new trader reserves, verifies an e-mail and confirms by a V2 order; after the tokens expire SIWE restores it', async () => {
    const wallet = W1.address.toLowerCase();
    const identity = identityFor(W1);
    expect(await identity.hydrate(W1.address)).toEqual({ kind: 'no-nickname', wallet });

    const claimed = await identity.claimNickname(wallet, ' Bob-1 ');
    expect(claimed).toMatchObject({ ok: true, state: { kind: 'pending', wallet, nickname: 'bob-1', hasEmail: false } });
    expect(kept.token).not.toBeNull();
    expect(identity.emailGateShouldOpen(identity.getIdentity())).toBe(true);

    expect(await identity.requestEmailCode('Trader@Example.test')).toEqual({ ok: true, email: 'trader@example.test' });
    expect(await identity.confirmEmailCode('trader@example.test', '123456')).toMatchObject({
      ok: true,
      state: { kind: 'pending', email: 'trader@example.test', hasEmail: true },
    });

    const { message, signature } = await signedV2Order(W1);
    expect(await identity.confirmFromOrder(message, signature)).toMatchObject({
      ok: true,
      state: { kind: 'confirmed' },
    });
    const publicId = (identity.getIdentity() as { publicId: string }).publicId;
    expect(await control('GET', `/identity?wallet=${wallet}`)).toEqual({
      nickname: 'bob-1',
      public_id: publicId,
      nickname_confirmed: true,
      email: 'trader@example.test',
    });

    await control('POST', '/identity/expire-tokens');
    const before = ((await control('GET', '/received-http?service=identity')).requests as { path: string }[]).length;
    expect(await identity.hydrate(wallet, true)).toMatchObject({ kind: 'confirmed', nickname: 'bob-1', publicId });
    const after = ((await control('GET', '/received-http?service=identity')).requests as { path: string }[])
      .slice(before)
      .map((r) => r.path);
    expect(after).toEqual([
      '/wallets/lookup',
      '/affiliates/me',
      '/auth/refresh',
      '/auth/trader/siwe/nonce',
      '/auth/trader/siwe/verify',
    ]);
  });

  it('a taken nickname and an order of another builder are refused with their codes', async () => {
    const identity = identityFor(W3);
    await identity.hydrate(W3.address);
    expect(await identity.claimNickname(W3.address, 'taken-name')).toMatchObject({
      ok: false,
      code: 'nickname_taken',
      status: 409,
    });
    expect(await identity.claimNickname(W3.address, 'admin')).toMatchObject({ ok: false, code: 'reserved_nickname' });
    expect(await identity.claimNickname(W3.address, 'w3-trader')).toMatchObject({ ok: true });
    const { message, signature } = await signedV2Order(W1);
    // Signed by another key: the service refuses the order itself.
    expect(await identity.confirmFromOrder(message, signature)).toMatchObject({
      ok: false,
      code: 'invalid_order',
      status: 400,
    });
    expect(identity.getIdentity()).toMatchObject({ kind: 'pending' });
  });
});
