import { describe, expect, it } from 'vitest';
import { createClobHosts } from './hosts';

const CLOB = 'https://clob.test';
const GATEWAY = 'https://gateway.test';

describe('CLOB hosts', () => {
  it.each([
    { name: 'direct mode', pinned: undefined, gatewayBase: GATEWAY, mode: 'direct', host: CLOB, viaGateway: false },
    {
      name: 'proxy mode',
      pinned: undefined,
      gatewayBase: `${GATEWAY}/`,
      mode: 'proxy',
      host: `${GATEWAY}/clob`,
      viaGateway: true,
    },
    {
      name: 'proxy mode without a gateway base',
      pinned: undefined,
      gatewayBase: '',
      mode: 'proxy',
      host: CLOB,
      viaGateway: false,
    },
    {
      name: 'a pinned host in proxy mode',
      pinned: 'https://pinned.test/',
      gatewayBase: GATEWAY,
      mode: 'proxy',
      host: 'https://pinned.test',
      viaGateway: false,
    },
    {
      name: 'an unknown mode reads as direct',
      pinned: undefined,
      gatewayBase: GATEWAY,
      mode: 'PROXY',
      host: CLOB,
      viaGateway: false,
    },
  ])('default host: $name', ({ pinned, gatewayBase, mode, host, viaGateway }) => {
    const hosts = createClobHosts({ clob: CLOB, gatewayBase, pinned, readConnectionMode: () => mode });
    expect(hosts.defaultHost()).toBe(host);
    expect(hosts.currentHost()).toBe(host);
    expect(hosts.isGatewayHost(host)).toBe(viaGateway);
  });

  it('current host follows the authenticated client and falls back to the default when cleared', () => {
    let mode = 'direct';
    const hosts = createClobHosts({
      clob: CLOB,
      gatewayBase: GATEWAY,
      pinned: undefined,
      readConnectionMode: () => mode,
    });
    hosts.recordCurrentHost(`${GATEWAY}/clob`);
    expect(hosts.currentHost()).toBe(`${GATEWAY}/clob`);
    hosts.recordCurrentHost(null);
    mode = 'proxy';
    expect(hosts.currentHost()).toBe(`${GATEWAY}/clob`);
    mode = 'direct';
    expect(hosts.currentHost()).toBe(CLOB);
  });

  it('a settings reader that throws leaves direct mode', () => {
    const hosts = createClobHosts({
      clob: CLOB,
      gatewayBase: GATEWAY,
      pinned: undefined,
      readConnectionMode: () => {
        throw new Error('storage unavailable');
      },
    });
    expect(hosts.connectionMode()).toBe('direct');
    expect(hosts.defaultHost()).toBe(CLOB);
  });
});
