// The tennis matrix itself: the match's header, what-if rows, the set grid of
// win odds for every game score, the score and what the next point does to
// the price. Hovering a figure hands runner 1's probability of it up, for the
// ladders' preview.

import { memo, useCallback, useMemo, useState, type CSSProperties, type ReactNode } from 'react';

import {
  buildTennisMatrix,
  tennisPointCall,
  type GridCell,
  type MatrixRunner,
  type TennisMatrix,
} from '../../match-model';
import type { TennisScore } from '../../../scores/tennis-score';
import {
  cellBand,
  changeBadge,
  currentSetDecided,
  isPastCell,
  oddsText,
  playerLabels,
  pointTexts,
  scenarioLabel,
  scoreLine,
  snapToLadder,
  type TennisLadderGrid,
} from '../matrix-format';
import {
  BADGE_STYLE,
  BAND_BACKGROUND,
  matrixOddsColour,
  MUTED_TEXT,
  NEUTRAL_TEXT,
  PLAYER_COLOUR,
  SURFACE_COLOUR,
} from './matrix-colours';

type Side = 'p1' | 'p2';

export interface TennisMatrixViewProps {
  priceA: number;
  priceB: number;
  comp?: string | null;
  league?: string | null;
  tournament?: string | null;
  startTime?: string | number | null;
  r1: Required<MatrixRunner>;
  r2: Required<MatrixRunner>;
  score: TennisScore | null;
  /** Runner 1's probability of the hovered figure, or null when none is hovered. */
  onHoverResult: (p: number | null) => void;
  ladderGrid: TennisLadderGrid;
  onClose: () => void;
  onPickOdd?: (runnerId: string, p: number) => void;
  className?: string;
}

type ReadyMatrix = Extract<TennisMatrix, { ready: true }>;

const SECTION: CSSProperties = { margin: '8px 0 4px', fontSize: 11, color: MUTED_TEXT, textTransform: 'none' };
const CHIP: CSSProperties = {
  display: 'inline-block',
  minWidth: 38,
  textAlign: 'right',
  padding: '1px 4px',
  borderRadius: 3,
  background: 'rgba(41, 37, 36, 0.9)',
  fontVariantNumeric: 'tabular-nums',
};

const capitalised = (word: string): string => (word === '' ? '' : word.charAt(0).toUpperCase() + word.slice(1));
const finiteOrNull = (p: number | null | undefined): number | null =>
  typeof p === 'number' && Number.isFinite(p) ? p : null;

function OddsChip({
  p,
  runnerId,
  onPickOdd,
}: {
  p: number;
  runnerId: string;
  onPickOdd?: TennisMatrixViewProps['onPickOdd'];
}) {
  const pick = onPickOdd && Number.isFinite(p) ? () => onPickOdd(runnerId, p) : undefined;
  return (
    <span
      data-odds=""
      onClick={pick}
      style={{ ...CHIP, color: matrixOddsColour(p), cursor: pick ? 'pointer' : 'default' }}
    >
      {oddsText(p)}
    </span>
  );
}

function TennisMatrixViewImpl(props: TennisMatrixViewProps) {
  const { priceA, priceB, comp, league, tournament, startTime, r1, r2, score } = props;
  const matrix = useMemo(
    () =>
      buildTennisMatrix({
        priceA,
        priceB,
        comp: comp ?? '',
        league: league ?? '',
        tournament: tournament ?? '',
        startTime: startTime ?? null,
        r1,
        r2,
        score,
      }),
    // The runners by value: a new object with the same id and name is the same match.
    [priceA, priceB, comp, league, tournament, startTime, r1.id, r1.name, r2.id, r2.name, score],
  );
  if (!matrix.ready)
    return (
      <div
        data-testid="tennis-matrix-waiting"
        className={props.className}
        style={{ padding: 8, color: MUTED_TEXT, fontSize: 12 }}
      >
        Waiting for market price…
      </div>
    );
  return <ReadyView {...props} matrix={matrix} />;
}

