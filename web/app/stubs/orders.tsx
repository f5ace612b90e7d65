// Order placement, relayer and merge: the services module and its app-wide parts.
import type { EventCallback, Unlisten } from '../../shell/native';
import { nothing } from './pass-through';

export function startRateLimitRelay(
  _emit: (event: string, payload?: unknown) => Promise<void>,
  _listen: (event: string, callback: EventCallback) => Promise<Unlisten>,
): void {}

export const AutoMerge = nothing('AutoMerge');
export const MergePrompts = nothing('MergePrompts');
export const GatewayRegionWatcher = nothing('GatewayRegionWatcher');
export const RelayerKeyWatcher = nothing('RelayerKeyWatcher');
