// What the intake and the subscription use of the page's feed signals, the
// collapse state, the fresh-book refresher, the traded store and the in-page
// market socket. Those live in their own modules; the window hands them in
// here, and until it does every port does nothing.

import { createContext, useContext } from 'react';

export interface StreamPagePorts {
  /** Feed staleness: the feed of this window is alive now. */
  noteFeedAlive(): void;
  /** Feed staleness: the asset ids the market channel is asked for. */
  setSubscribedTokens(assetIds: readonly string[]): void;
  /** Fresh books: every parsed stream line is shown to the refresher. */
  observeSocketFrame(line: unknown): void;
  /** Fresh books: the window's refresher sees every parsed line from now on; the answer detaches it. */
  attachBookRefresher(refresher: { observeSocketFrame(line: unknown): void }): () => void;
  /** Fresh books: whether refreshes are pending. */
  hasPendingRefreshes(): boolean;
  /** Fresh books: the tokens whose whole book the messages carry. */
  fullBookTokenIds(messages: readonly unknown[]): string[];
  /** Fresh books: the books of these tokens reached the map. */
  noteBooksLanded(tokenIds: readonly string[]): void;
  /** Traded store: trade prints of a token. */
  recordLivePrints(tokenId: string, prints: readonly unknown[], nowMs: number): void;
  /** Traded store: forget tokens no longer subscribed. */
  pruneTradedTokens(assetIds: ReadonlySet<string>): void;
  /** Collapse state of a market window. */
  isFeedCollapsed(): boolean;
  subscribeFeedCollapsed(callback: () => void): () => void;
  /** In-page market socket. */
  usesPageMarketSocket(scope: string): boolean;
  startPageMarketSocket(request: { scope: string; assetIds: readonly string[] }): void;
  stopPageMarketSocket(scope: string): void;
}

export const NO_PAGE_PORTS: StreamPagePorts = Object.freeze({
  noteFeedAlive: () => undefined,
  setSubscribedTokens: () => undefined,
  observeSocketFrame: () => undefined,
  attachBookRefresher: () => () => undefined,
  hasPendingRefreshes: () => false,
  fullBookTokenIds: () => [],
  noteBooksLanded: () => undefined,
  recordLivePrints: () => undefined,
  pruneTradedTokens: () => undefined,
  isFeedCollapsed: () => false,
  subscribeFeedCollapsed: () => () => undefined,
  usesPageMarketSocket: () => false,
  startPageMarketSocket: () => undefined,
  stopPageMarketSocket: () => undefined,
});

export const StreamPortsContext = createContext<StreamPagePorts>(NO_PAGE_PORTS);

export const useStreamPorts = (): StreamPagePorts => useContext(StreamPortsContext);
