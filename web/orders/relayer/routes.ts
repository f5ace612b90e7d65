// Which relayer a merge or approval takes: the trader's own key on the
// exchange's relayer, the shared relayer behind the maker's gateway, or none
// (the shared relayer refused this region and no usable key is known).

import { RELAYER_DIRECT_URL, SHARED_RELAYER_URL } from '../../session/frontdoor/endpoints';
import { APP_VERSION } from '../../shell/roles';
import type { BuilderConfig } from './client/relay-client';
import { isSignerAddress, relayerKeyHeaders } from './relayer-keys';

export type RelayerRoute = 'own' | 'shared' | 'none';

export interface RelayerRouteInput {
  /** The setting's value: "own" is own, anything else (missing included) shared. */
  mode: unknown;
  /** Whether the signer has a relayer key: null while not known yet. */
  hasKey: boolean | null;
  keyRefused?: boolean;
  sharedAllowed?: boolean;
  /** The gateway's region is restricted: a working key goes first. */
  preferKey?: boolean;
}

/** The first matching row wins. */
export function resolveRelayerRoute({
  mode,
  hasKey,
  keyRefused = false,
  sharedAllowed = true,
  preferKey = false,
}: RelayerRouteInput): RelayerRoute {
  const own = mode === 'own';
  const usableKey = hasKey === true && !keyRefused;
  if (!sharedAllowed) return (own && hasKey === null) || usableKey ? 'own' : 'none';
  if (preferKey && usableKey) return 'own';
  if (!own || (hasKey === true && keyRefused)) return 'shared';
  if (hasKey === null || hasKey === true) return 'own';
  return 'shared';
}

export type RelayerTransportReason = null | 'no-key' | 'key-refused' | 'no-signer';

/** Where a relayed call goes and what it carries; `fallback` is the shared transport to retry on. */
export interface RelayerTransport {
  mode: RelayerRoute;
  relayerUrl: string | null;
  builderConfig: BuilderConfig | null;
  fallback: RelayerTransport | null;
  reason: RelayerTransportReason;
}

export interface RelayerTransportInput {
  mode: unknown;
  relayerKey: string | null | undefined;
  signerAddress: string | null | undefined;
  /** The gateway session's token; a failure leaves the shared relayer with the version header alone. */
  getGatewayToken?: () => Promise<string | null | undefined>;
  keyRefused?: boolean;
  conditionId?: string | null;
  gatewayUrl?: string;
  directUrl?: string;
  appVersion?: string;
  sharedAllowed?: boolean;
  preferKey?: boolean;
}

const VERSION = /^[0-9A-Za-z][0-9A-Za-z.+-]{0,39}$/;
const CONDITION = /^0x[0-9a-fA-F]{64}$/;

function sharedTransport(
  {
    getGatewayToken,
    conditionId,
    gatewayUrl,
    appVersion,
  }: Required<Pick<RelayerTransportInput, 'gatewayUrl' | 'appVersion'>> &
    Pick<RelayerTransportInput, 'getGatewayToken' | 'conditionId'>,
  reason: RelayerTransportReason,
): RelayerTransport {
  const version = VERSION.test(appVersion) ? appVersion : null;
  const builderConfig: BuilderConfig | null =
    getGatewayToken || version
      ? {
          isValid: true,
          async generateBuilderHeaders() {
            const headers: Record<string, string> = {};
            if (version) headers['X-Zentavrill-Version'] = version;
            let token: unknown;
            try {
              token = await getGatewayToken?.();
            } catch {
              return headers;
            }
            if (typeof token !== 'string' || token.trim() === '') return headers;
            headers.Authorization = `Bearer ${token.trim()}`;
            if (typeof conditionId === 'string' && CONDITION.test(conditionId)) headers['X-PM-Condition'] = conditionId;
            return headers;
          },
        }
      : null;
  return { mode: 'shared', relayerUrl: gatewayUrl, builderConfig, fallback: null, reason };
}

const ownTransport = (
  key: string,
  signer: string,
  directUrl: string,
  fallback: RelayerTransport | null,
): RelayerTransport => ({
  mode: 'own',
  relayerUrl: directUrl,
  builderConfig: { isValid: true, generateBuilderHeaders: () => relayerKeyHeaders({ key, address: signer }) },
  fallback,
  reason: null,
});

const noTransport = (reason: RelayerTransportReason): RelayerTransport => ({
  mode: 'none',
  relayerUrl: null,
  builderConfig: null,
  fallback: null,
  reason,
});

/** The transport a relayed merge or approval takes. */
export function resolveRelayerTransport({
  mode,
  relayerKey,
  signerAddress,
  getGatewayToken,
  keyRefused = false,
  conditionId = null,
  gatewayUrl = SHARED_RELAYER_URL,
  directUrl = RELAYER_DIRECT_URL,
  appVersion = APP_VERSION,
  sharedAllowed = true,
  preferKey = false,
}: RelayerTransportInput): RelayerTransport {
  const key = typeof relayerKey === 'string' && relayerKey.trim() !== '' ? relayerKey.trim() : null;
  const signer = isSignerAddress(signerAddress) ? signerAddress : null;
  if (!sharedAllowed) {
    if (!key) return noTransport('no-key');
    if (keyRefused) return noTransport('key-refused');
    if (!signer) return noTransport('no-signer');
    return ownTransport(key, signer, directUrl, null);
  }
  const shared = (reason: RelayerTransportReason) =>
    sharedTransport({ getGatewayToken, conditionId, gatewayUrl, appVersion }, reason);
  if (mode === 'own' || (preferKey && key && !keyRefused)) {
    if (!key) return shared('no-key');
    if (keyRefused) return shared('key-refused');
    if (!signer) return shared('no-signer');
    return ownTransport(key, signer, directUrl, preferKey ? null : shared(null));
  }
  return shared(null);
}
