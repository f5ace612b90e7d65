// The compact tennis scoreboard of the market-view header: set games in two
// rows, the current game's points, and the two players with the server marked.

import type { CSSProperties } from 'react';

import { playerNames, scoreValuesOf, serverOf, setCells, shortPlayerName, type GamesMark } from './tennis-score-rules';

const PLAIN = '#e7e5e4';
const MARK_STYLE: Readonly<Record<GamesMark, CSSProperties>> = {
  leader: { color: '#facc15', fontWeight: 700 },
  won: { color: '#4ade80', fontWeight: 700 },
  tied: { color: PLAIN, fontWeight: 700 },
  beaten: { color: PLAIN, fontWeight: 700 },
  plain: { color: PLAIN, fontWeight: 400 },
};

const present = (v: unknown) => v !== undefined && v !== null && String(v) !== '';

export interface TennisScoreWidgetProps {
  event?: { name?: unknown } | null;
  live?: unknown;
  runners?: readonly unknown[];
  slim?: boolean;
  isInline?: boolean;
}

export function TennisScoreWidget({ event, live, runners, slim = true, isInline = true }: TennisScoreWidgetProps) {
  const values = scoreValuesOf(live);
  const names = playerNames(event?.name, runners, values);
  const server = serverOf(values);
  const cells = setCells(values);
  const hasPoints = present(values.player1PointsWon) || present(values.player2PointsWon);
  const row = (player: 0 | 1) => (
    <span
      data-player={player + 1}
      title={names[player]}
      style={{
        display: 'block',
        maxWidth: 100,
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        whiteSpace: 'nowrap',
      }}
    >
      {server === player + 1 && (
        <span
          data-testid="tennis-server"
          style={{
            display: 'inline-block',
            width: 6,
            height: 6,
            borderRadius: 3,
            background: '#facc15',
            marginRight: 3,
            verticalAlign: 'middle',
          }}
        />
      )}
      {slim ? shortPlayerName(names[player]) : names[player]}
    </span>
  );
  return (
    <span
      data-testid="tennis-score"
      data-inline={isInline ? 'true' : 'false'}
      style={{ display: 'inline-flex', alignItems: 'center', gap: 4, fontSize: 11, lineHeight: '12px' }}
    >
      {cells.length > 0 && (
        <span data-testid="tennis-sets" style={{ display: 'inline-flex', gap: 3 }}>
          {cells.map((cell, i) => (
            <span key={i} data-set={i + 1} style={{ display: 'inline-flex', flexDirection: 'column' }}>
              <span data-mark={cell.marks[0]} style={MARK_STYLE[cell.marks[0]]}>
                {cell.games[0]}
              </span>
              <span data-mark={cell.marks[1]} style={MARK_STYLE[cell.marks[1]]}>
                {cell.games[1]}
              </span>
            </span>
          ))}
        </span>
      )}
      {hasPoints && (
        <span
          data-testid="tennis-points"
          style={{
            display: 'inline-flex',
            flexDirection: 'column',
            padding: '0 3px',
            background: '#292524',
            borderRadius: 2,
            color: '#facc15',
          }}
        >
          <span>{String(values.player1PointsWon ?? '')}</span>
          <span>{String(values.player2PointsWon ?? '')}</span>
        </span>
      )}
      <span style={{ display: 'inline-flex', flexDirection: 'column', color: PLAIN }}>
        {row(0)}
        {row(1)}
      </span>
    </span>
  );
}
