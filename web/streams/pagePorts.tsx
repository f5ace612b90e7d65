// The window's real objects behind the intake's ports: the feed signals, the
// fresh-book registry, the traded store, the collapse flag and the in-page
// market socket. The window's book refresher is made by the active-markets
// provider, which attaches it here so that every parsed line reaches it.

import type { ReactNode } from 'react';

import { isFeedCollapsed, subscribeFeedCollapsed } from './collapse';
import { fullBookTokenIds, pageBookRefresh } from './freshBooks';
import { StreamPortsContext, type StreamPagePorts } from './intake/ports';
import { noteFeedAlive, setSubscribedTokens } from './signals';
import {
  pruneTradedTokens,
  recordLivePrints,
  startPageMarketSocket,
  stopPageMarketSocket,
  usesPageMarketSocket,
} from './traded';

let windowRefresher: { observeSocketFrame(line: unknown): void } | null = null;

export const pageStreamPorts: StreamPagePorts = Object.freeze({
  noteFeedAlive: () => noteFeedAlive(),
  setSubscribedTokens: (assetIds: readonly string[]) => setSubscribedTokens(assetIds),
  observeSocketFrame: (line: unknown) => windowRefresher?.observeSocketFrame(line),
  attachBookRefresher: (refresher: { observeSocketFrame(line: unknown): void }) => {
    windowRefresher = refresher;
    return () => {
      if (windowRefresher === refresher) windowRefresher = null;
    };
  },
  hasPendingRefreshes: () => !pageBookRefresh.isEmpty(),
  fullBookTokenIds: (messages: readonly unknown[]) => fullBookTokenIds(messages),
  noteBooksLanded: (tokenIds: readonly string[]) => pageBookRefresh.clearTokens(tokenIds),
  recordLivePrints: (tokenId: string, prints: readonly unknown[], nowMs: number) => {
    recordLivePrints(tokenId, prints, nowMs);
  },
  pruneTradedTokens: (assetIds: ReadonlySet<string>) => pruneTradedTokens(assetIds),
  isFeedCollapsed: () => isFeedCollapsed(),
  subscribeFeedCollapsed: (callback: () => void) => subscribeFeedCollapsed(() => callback()),
  usesPageMarketSocket: (scope: string) => usesPageMarketSocket(scope),
  startPageMarketSocket: (request: { scope: string; assetIds: readonly string[] }) => startPageMarketSocket(request),
  stopPageMarketSocket: (scope: string) => stopPageMarketSocket(scope),
});

export function StreamPortsProvider({ children }: { children?: ReactNode }) {
  return <StreamPortsContext.Provider value={pageStreamPorts}>{children}</StreamPortsContext.Provider>;
}
