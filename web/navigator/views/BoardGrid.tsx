// The cards view: a grid of blocks in wide windows, a dense list in narrow
// ones, rendered a few blocks per frame, with one featured future, endless
// loading and its messages.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { useEventWatchlist } from '../state/watchlist';
import { useWindowWidth } from '../../shell/useWindowWidth';
import { BoardBlock } from './BoardBlock';
import { buildBoardItems, eventKey, type BoardItem } from './board-items';
import { eventVolume, HOT_VOLUME } from './formats';
import { LazyMount } from './LazyMount';

import './board.css';

export const LIST_MODE_BELOW_PX = 768;
export const FIRST_ROWS = 16;
export const ROWS_PER_FRAME = 12;
export const FRAME_FALLBACK_MS = 16;
export const SENTINEL_MARGIN_PX = 400;

export interface BoardGridProps {
  events: readonly unknown[];
  loading?: boolean;
  loadingMore?: boolean;
  hasMore?: boolean;
  onLoadMore?: () => void;
  onRetry?: () => void;
  onCardClick?: (event: unknown) => void;
  onOpenMatchOdds?: (event: unknown) => void;
  error?: unknown;
  isSportsCategory?: boolean;
  isMatchesMode?: boolean;
  groupByCompetition?: boolean;
}

export function gridColumns(width: number): number {
  if (width >= 2400) return 4;
  if (width >= 1280) return 3;
  if (width >= LIST_MODE_BELOW_PX) return 2;
  return 1;
}

/** The ids of at most one featured event: the first future block of $1,000,000 or more. */
export function featuredIds(blocks: readonly BoardItem[]): Set<string> {
  for (const block of blocks) {
    if (block.kind !== 'future') continue;
    if (eventVolume(block.event) >= HOT_VOLUME) return new Set([eventKey(block.event)]);
  }
  return new Set();
}

const nextFrame = (callback: () => void): (() => void) => {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(callback, FRAME_FALLBACK_MS);
  return () => clearTimeout(id);
};

/** How many events to show: 16 at first, 12 more a frame; back to 16 on a new first event or a shorter list. */
export function useProgressiveCount(events: readonly unknown[]): number {
  const firstKey = events.length > 0 ? eventKey(events[0]) : '';
  const length = events.length;
  const [state, setState] = useState({ firstKey, length, shown: FIRST_ROWS });
  let current = state;
  if (state.firstKey !== firstKey || length < state.length) {
    current = { firstKey, length, shown: FIRST_ROWS };
    setState(current);
  } else if (state.length !== length) {
    current = { ...state, length };
    setState(current);
  }
  const shown = Math.min(current.shown, length);
  // Keyed on the state itself, not on the count: a frame's step and a new list
  // can land in one render (a frame that fires before the filter change is
  // rendered), which spends that frame and leaves the count at 16 as before,
  // so an effect keyed on the count would never ask for the next one.
  useEffect(() => {
    if (current.shown >= current.length) return undefined;
    return nextFrame(() => setState((s) => ({ ...s, shown: s.shown + ROWS_PER_FRAME })));
  }, [current]);
  return shown;
}

function Placeholders({ list, cards }: { list: boolean; cards: number }) {
  if (list)
    return (
      <div className="zv-placeholders" data-testid="board-placeholders">
        {[0, 1].map((box) => (
          <div key={box} className="zv-box zv-placeholder-box">
            {[0, 1, 2].map((row) => (
              <div key={row} className="zv-placeholder-row" />
            ))}
          </div>
        ))}
      </div>
    );
  return (
    <>
      {Array.from({ length: cards }, (_, i) => (
        <div key={i} className="zv-placeholder-card" data-testid="board-placeholder" />
      ))}
    </>
  );
}

