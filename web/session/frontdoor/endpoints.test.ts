import { describe, expect, it } from 'vitest';
import { DEFAULT_HOSTS, readClobSettings, readServiceHosts, SIM_HOSTS, V2_CONTRACTS } from './endpoints';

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