function ReadyView({
  matrix,
  r1,
  r2,
  score,
  onHoverResult,
  ladderGrid,
  onClose,
  onPickOdd,
  className,
}: TennisMatrixViewProps & { matrix: ReadyMatrix }) {
  const [side, setSide] = useState<Side>('p1');
  const [hovered, setHovered] = useState<string | null>(null);
  const names = [r1.name, r2.name] as const;
  const labels = useMemo(() => playerLabels(r1.name, r2.name), [r1.name, r2.name]);
  const s = matrix.state;
  const live = !matrix.priceOnly && score !== null;
  const format = { bestOfSets: matrix.bestOfSets, finalSetRule: matrix.finalSetRule };
  const nowProb = matrix.whatIf[0]?.p1.prob ?? Number.NaN;
  const setDecided = currentSetDecided(s, format);
  const matchDecided = nowProb >= 0.9995 || nowProb <= 0.0005;
  const chosen = side === 'p1' ? 0 : 1;
  const forSide = (prob1: number) => (side === 'p1' ? prob1 : 1 - prob1);

  const hover = useCallback(
    (key: string | null, p: number | null) => {
      setHovered(key);
      onHoverResult(finiteOrNull(p));
    },
    [onHoverResult],
  );
  const hoverProps = (key: string, p: number | null) => ({
    onMouseEnter: () => hover(key, p),
    'data-hover-key': key,
    'data-hovered': hovered === key ? 'true' : undefined,
  });

  // ---- the set grid's marks ----
  const serverSide: Side = s.server === 'X' ? 'p1' : 'p2';
  const chosenServes = serverSide === side;
  const rings = live && !s.inTiebreak && !setDecided && !matchDecided;
  const winCell = side === 'p1' ? [s.gamesX + 1, s.gamesY] : [s.gamesX, s.gamesY + 1];
  const loseCell = side === 'p1' ? [s.gamesX, s.gamesY + 1] : [s.gamesX + 1, s.gamesY];
  const trail = useMemo(() => {
    const set = new Set<string>();
    for (const pair of score?.trail ?? []) set.add(`${pair[0]}-${pair[1]}`);
    return set;
  }, [score]);
  const current = `${s.gamesX}-${s.gamesY}`;
  const hasPath = live && [...trail].some((k) => k !== current);

  let legendState: ReactNode;
  if (matchDecided) legendState = <span>Match decided</span>;
  else if (setDecided) legendState = <span>Set decided</span>;
  else if (s.inTiebreak) legendState = <span>Tiebreak — winner takes the set</span>;
  else
    legendState = (
      <>
        <Swatch ring="#22c55e" />
        <span>
          {labels.short[chosen]} {chosenServes ? 'holds' : 'breaks'}
        </span>
        <Swatch ring="#ef4444" />
        <span>{chosenServes ? 'Broken' : 'Held'}</span>
      </>
    );

  const cellView = (g: number, h: number, cell: GridCell | null) => {
    const key = `${g}-${h}`;
    const past = live && isPastCell(g, h, s, setDecided);
    const value = cell && !past ? forSide(cell.prob1) : null;
    const title =
      cell && !past
        ? `${key} · ${labels.short[0]} ${oddsText(cell.prob1)} / ${labels.short[1]} ${oddsText(1 - cell.prob1)}`
        : key;
    const isCurrent = live && key === current;
    const ring = isCurrent
      ? '#facc15'
      : rings && g === winCell[0] && h === winCell[1]
        ? '#22c55e'
        : rings && g === loseCell[0] && h === loseCell[1]
          ? '#ef4444'
          : null;
    const onTrail = live && trail.has(key) && !isCurrent;
    return (
      <td
        key={h}
        title={title}
        data-cell={key}
        data-past={past ? 'true' : undefined}
        data-ring={isCurrent ? 'current' : ring === '#22c55e' ? 'win' : ring === '#ef4444' ? 'lose' : undefined}
        data-trail={onTrail ? 'true' : undefined}
        {...hoverProps(`grid:${key}`, cell && !past ? cell.prob1 : null)}
        style={{
          position: 'relative',
          width: 24,
          height: 20,
          // The tiebreak cell's odds sit lower, under its "tb".
          padding: cell?.terminal === 'tb' ? '6px 0 0' : 0,
          textAlign: 'center',
          fontSize: 9,
          fontVariantNumeric: 'tabular-nums',
          color: value === null ? MUTED_TEXT : NEUTRAL_TEXT,
          background: value === null ? 'transparent' : BAND_BACKGROUND[cellBand(value)],
          outline: ring ? `2px solid ${ring}` : onTrail ? '1px dashed #a8a29e' : undefined,
          outlineOffset: -2,
          boxShadow: hovered === `grid:${key}` ? 'inset 0 0 0 1px #fafaf9' : undefined,
        }}
      >
        {value === null ? '·' : oddsText(value)}
        {cell?.terminal === 'tb' && (
          <span style={{ position: 'absolute', top: 0, right: 1, fontSize: 6, lineHeight: '7px', color: '#facc15' }}>
            tb
          </span>
        )}
      </td>
    );
  };

  const line = live && score ? scoreLine(score) : null;

  // ---- next point ----
  const point = matrix.point;
  const nextRows = point
    ? ([
        { wins: true, after: side === 'p1' ? point.ifP1Wins : point.ifP1Loses, winner: serverOfWinner(side, true) },
        { wins: false, after: side === 'p1' ? point.ifP1Loses : point.ifP1Wins, winner: serverOfWinner(side, false) },
      ] as const)
    : [];
  const nowSnap = snapToLadder(forSide(nowProb), ladderGrid);
  const [ptA, ptB] = pointTexts(s);

  return (
    <div
      className={className}
      data-testid="tennis-matrix-view"
      onMouseLeave={() => hover(null, null)}
      style={{ padding: 6, color: NEUTRAL_TEXT, fontFamily: 'system-ui, sans-serif', fontSize: 12 }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
        <strong
          data-testid="tennis-matrix-header"
          style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
        >
          {labels.short[0]} v {labels.short[1]}
        </strong>
        <button
          type="button"
          data-testid="tennis-matrix-close"
          title="Hide the tennis matrix"
          aria-label="Hide the tennis matrix"
          onClick={onClose}
          style={{ background: 'transparent', border: 'none', color: MUTED_TEXT, cursor: 'pointer', fontSize: 14 }}
        >
          ×
        </button>
      </div>
      <div data-testid="tennis-matrix-tags" style={{ display: 'flex', gap: 4, margin: '2px 0 6px', fontSize: 10 }}>
        <Tag>{matrix.tour}</Tag>
        <Tag colour={SURFACE_COLOUR[matrix.surface]}>{capitalised(matrix.surface)}</Tag>
        <Tag>BO{matrix.bestOfSets}</Tag>
      </div>

      <div data-testid="tennis-matrix-if">
        {matrix.whatIf.slice(1).map((row) => (
          <div
            key={row.label}
            {...hoverProps(`if:${row.label}`, row.p1.prob)}
            style={{
              display: 'flex',
              alignItems: 'center',
              gap: 4,
              padding: '1px 2px',
              background: hovered === `if:${row.label}` ? 'rgba(250, 250, 249, 0.08)' : undefined,
            }}
          >
            <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
              If {scenarioLabel(row.label, names, labels.label)}
            </span>
            <OddsChip p={row.p1.prob} runnerId={r1.id} onPickOdd={onPickOdd} />
            <OddsChip p={row.p2.prob} runnerId={r2.id} onPickOdd={onPickOdd} />
          </div>
        ))}
      </div>

      <div style={SECTION}>Set grid</div>
      <div role="group" style={{ display: 'flex', gap: 2, marginBottom: 4 }}>
        {(['p1', 'p2'] as const).map((p, i) => (
          <button
            key={p}
            type="button"
            data-player-switch={p}
            aria-pressed={side === p}
            onClick={() => setSide(p)}
            style={{
              flex: 1,
              fontSize: 11,
              padding: '2px 4px',
              border: '1px solid #57534e',
              borderRadius: 3,
              cursor: 'pointer',
              color: side === p ? '#0c0a09' : NEUTRAL_TEXT,
              background: side === p ? PLAYER_COLOUR[i] : 'transparent',
            }}
          >
            {labels.short[i]}
          </button>
        ))}
      </div>
      {live && (
        <div
          data-testid="tennis-matrix-legend"
          style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 4, fontSize: 10, marginBottom: 4 }}
        >
          <Swatch ring="#facc15" />
          <span>Now</span>
          {legendState}
          {hasPath && (
            <>
              <Swatch dashed />
              <span>Path</span>
            </>
          )}
        </div>
      )}
      <table data-testid="tennis-matrix-grid" style={{ borderCollapse: 'separate', borderSpacing: 1 }}>
        <thead>
          <tr>
            <th />
            {Array.from({ length: 8 }, (_, h) => (
              <th key={h} style={{ fontSize: 9, color: PLAYER_COLOUR[1], fontWeight: 400 }}>
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {matrix.grid.rows.map((row, g) => (
            <tr key={g}>
              <th style={{ fontSize: 9, color: PLAYER_COLOUR[0], fontWeight: 400, paddingRight: 2 }}>{g}</th>
              {row.map((cell, h) => cellView(g, h, cell))}
            </tr>
          ))}
        </tbody>
      </table>

      {line && (
        <>
          <div style={SECTION}>Score</div>
          <div
            data-testid="tennis-matrix-score"
            style={{ display: 'flex', gap: 6, fontVariantNumeric: 'tabular-nums' }}
          >
            {line.sets.map((pair, i) => (
              <span key={i} style={{ color: MUTED_TEXT }}>
                {pair}
              </span>
            ))}
            {line.setsTotal !== null && <span style={{ color: MUTED_TEXT }}>Sets {line.setsTotal}</span>}
            <strong>{line.games}</strong>
          </div>
        </>
      )}

      {point && (
        <div data-testid="tennis-matrix-next-point">
          <div style={SECTION}>Next point</div>
          <div data-testid="tennis-matrix-point-score" style={{ fontVariantNumeric: 'tabular-nums' }}>
            {s.inTiebreak ? 'TB ' : ''}
            {s.server === 'X' && <ServerDot />}
            <span style={{ color: PLAYER_COLOUR[0] }}>{ptA}</span>
            {' – '}
            <span style={{ color: PLAYER_COLOUR[1] }}>{ptB}</span>
            {s.server === 'Y' && <ServerDot />}
          </div>
          <div style={{ fontSize: 10, color: MUTED_TEXT, marginBottom: 2 }}>
            {labels.short[s.server === 'X' ? 0 : 1]} serving
          </div>
          {nextRows.map((row) => {
            const call = tennisPointCall(s, row.winner, matrix.bestOfSets, matrix.finalSetRule);
            const next = snapToLadder(forSide(row.after.p1.prob), ladderGrid);
            const badge = changeBadge(nowSnap?.odds, next?.odds);
            const key = `point:${row.winner}`;
            return (
              <div
                key={key}
                data-next-point={row.wins ? 'wins' : 'loses'}
                {...hoverProps(key, row.after.p1.prob)}
                style={{
                  padding: '2px 2px',
                  background: hovered === key ? 'rgba(250, 250, 249, 0.08)' : undefined,
                }}
              >
                <div>
                  {labels.label[chosen]}{' '}
                  <span style={{ color: row.wins ? '#4ade80' : '#f87171' }}>{row.wins ? 'wins' : 'loses'}</span> the
                  point
                </div>
                <div style={{ display: 'flex', alignItems: 'center', gap: 4, fontVariantNumeric: 'tabular-nums' }}>
                  <span data-point-call="" style={{ minWidth: 52 }}>
                    {call.parts && !call.big ? (
                      <>
                        {call.tb ? 'TB ' : ''}
                        <span style={{ color: PLAYER_COLOUR[0] }}>{call.parts[0]}</span>–
                        <span style={{ color: PLAYER_COLOUR[1] }}>{call.parts[1]}</span>
                      </>
                    ) : (
                      <strong style={{ color: '#0c0a09', background: '#facc15', borderRadius: 3, padding: '0 3px' }}>
                        {call.call}
                      </strong>
                    )}
                  </span>
                  <span
                    data-badge=""
                    style={{ ...BADGE_STYLE[badge.tone], borderRadius: 3, padding: '0 3px', fontSize: 10 }}
                  >
                    {badge.text}
                  </span>
                  <span style={{ color: MUTED_TEXT }}>{nowSnap ? `${nowSnap.text} →` : '—'}</span>
                  <strong data-next-odds="">{next ? next.text : '—'}</strong>
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** Who takes the next point in a row: the chosen player when he wins it, else the other. */
function serverOfWinner(side: Side, wins: boolean): 'X' | 'Y' {
  return (side === 'p1') === wins ? 'X' : 'Y';
}

function Tag({ children, colour }: { children: ReactNode; colour?: string | undefined }) {
  return (
    <span style={{ padding: '0 4px', borderRadius: 3, border: '1px solid #57534e', color: colour ?? NEUTRAL_TEXT }}>
      {children}
    </span>
  );
}

function Swatch({ ring, dashed = false }: { ring?: string; dashed?: boolean }) {
  return (
    <span
      style={{
        display: 'inline-block',
        width: 9,
        height: 9,
        borderRadius: 2,
        border: dashed ? '1px dashed #a8a29e' : `2px solid ${ring ?? NEUTRAL_TEXT}`,
        boxSizing: 'border-box',
      }}
    />
  );
}

function ServerDot() {
  return (
    <span
      data-testid="tennis-matrix-server"
      style={{
        display: 'inline-block',
        width: 6,
        height: 6,
        borderRadius: 3,
        background: '#facc15',
        margin: '0 3px',
        verticalAlign: 'middle',
      }}
    />
  );
}

/** The whole panel, re-rendered only when one of its inputs changes. */
export const TennisMatrixView = memo(TennisMatrixViewImpl);
