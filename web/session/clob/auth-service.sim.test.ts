// The auth service's sign-in against runs of the exchange simulator: the
// back end's signer is the fake one holding the wire vectors' test key, which
// is the demo board's first wallet.

import { beforeEach, describe, expect, inject, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../signer/fake-backend')).fakeNative);

import { createProxyEgressFlag } from '../frontdoor/proxy-egress';
import { answer, resetBackend, wireVectors } from '../signer/fake-backend';
import type { SimRun } from '../../shell/test-support/exchange-sim-setup';
import { createClobAuthService } from './auth-service';
import { ClobClient } from './client';
import { createClobHosts } from './hosts';
import { vectorSigner } from './test-kit';

const sims = inject('sims');

function serviceOn(run: SimRun, mode: 'direct' | 'proxy' = 'direct') {
  const paths: string[] = [];
  const proxyEgress = createProxyEgressFlag();
  const hosts = createClobHosts({
    clob: run.clob,
    gatewayBase: mode === 'proxy' ? run.gateway : '',
    pinned: undefined,
    readConnectionMode: () => mode,
  });
  const service = createClobAuthService({
    hosts,
    builderCode: '',
    fetch: (url, init) => {
      paths.push(`${init.method ?? 'GET'} ${new URL(url).pathname}`);
      return globalThis.fetch(url, init);
    },
    proxyEgress,
    cancelLatches: { clearCancelLatches: () => {} },
    readBackoff: { clearStandDown: () => {} },
  });
  return { service, paths, proxyEgress, hosts };
}

beforeEach(() => {
  resetBackend();
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
});

describe.skipIf(sims.missing !== null)('auth service against the simulator', () => {
  it('derives the wallet credentials at sign-in, and a second sign-in finds the same three', async () => {
    const { service, paths } = serviceOn(sims.onTime!);
    const first = await service.login({ privateKey: wireVectors.privateKey });
    service.logout();
    const second = await service.login({ privateKey: wireVectors.privateKey });

    expect(first).toMatchObject({ walletAddress: wireVectors.address, signatureType: 0, proxyAddress: null });
    expect([second.apiKey, second.secret, second.passphrase]).toEqual([first.apiKey, first.secret, first.passphrase]);
    expect(paths.filter((p) => p.includes('/auth/'))).toEqual(['GET /auth/derive-api-key', 'GET /auth/derive-api-key']);
  });

  it('signs in against an exchange clock 400 s ahead, which a client on the local clock cannot', async () => {
    const ahead = sims.ahead!;
    const plain = new ClobClient({ host: ahead.clob, chainId: 137, signer: vectorSigner().signer });
    expect(await plain.deriveApiKey()).toMatchObject({ status: 401, error: 'Invalid L1 Request headers' });

    const { service } = serviceOn(ahead);
    const before = Date.now();
    const signedIn = await service.login({ privateKey: wireVectors.privateKey });
    expect(signedIn.apiKey).not.toBe('');
    // Bound the skew by the run's own time, read after the sign-in (whole
    // seconds), not by a figure that a slow start-up could pass.
    const serverMs = Number(await (await fetch(`${ahead.clob}/time`)).text()) * 1000;
    const skew = service.serverTimeSample()?.skewMs ?? 0;
    expect(skew).toBeGreaterThan(serverMs - Date.now() - 1000);
    expect(skew).toBeLessThan(serverMs + 1000 - before);
  });

  it('in proxy mode signs in through the gateway, which answers with the same credentials', async () => {
    const direct = await serviceOn(sims.onTime!).service.login({ privateKey: wireVectors.privateKey });
    const { service, paths, proxyEgress, hosts } = serviceOn(sims.onTime!, 'proxy');
    const viaGateway = await service.login({ privateKey: wireVectors.privateKey });

    // The trading client built over those credentials leaves through the gateway too.
    await service.createAuthenticatedClobClient({ apiCreds: viaGateway });

    const gatewayPort = new URL(sims.onTime!.gateway).port;
    expect(paths.filter((p) => p.includes('/auth/'))).toEqual(['GET /clob/auth/derive-api-key']);
    expect(hosts.currentHost()).toBe(`https://localhost:${gatewayPort}/clob`);
    expect(proxyEgress.get()).toBe(true);
    expect([viaGateway.apiKey, viaGateway.secret, viaGateway.passphrase]).toEqual([
      direct.apiKey,
      direct.secret,
      direct.passphrase,
    ]);
  });
});
