import { Fragment, type CSSProperties, type ReactNode } from 'react';
import type { LiveScore, ScorePair } from '../vocabulary/live-score';

export interface LiveScoreLineProps {
  line?: LiveScore | null;
  className?: string;
}

const runStyle: CSSProperties = {
  display: 'inline',
  verticalAlign: 'baseline',
  whiteSpace: 'nowrap',
  fontVariantNumeric: 'tabular-nums',
};

const SEMIBOLD: CSSProperties = { fontWeight: 600 };
const NORMAL: CSSProperties = { fontWeight: 400 };

function pair(p: ScorePair): string {
  return `${p.home}-${p.away}`;
}

/** One no-wrap run: clock, then the sets or the score, then the map under way. */
export function LiveScoreLine({ line, className }: LiveScoreLineProps): ReactNode {
  if (!line) return null;
  const parts: ReactNode[] = [];
  if (line.clock) parts.push(<span key="clock">{line.clock}</span>);
  if (line.kind === 'tennis') {
    line.sets.forEach((set, index) => {
      const last = index === line.sets.length - 1;
      parts.push(
        <span key={`set-${index}`} style={last ? SEMIBOLD : NORMAL}>
          {pair(set)}
        </span>,
      );
    });
  } else if (line.score) {
    parts.push(
      <span key="score" style={SEMIBOLD}>
        {pair(line.score)}
      </span>,
    );
  }
  if (line.kind === 'esports' && line.current) {
    parts.push(
      <span key="map" style={NORMAL}>
        ({pair(line.current)})
      </span>,
    );
  }
  return (
    <span className={className} style={runStyle} title={line.text}>
      {parts.map((part, index) => (
        <Fragment key={index}>
          {index > 0 ? ' ' : null}
          {part}
        </Fragment>
      ))}
    </span>
  );
}
