import { describe, expect, it } from 'vitest';
import {
  DEFAULT_HOSTS,
  gatewayOriginOf,
  readClobSettings,
  readServiceHosts,
  sharedRelayerUrlOf,
  SIM_HOSTS,
  V2_CONTRACTS,
} from './endpoints';

describe('service hosts', () => {
  it('takes the defaults, or the simulator in a sim build', () => {
    expect(readServiceHosts({})).toEqual(DEFAULT_HOSTS);
    expect(readServiceHosts({ MODE: 'sim' })).toEqual(SIM_HOSTS);
  });

  it('lets each setting move its host and trims the gateway and identity bases', () => {
    const hosts = readServiceHosts({
      MODE: 'sim',
      VITE_CLOB_HOST: ' https://clob.test ',
      VITE_RIDI_BUILDER_SIGNER_URL: 'https://gw.test//',
      VITE_ZENTAVRILL_API_BASE_URL: 'https://id.test/',
      VITE_GAMMA_HOST: '',
    });
    expect(hosts).toMatchObject({
      clob: 'https://clob.test',
      gateway: 'https://gw.test',
      identity: 'https://id.test',
      gamma: SIM_HOSTS.gamma,
    });
  });
});

describe('relayer addresses', () => {
  it.each([
    ['the gateway\'s "/relayer" by default', {}, 'https://gw.test/relayer', 'https://gw.test'],
    [
      'the build setting when given, which also moves the gateway origin',
      { VITE_RIDIVEDAZA_RELAYER_URL: 'https://relay.test:9000/r/' },
      'https://relay.test:9000/r',
      'https://relay.test:9000',
    ],
    [
      'the old setting name no longer counts',
      { VITE_ZR_RELAYER_URL: 'https://old.test/relayer' },
      'https://gw.test/relayer',
      'https://gw.test',
    ],
  ])('shared relayer: %s', (_, env, url, origin) => {
    const hosts = readServiceHosts({ ...env, VITE_RIDI_BUILDER_SIGNER_URL: 'https://gw.test' });
    expect(sharedRelayerUrlOf(env, hosts)).toBe(url);
    expect(gatewayOriginOf(env, hosts)).toBe(origin);
  });

  it('aims the own relayer at its setting, else the exchange or the simulator', () => {
    expect(readServiceHosts({}).relayer).toBe(DEFAULT_HOSTS.relayer);
    expect(readServiceHosts({ MODE: 'sim' }).relayer).toBe('https://localhost:47320');
    expect(readServiceHosts({ VITE_RELAYER_DIRECT_URL: 'https://r.test/' }).relayer).toBe('https://r.test');
  });
});

describe('wire-contract settings', () => {
  it('defaults the V2 exchange to the V2 contract and refuses malformed values', () => {
    expect(readClobSettings({})).toMatchObject({
      V2_EXCHANGE_ADDRESS: V2_CONTRACTS.exchangeV3,
      CLOB_HEADER_PREFIX: 'RIDI_',
      EXCHANGE_ADDRESS: '',
      NEG_RISK_ADAPTER_ADDRESS: '',
    });
    const other = '0x' + 'ab'.repeat(20);
    expect(
      readClobSettings({
        VITE_V2_EXCHANGE_ADDRESS: other,
        VITE_EXCHANGE_ADDRESS: '0x12',
        VITE_NEG_RISK_ADAPTER_ADDRESS: other,
        VITE_CLOB_HEADER_PREFIX: 'X-"',
      }),
    ).toMatchObject({
      V2_EXCHANGE_ADDRESS: other,
      EXCHANGE_ADDRESS: '',
      NEG_RISK_ADAPTER_ADDRESS: other,
      CLOB_HEADER_PREFIX: 'RIDI_',
    });
  });
});
