import { describe, expect, it } from 'vitest';
import { createClobHosts } from '../clob/hosts';
import { connectionReaders, getClobConnectionMode } from './modes';

const storageWith = (text: string | null) => ({ getItem: () => text });

describe('getClobConnectionMode', () => {
  it.each([
    { stored: JSON.stringify({ global: { clobConnectionMode: 'proxy' } }), mode: 'proxy' },
    { stored: JSON.stringify({ global: { clobConnectionMode: 'PROXY' } }), mode: 'direct' },
    { stored: JSON.stringify({ global: {} }), mode: 'direct' },
    { stored: '{broken', mode: 'direct' },
    { stored: null, mode: 'direct' },
  ])('$stored reads as $mode', ({ stored, mode }) => {
    expect(getClobConnectionMode(storageWith(stored))).toBe(mode);
  });
});

describe('isProxyEgress', () => {
  it.each([
    { name: 'proxy mode with a gateway', gatewayBase: 'https://gw.test', mode: 'proxy', recorded: null, egress: true },
    { name: 'direct mode', gatewayBase: 'https://gw.test', mode: 'direct', recorded: null, egress: false },
    { name: 'proxy mode without a gateway base', gatewayBase: '', mode: 'proxy', recorded: null, egress: false },
    {
      name: 'a client built on the CLOB in proxy mode',
      gatewayBase: 'https://gw.test',
      mode: 'proxy',
      recorded: 'https://clob.test',
      egress: false,
    },
    {
      name: 'a client built on the gateway in direct mode',
      gatewayBase: 'https://gw.test/',
      mode: 'direct',
      recorded: 'https://gw.test/clob/',
      egress: true,
    },
  ])('$name: $egress', ({ gatewayBase, mode, recorded, egress }) => {
    const hosts = createClobHosts({
      clob: 'https://clob.test',
      gatewayBase,
      pinned: undefined,
      readConnectionMode: () => mode,
    });
    if (recorded) hosts.recordCurrentHost(recorded);
    const readers = connectionReaders(hosts);
    expect(readers.isProxyEgress()).toBe(egress);
    expect(readers.gatewayBase()).toBe(gatewayBase.replace(/\/$/, ''));
  });
});
