// The connection decision at sign-in, and the one retry in direct mode when a
// proxy sign-in fails the way a gateway fails.

import { readGatewayError } from '../gateway-errors';
import { readStoredSetting, writeStoredSetting } from '../stored-settings';
import type { ConnectionMode } from '../frontdoor/endpoints';
import { pageRegion, type RegionStore } from './region-store';
import { errorText } from '../../orders/status-codes';
import { CONNECT_FAILED_TEXT, classifyError as pageClassifyError, type ErrorClassification } from './taxonomy';

export const HEALTH_FRESH_MS = 2 * 60_000;
export const AWAIT_HEALTHY_MS = 4_250;
export const AWAIT_UNHEALTHY_MS = 2_500;
const MODE_PATH = 'global.clobConnectionMode';

export interface DecisionOptions {
  region?: Pick<RegionStore, 'getRegion' | 'awaitRegion'>;
  readSetting?: (path: string) => unknown;
  writeMode?: (mode: ConnectionMode) => void;
  now?: () => number;
}

export async function decideConnectionMode({
  region = pageRegion,
  readSetting = (path) => readStoredSetting(path),
  writeMode = (mode) => writeStoredSetting(MODE_PATH, mode),
  now = () => Date.now(),
}: DecisionOptions = {}): Promise<ConnectionMode> {
  const explicit = readSetting('global.clobConnectionModeChoice');
  const choice: ConnectionMode | null =
    explicit === 'direct' || explicit === 'proxy'
      ? explicit
      : readSetting('global.connectionChoiceSeeded') === true
        ? null
        : readSetting(MODE_PATH) === 'proxy'
          ? 'proxy'
          : 'direct';

  let state = region.getRegion();
  const knownBlocked = state.region === 'restricted' && state.confirmedThisLaunch;
  const freshHealthy = state.health === 'ok' && state.healthAt > 0 && now() - state.healthAt < HEALTH_FRESH_MS;
  if (choice !== 'direct' && !knownBlocked && !freshHealthy) {
    try {
      state = await region.awaitRegion(state.health === 'ok' ? AWAIT_HEALTHY_MS : AWAIT_UNHEALTHY_MS);
    } catch {
      state = region.getRegion();
    }
  }
  const mode: ConnectionMode =
    state.region === 'open' && state.health === 'ok' && choice !== 'direct' ? 'proxy' : 'direct';
  writeMode(mode);
  return mode;
}

const GATEWAY_CODES: ReadonlySet<string> = new Set([
  'overloaded',
  'upstream_timeout',
  'upstream_challenged',
  'rate_limit_exceeded',
  'internal_error',
  'geo_restricted',
]);

/** Whether a failure looks like the gateway's rather than the exchange's. */
export function isGatewayShaped(error: unknown, classified: ErrorClassification | null): boolean {
  switch (classified?.code) {
    case 'NETWORK':
    case 'GATEWAY_CHALLENGED':
    case 'RATE_LIMITED':
    case 'GEO_BLOCKED':
      return true;
    case 'EDGE_BLOCKED': {
      const { status } = readGatewayError(error);
      return status === undefined || status < 500;
    }
    case 'SERVICE_UNAVAILABLE': {
      const { code } = readGatewayError(error);
      return code !== undefined && GATEWAY_CODES.has(code);
    }
    default:
      return false;
  }
}

export interface ProxyFallbackOptions {
  /** Whether the caller wants an error toast. */
  toast: boolean;
  readMode: () => ConnectionMode;
  writeMode?: (mode: ConnectionMode) => void;
  region?: Pick<RegionStore, 'markRegionUnreachable'>;
  clearAuthClientCache: () => void;
  showError?: (text: string) => void;
  classifyError?: (error: unknown) => ErrorClassification | null;
}

/** Runs a sign-in action; a proxy failure shaped like the gateway's is tried once more in direct mode. */
export async function runWithProxyFallback<T>(
  action: (showErrorToast: boolean) => Promise<T>,
  {
    toast,
    readMode,
    writeMode = (mode) => writeStoredSetting(MODE_PATH, mode),
    region = pageRegion,
    clearAuthClientCache,
    showError = () => {},
    classifyError = pageClassifyError,
  }: ProxyFallbackOptions,
): Promise<T> {
  if (readMode() !== 'proxy') return action(toast);
  try {
    return await action(false);
  } catch (error) {
    const classified = classifyError(error);
    if (!isGatewayShaped(error, classified)) {
      if (toast) showError(classified?.friendly ?? (errorText(error) || CONNECT_FAILED_TEXT));
      throw error;
    }
    region.markRegionUnreachable();
    writeMode('direct');
    clearAuthClientCache();
    return action(toast);
  }
}
