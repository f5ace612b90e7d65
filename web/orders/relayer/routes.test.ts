import { describe, expect, it } from 'vitest';

import {
  resolveRelayerRoute,
  resolveRelayerTransport,
  type RelayerRouteInput,
  type RelayerTransportInput,
} from './routes';

describe('resolveRelayerRoute', () => {
  const cases: [string, RelayerRouteInput, string][] = [
    ['shared with a working key', { mode: 'shared', hasKey: true }, 'shared'],
    ['shared with a working key, region restricted', { mode: 'shared', hasKey: true, preferKey: true }, 'own'],
    ['preferKey with a refused key', { mode: 'shared', hasKey: true, keyRefused: true, preferKey: true }, 'shared'],
    ['own with a refused key', { mode: 'own', hasKey: true, keyRefused: true }, 'shared'],
    ['own with a key', { mode: 'own', hasKey: true }, 'own'],
    ['own, key not known yet', { mode: 'own', hasKey: null }, 'own'],
    ['own without a key', { mode: 'own', hasKey: false }, 'shared'],
    ['a missing mode counts as shared', { mode: undefined, hasKey: true }, 'shared'],
    ['an unknown mode counts as shared', { mode: 'OWN', hasKey: null }, 'shared'],
    ['no shared: own, key not known', { mode: 'own', hasKey: null, sharedAllowed: false }, 'own'],
    ['no shared: a working key in shared mode', { mode: 'shared', hasKey: true, sharedAllowed: false }, 'own'],
    ['no shared: a refused key', { mode: 'own', hasKey: true, keyRefused: true, sharedAllowed: false }, 'none'],
    ['no shared: no key', { mode: 'own', hasKey: false, sharedAllowed: false }, 'none'],
    ['no shared: shared mode, key not known', { mode: 'shared', hasKey: null, sharedAllowed: false }, 'none'],
  ];
  it.each(cases)('%s', (_name, input, route) => expect(resolveRelayerRoute(input)).toBe(route));
});

describe('resolveRelayerTransport', () => {
  const checksummed = '0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359';
  const signer = checksummed.toLowerCase();
  const urls = { gatewayUrl: 'https://gw.test/relayer', directUrl: 'https://relayer.test' };
  const token = async () => 'tok';
  const cases: [string, Partial<RelayerTransportInput>, string, string | null, string | null][] = [
    // name, input, mode, reason, fallback mode
    ['shared mode with a working key', { mode: 'shared', relayerKey: 'k' }, 'shared', null, null],
    [
      'region restricted: the key, no fallback',
      { mode: 'shared', relayerKey: 'k', preferKey: true },
      'own',
      null,
      null,
    ],
    ['own with a key, shared behind it', { mode: 'own', relayerKey: ' k ' }, 'own', null, 'shared'],
    ['own without a key', { mode: 'own', relayerKey: '  ' }, 'shared', 'no-key', null],
    ['own with a refused key', { mode: 'own', relayerKey: 'k', keyRefused: true }, 'shared', 'key-refused', null],
    ['own with no signer', { mode: 'own', relayerKey: 'k', signerAddress: '0x12' }, 'shared', 'no-signer', null],
    ['no shared, no key', { mode: 'own', relayerKey: null, sharedAllowed: false }, 'none', 'no-key', null],
    [
      'no shared, a refused key',
      { mode: 'own', relayerKey: 'k', keyRefused: true, sharedAllowed: false },
      'none',
      'key-refused',
      null,
    ],
    ['no shared, no signer', { relayerKey: 'k', signerAddress: null, sharedAllowed: false }, 'none', 'no-signer', null],
    [
      'no shared, a working key in shared mode',
      { mode: 'shared', relayerKey: 'k', sharedAllowed: false },
      'own',
      null,
      null,
    ],
  ];
  it.each(cases)('%s', (_name, input, mode, reason, fallback) => {
    const transport = resolveRelayerTransport({
      mode: undefined,
      relayerKey: null,
      signerAddress: signer,
      getGatewayToken: token,
      ...urls,
      ...input,
    });
    expect(transport).toMatchObject({ mode, reason, fallback: fallback ? { mode: fallback } : null });
    expect(transport.relayerUrl).toBe({ own: urls.directUrl, shared: urls.gatewayUrl, none: null }[mode]);
  });

  it('sends the own key with the signer in checksum form', async () => {
    const own = resolveRelayerTransport({ mode: 'own', relayerKey: ' k ', signerAddress: signer, ...urls });
    expect(await own.builderConfig?.generateBuilderHeaders()).toEqual({
      RELAYER_API_KEY: 'k',
      RELAYER_API_KEY_ADDRESS: checksummed,
    });
  });

  const sharedHeaders = (input: Partial<RelayerTransportInput>) =>
    resolveRelayerTransport({
      mode: 'shared',
      relayerKey: null,
      signerAddress: signer,
      ...urls,
      ...input,
    }).builderConfig?.generateBuilderHeaders();
  const condition = '0x' + 'd'.repeat(64);

  it.each([
    [
      'token and condition',
      { getGatewayToken: token, conditionId: condition },
      { 'X-Zentavrill-Version': '2.0.51', Authorization: 'Bearer tok', 'X-PM-Condition': condition },
    ],
    [
      'a 63-digit condition is left out',
      { getGatewayToken: token, conditionId: condition.slice(0, -1) },
      { 'X-Zentavrill-Version': '2.0.51', Authorization: 'Bearer tok' },
    ],
    [
      'a version with a blank is left out',
      { getGatewayToken: token, appVersion: '2.0 51' },
      { Authorization: 'Bearer tok' },
    ],
    ['no token', { getGatewayToken: async () => null, conditionId: condition }, { 'X-Zentavrill-Version': '2.0.51' }],
    [
      'a failing token leaves the version',
      { getGatewayToken: () => Promise.reject(new Error('no session')), conditionId: condition },
      { 'X-Zentavrill-Version': '2.0.51' },
    ],
  ])('shared headers: %s', async (_name, input, expected) => {
    expect(await sharedHeaders(input)).toEqual(expected);
  });

  it('has no builder config without a token source or a valid version', () => {
    expect(
      resolveRelayerTransport({ mode: 'shared', relayerKey: null, signerAddress: signer, appVersion: '' })
        .builderConfig,
    ).toBeNull();
  });
});
