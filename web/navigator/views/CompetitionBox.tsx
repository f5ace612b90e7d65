// A competition's matches under one league header.

import { memo } from 'react';

import { eventKey, type BoxItem } from './board-items';
import { Crest, FlagMark } from './cells';
import { MatchRow } from './MatchRow';
import { boardSize, pillWidth, type SizeName } from './sizes';

export interface CompetitionBoxProps {
  box: BoxItem;
  onCardClick?: (event: unknown) => void;
  onOpenMatchOdds?: (event: unknown) => void;
  size?: SizeName;
}

function CompetitionBoxView({ box, onCardClick, onOpenMatchOdds, size = 'list' }: CompetitionBoxProps) {
  const z = boardSize(size);
  const heads = box.threeWay ? ['1', 'X', '2'] : ['1', '2'];
  return (
    <section className={`zv-box ${z.section}`} data-testid="competition-box" data-box-key={box.key}>
      <header className={`zv-box-head ${z.header}`}>
        {box.flagCode ? (
          <FlagMark code={box.flagCode} size={z.headerFlag} />
        ) : (
          <Crest src={box.logo} className={z.headerLogo} />
        )}
        <span className="zv-truncate" data-testid="competition-label">
          {box.label}
        </span>
        <span
          className="zv-end zv-pill-heads"
          style={{ width: pillWidth(z, heads.length), gridTemplateColumns: `repeat(${heads.length}, 1fr)` }}
        >
          {heads.map((head) => (
            <span key={head}>{head}</span>
          ))}
        </span>
      </header>
      {box.events.map((event, i) => (
        <MatchRow
          key={eventKey(event) || i}
          event={event}
          onClick={onCardClick}
          onOpenMatchOdds={onOpenMatchOdds}
          size={size}
        />
      ))}
    </section>
  );
}

export const CompetitionBox = memo(CompetitionBoxView);
