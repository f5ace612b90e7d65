// Which host the CLOB clients talk to. The CLOB is reached either directly or
// through the maker's gateway, which forwards CLOB calls under "/clob"; a
// build that pins `VITE_CLOB_HOST` talks to that host whatever the mode.

import {
  CLOB_HOST_OVERRIDE,
  HOSTS,
  connectionModeOf,
  gatewayClobAddress,
  type ConnectionMode,
} from '../frontdoor/endpoints';
import { getClobConnectionMode } from '../connection/modes';

export interface ClobHostsOptions {
  /** The CLOB's own address. */
  clob?: string;
  /** The gateway's base address; empty when the build has none. */
  gatewayBase?: string;
  /** `VITE_CLOB_HOST`, when the build sets it. */
  pinned?: string | undefined;
  /** "proxy" or "direct"; anything else reads as "direct". */
  readConnectionMode?: () => unknown;
}

const trimmed = (host: string): string => host.trim().replace(/\/+$/, '');

export function createClobHosts({
  clob = HOSTS.clob,
  gatewayBase = HOSTS.gateway,
  pinned = CLOB_HOST_OVERRIDE,
  readConnectionMode = getClobConnectionMode,
}: ClobHostsOptions = {}) {
  const clobAddress = trimmed(clob);
  const base = trimmed(gatewayBase);
  const viaGateway = gatewayClobAddress(base, clobAddress);
  const pin = pinned !== undefined && pinned.trim() !== '' ? trimmed(pinned) : undefined;
  let current: string | null = null;

  const connectionMode = (): ConnectionMode => {
    try {
      return connectionModeOf(readConnectionMode());
    } catch {
      return 'direct';
    }
  };
  const defaultHost = (): string => pin ?? (connectionMode() === 'proxy' ? viaGateway : clobAddress);

  return {
    clobAddress: (): string => clobAddress,
    gatewayBase: (): string => base,
    gatewayClobAddress: (): string => viaGateway,
    connectionMode,
    defaultHost,
    /** The host of the current authenticated client, else the default host. */
    currentHost: (): string => current ?? defaultHost(),
    /** Set when an authenticated client is built; null when the cache is cleared. */
    recordCurrentHost(host: string | null): void {
      current = host === null ? null : trimmed(host);
    },
    /** Whether calls to `host` leave through the gateway: only when the gateway is a host of its own. */
    isGatewayHost: (host: string): boolean => viaGateway !== clobAddress && trimmed(host) === viaGateway,
  };
}

export type ClobHosts = ReturnType<typeof createClobHosts>;

/** The page's hosts, over the build's addresses and the stored connection mode. */
export const clobHosts: ClobHosts = createClobHosts();
