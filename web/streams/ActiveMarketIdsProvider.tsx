// The market keys this window has open, and the subscription that asks the
// back end for exactly their streams: asset ids on the market channel,
// condition ids on the user channel. Every change of the inputs sends the
// whole request again, unawaited; the back end settles the scope from it.

import {
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type MutableRefObject,
  type ReactNode,
} from 'react';

import { useCore } from '../session/core/CoreProvider';
import { useMainWindow } from '../shell/main-window';
import { invoke } from '../shell/native';
import { requiredContext } from '../shell/required-context';
import { useActiveMarketsState } from './intake/ActiveMarketsProvider';
import { useStreamPorts, type StreamPagePorts } from './intake/ports';
import { isTapeWatching, onTapeWatchingChange } from './intake/tape';
import { streamIdsOf, type MarketMap } from './marketIds';

export interface ActiveMarketIdsValue {
  activeMarketIds: string[];
  setActiveMarketIds: (ids: string[] | ((previous: string[]) => string[])) => void;
  activeMarketIdsRef: MutableRefObject<string[]>;
}

export const [ActiveMarketIdsContext, useActiveMarketIds] = requiredContext<ActiveMarketIdsValue>(
  'ActiveMarketIdsContext',
  'ActiveMarketIdsContext must be used within the ActiveMarketIdsProvider',
);

export type SendCommand = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export interface SubscriptionInput {
  scope: string;
  ids: readonly string[];
  markets: MarketMap;
  suspended: boolean;
  apiCreds: { apiKey?: string; secret?: string; passphrase?: string } | null | undefined;
  funderAddress: string | null | undefined;
  ports: StreamPagePorts;
  send: SendCommand;
}

/** One run of the subscription effect: one command, never awaited. */
export function sendSubscription({
  scope,
  ids,
  markets,
  suspended,
  apiCreds,
  funderAddress,
  ports,
  send,
}: SubscriptionInput) {
  const { assetIds, conditionIds } = streamIdsOf(ids, markets);
  const marketAssets = suspended ? [] : assetIds;
  ports.setSubscribedTokens(marketAssets);
  if (assetIds.length > 0) ports.pruneTradedTokens(new Set(assetIds));
  let pageSocket = ports.usesPageMarketSocket(scope);
  if (pageSocket) {
    try {
      ports.startPageMarketSocket({ scope, assetIds: marketAssets });
    } catch (error) {
      // A refused address opens no socket; the back end's market channel carries the books instead.
      console.error('In-page market stream not started:', error);
      ports.stopPageMarketSocket(scope);
      pageSocket = false;
    }
  } else ports.stopPageMarketSocket(scope);
  const backEndAssets = pageSocket ? [] : marketAssets;
  const ignore = () => undefined;
  if (backEndAssets.length === 0 && conditionIds.length === 0) {
    send('stop_stream', { scope }).catch(ignore);
    return;
  }
  send('subscribe_ridivedaza_stream', {
    scope,
    assetIds: backEndAssets,
    conditionIds,
    customFeatureEnabled: true,
    apiKey: apiCreds?.apiKey || null,
    apiSecret: apiCreds?.secret || null,
    apiPassphrase: apiCreds?.passphrase || null,
    funderAddress: funderAddress || null,
  }).catch(ignore);
}

const sortedKeys = (keys: readonly string[]) => [...keys].sort().join('|');

export function ActiveMarketIdsProvider({ children, send = invoke }: { children?: ReactNode; send?: SendCommand }) {
  const { activeMarkets } = useActiveMarketsState();
  const { shouldBlockUpdates, isLoggedIn, apiCreds, funderAddress, walletAddress } = useCore();
  const { currentWindow } = useMainWindow();
  const ports = useStreamPorts();
  const [activeMarketIds, setActiveMarketIds] = useState<string[]>([]);
  const activeMarketIdsRef = useRef(activeMarketIds);
  const scope = useRef(currentWindow).current;

  // The list follows the map's keys.
  const mapKeys = sortedKeys(Object.keys(activeMarkets));
  useEffect(() => {
    setActiveMarketIds((previous) => (sortedKeys(previous) === mapKeys ? previous : Object.keys(activeMarkets)));
    // Only a change of the key set matters, not a new map object with the same keys.
  }, [mapKeys]);

  // Signing out empties the list.
  const wasSignedIn = useRef(isLoggedIn);
  useEffect(() => {
    if (wasSignedIn.current && !isLoggedIn) setActiveMarketIds([]);
    wasSignedIn.current = isLoggedIn;
  }, [isLoggedIn]);

  useEffect(() => {
    activeMarketIdsRef.current = activeMarketIds;
  });

  const collapsed = useSyncExternalStore(ports.subscribeFeedCollapsed, ports.isFeedCollapsed, ports.isFeedCollapsed);
  const watching = useSyncExternalStore(onTapeWatchingChange, isTapeWatching, isTapeWatching);
  const suspended = collapsed && !watching;
  const funder = funderAddress || walletAddress || null;
  const fingerprint = JSON.stringify([
    apiCreds?.apiKey ?? '',
    apiCreds?.secret ?? '',
    apiCreds?.passphrase ?? '',
    funder ?? '',
  ]);

  const latest = useRef({ activeMarkets, apiCreds, ports, send });
  latest.current = { activeMarkets, apiCreds, ports, send };
  const idsText = JSON.stringify(activeMarketIds);
  // The stream ids too: a record that gains its tokens after it was added must still get them subscribed.
  const streamText = JSON.stringify(streamIdsOf(activeMarketIds, activeMarkets));
  useEffect(() => {
    if (shouldBlockUpdates.current) return;
    const now = latest.current;
    sendSubscription({
      scope,
      ids: JSON.parse(idsText) as string[],
      markets: now.activeMarkets,
      suspended,
      apiCreds: now.apiCreds,
      funderAddress: funder,
      ports: now.ports,
      send: now.send,
    });
  }, [idsText, streamText, isLoggedIn, fingerprint, funder, suspended, scope, shouldBlockUpdates]);

  useEffect(
    () => () => {
      latest.current.send('stop_stream', { scope }).catch(() => undefined);
      latest.current.ports.stopPageMarketSocket(scope);
    },
    [scope],
  );

  const value = useMemo(() => ({ activeMarketIds, setActiveMarketIds, activeMarketIdsRef }), [activeMarketIds]);
  return <ActiveMarketIdsContext.Provider value={value}>{children}</ActiveMarketIdsContext.Provider>;
}
