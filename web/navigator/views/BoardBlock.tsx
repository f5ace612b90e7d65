// Draws one board block: a box of matches, a future, or a plain card.

import { memo } from 'react';

import type { BoardItem } from './board-items';
import { CompetitionBox } from './CompetitionBox';
import { EventCard } from './EventCard';
import { FutureBox } from './FutureBox';
import type { SizeName } from './sizes';

export interface BoardBlockProps {
  block: BoardItem;
  watchedSet: ReadonlySet<string>;
  onToggleWatchlist?: (event: unknown) => void;
  onCardClick?: (event: unknown) => void;
  onOpenMatchOdds?: (event: unknown) => void;
  isMatchesMode?: boolean;
  size?: SizeName;
  sports?: boolean;
}

const idText = (event: unknown): string => {
  const id = (event as { id?: unknown } | null)?.id;
  return typeof id === 'string' ? id : typeof id === 'number' ? String(id) : '';
};

function BoardBlockView({
  block,
  watchedSet,
  onToggleWatchlist,
  onCardClick,
  onOpenMatchOdds,
  isMatchesMode = false,
  size = 'list',
  sports = true,
}: BoardBlockProps) {
  if (block.kind === 'box')
    return <CompetitionBox box={block} onCardClick={onCardClick} onOpenMatchOdds={onOpenMatchOdds} size={size} />;
  if (block.kind === 'future')
    return (
      <FutureBox
        event={block.event}
        onClick={onCardClick}
        onOpenMatchOdds={onOpenMatchOdds}
        size={size}
        sports={sports}
      />
    );
  return (
    <EventCard
      event={block.event}
      onClick={onCardClick}
      onOpenMatchOdds={onOpenMatchOdds}
      watched={watchedSet.has(idText(block.event))}
      onToggleWatchlist={onToggleWatchlist}
      isSportsCategory={sports}
      compact={isMatchesMode}
    />
  );
}

/** Whether two builds of a block draw the same: the grid builds its blocks afresh at every step. */
export function sameBlock(a: BoardItem, b: BoardItem): boolean {
  if (a === b) return true;
  if (a.kind === 'box' && b.kind === 'box')
    return (
      a.key === b.key &&
      a.label === b.label &&
      a.flagCode === b.flagCode &&
      a.logo === b.logo &&
      a.threeWay === b.threeWay &&
      a.events.length === b.events.length &&
      a.events.every((event, i) => event === b.events[i])
    );
  return a.kind === b.kind && a.key === b.key && a.kind !== 'box' && b.kind !== 'box' && a.event === b.event;
}

// Each step of the grid's catching up builds every block again; a block whose
// events are the same objects draws the same and is skipped.
export const BoardBlock = memo(BoardBlockView, (prev, next) => {
  const keys = Object.keys({ ...prev, ...next }) as (keyof BoardBlockProps)[];
  return keys.every((key) => (key === 'block' ? sameBlock(prev.block, next.block) : Object.is(prev[key], next[key])));
});
