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

export const BoardBlock = memo(BoardBlockView);