export function BoardGrid({
  events,
  loading = false,
  loadingMore = false,
  hasMore = false,
  onLoadMore,
  onRetry,
  onCardClick,
  onOpenMatchOdds,
  error = null,
  isSportsCategory = false,
  isMatchesMode = false,
  groupByCompetition = false,
}: BoardGridProps) {
  const width = useWindowWidth();
  const listMode = width < LIST_MODE_BELOW_PX;
  const shown = useProgressiveCount(events);
  const { entries, toggleWatchlist } = useEventWatchlist();
  const watchedSet = useMemo(() => new Set(entries.map((entry) => String(entry.eventId))), [entries]);
  const visible = useMemo(() => events.slice(0, shown), [events, shown]);
  const blocks = useMemo(
    () =>
      buildBoardItems(visible, {
        group: listMode && isSportsCategory && groupByCompetition,
        sports: isSportsCategory,
      }),
    [visible, listMode, isSportsCategory, groupByCompetition],
  );
  const featured = useMemo(() => (listMode ? new Set<string>() : featuredIds(blocks)), [blocks, listMode]);

  const caughtUp = shown >= events.length;
  const canLoad = hasMore && !loading && !loadingMore && caughtUp;
  const latest = useRef({ canLoad, onLoadMore });
  latest.current = { canLoad, onLoadMore };
  const observer = useRef<IntersectionObserver | null>(null);
  const inView = useRef(false);
  const sentinel = useCallback((element: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    observer.current = new IntersectionObserver(
      (entries) => {
        inView.current = entries.some((entry) => entry.isIntersecting);
        if (inView.current && latest.current.canLoad) latest.current.onLoadMore?.();
      },
      { rootMargin: `${SENTINEL_MARGIN_PX}px` },
    );
    observer.current.observe(element);
  }, []);
  // A sentinel already in view when loading becomes possible asks at once.
  useEffect(() => {
    if (canLoad && inView.current) onLoadMore?.();
  }, [canLoad, onLoadMore]);

  if (events.length === 0 && !error && (loading || loadingMore || hasMore))
    return (
      <div
        className={listMode ? 'zv-board-list' : 'zv-board-grid'}
        data-testid="board-loading"
        style={gridStyle(listMode, width)}
      >
        <Placeholders list={listMode} cards={12} />
      </div>
    );
  if (error)
    return (
      <div className="zv-board-message" data-testid="board-error">
        Failed to load events.{' '}
        <button type="button" className="zv-link" onClick={() => (onRetry ?? onLoadMore)?.()}>
          Retry
        </button>
      </div>
    );
  if (events.length === 0)
    return (
      <div className="zv-board-message" data-testid="board-empty">
        No events match your filters.
      </div>
    );

  const size = (block: BoardItem) =>
    listMode ? 'list' : block.kind !== 'box' && featured.has(eventKey(block.event)) ? 'featured' : 'card';
  const drawn: ReactNode[] = blocks.map((block) => {
    const isFeatured = size(block) === 'featured';
    return (
      <LazyMount
        key={block.key}
        className={isFeatured ? 'zv-block zv-featured' : 'zv-block'}
        data-featured={isFeatured ? 'true' : undefined}
        data-block-key={block.key}
      >
        <BoardBlock
          block={block}
          watchedSet={watchedSet}
          onToggleWatchlist={toggleWatchlist}
          onCardClick={onCardClick}
          onOpenMatchOdds={onOpenMatchOdds}
          isMatchesMode={isMatchesMode}
          size={size(block)}
          sports={isSportsCategory}
        />
      </LazyMount>
    );
  });
  return (
    <div className="zv-board" data-testid="board" data-mode={listMode ? 'list' : 'grid'}>
      <div className={listMode ? 'zv-board-list' : 'zv-board-grid'} style={gridStyle(listMode, width)}>
        {drawn}
        {loadingMore && hasMore && <Placeholders list={listMode} cards={4} />}
      </div>
      <div ref={sentinel} className="zv-sentinel" data-testid="board-sentinel" />
    </div>
  );
}

function gridStyle(listMode: boolean, width: number) {
  return listMode ? undefined : { gridTemplateColumns: `repeat(${gridColumns(width)}, minmax(0, 1fr))` };
}
