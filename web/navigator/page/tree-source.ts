// Where the tree's events come from: the gateway board while it has one, the
// gamma feeds when it has none or has kept the page waiting 2 s for the same
// slug. A board that arrives later wins back.

import { useEffect, useState } from 'react';

import { BOARD_GRACE_MS } from '../feeds/feed-store';
import type { GammaFeeds } from '../feeds/useGammaFeeds';
import type { NavigatorScope } from '../feeds/sweeps';
import {
  boardRequest,
  deriveFeedQuery,
  isCryptoBoard,
  isGamesTree,
  normaliseFilters,
  treeTopicSlug,
  type BoardRequest,
} from '../state/filters';

export interface BoardState {
  available: boolean;
  pending: boolean;
  events: readonly unknown[];
  complete: boolean;
  generatedAt: number | null;
  refresh: () => Promise<void>;
  refreshing: boolean;
}

export type GammaState = Pick<
  GammaFeeds,
  'pending' | 'reading' | 'complete' | 'partial' | 'failed' | 'refreshing' | 'refresh'
> & {
  events: readonly unknown[];
};

/** Whether the board has been pending for the grace time for this slug; re-renders when it has. */
export function useBoardGraceOver(pending: boolean, slug: string, now: () => number = Date.now): boolean {
  const [since, setSince] = useState<{ slug: string; at: number } | null>(null);
  const [, wake] = useState(0);
  const current = pending ? (since?.slug === slug ? since : null) : null;
  useEffect(() => {
    if (!pending) {
      setSince(null);
      return;
    }
    if (since?.slug !== slug) setSince({ slug, at: now() });
  }, [pending, slug]);
  const over = current !== null && now() - current.at >= BOARD_GRACE_MS;
  useEffect(() => {
    if (!current || over) return undefined;
    const timer = setTimeout(() => wake((n) => n + 1), Math.max(0, current.at + BOARD_GRACE_MS - now()));
    return () => clearTimeout(timer);
  }, [current, over]);
  return over;
}

/** The gamma scope of a board request. */
export function gammaScopeOf(request: BoardRequest | null): NavigatorScope | null {
  if (!request) return null;
  if (request.kind === 'games') return { kind: 'games', date: request.dateFilter, liveOnly: request.liveOnly };
  return request;
}

/** The gamma feeds serve the tree only when no board is there and it is not (or no longer) pending. */
export const gammaInUse = (board: Pick<BoardState, 'available' | 'pending'>, graceOver: boolean): boolean =>
  !board.available && (!board.pending || graceOver);

export interface TreeState {
  events: readonly unknown[];
  loading: boolean;
  loadingRest: boolean;
  partial: boolean;
  complete: boolean;
  error: boolean;
  asOf: number | null;
  onRetry: () => void;
}

/** What the tree is handed, from the board or from the gamma scope. */
export function treeStateOf(board: BoardState, gamma: GammaState | null): TreeState {
  if (board.available)
    return {
      events: board.events,
      loading: false,
      loadingRest: false,
      partial: false,
      complete: true,
      error: false,
      asOf: board.generatedAt,
      onRetry: () => void board.refresh(),
    };
  return {
    events: gamma?.events ?? [],
    loading: gamma ? gamma.pending : board.pending,
    loadingRest: !!gamma && gamma.reading && !gamma.complete,
    partial: !!gamma && gamma.partial,
    complete: !!gamma && gamma.complete,
    error: !!gamma && gamma.failed,
    asOf: null,
    onRetry: () => void gamma?.refresh(),
  };
}

/** Which body and which sources the page uses for a filter record. */
export interface PageMode {
  cryptoBoards: boolean;
  /** Tree view, not searching: the board or gamma tree. */
  treeProper: boolean;
  /** Tree view while searching: the event feed's results as a tree. */
  treeSearch: boolean;
  gamesTree: boolean;
  topicSlug: string | null;
  request: BoardRequest | null;
  feedEnabled: boolean;
}

export function pageModeOf(filters: unknown): PageMode {
  const cryptoBoards = isCryptoBoard(filters);
  const tree = normaliseFilters(filters).viewMode === 'tree';
  const searching = deriveFeedQuery(filters).isSearching;
  const treeProper = tree && !searching;
  return {
    cryptoBoards,
    treeProper,
    treeSearch: tree && searching,
    gamesTree: treeProper && isGamesTree(filters),
    topicSlug: treeProper ? treeTopicSlug(filters) : null,
    request: treeProper ? boardRequest(filters) : null,
    feedEnabled: !cryptoBoards && !treeProper,
  };
}
