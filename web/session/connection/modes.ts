// Which way this window reaches the CLOB: "direct", or "proxy" through the
// maker's gateway. The stored setting decides the default host; whether the
// calls actually leave through the gateway is a fact of the current host.

import { connectionModeOf, type ConnectionMode } from '../frontdoor/endpoints';
import { storedConnectionMode } from '../frontdoor/egress-counters';
import type { ClobHosts } from '../clob/hosts';

/** `global.clobConnectionMode` of the stored settings; anything but "proxy" is "direct". */
export function getClobConnectionMode(storage?: Pick<Storage, 'getItem'>): ConnectionMode {
  return connectionModeOf(storage ? storedConnectionMode(storage) : storedConnectionMode());
}

export function connectionReaders(hosts: ClobHosts) {
  return {
    /** Only when the gateway is a host of its own and the current client talks to it. */
    isProxyEgress: (): boolean => hosts.isGatewayHost(hosts.currentHost()),
    gatewayBase: (): string => hosts.gatewayBase(),
  };
}
