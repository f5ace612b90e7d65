// One match on two lines: time, score, sides, prices, volume and "MO".

import { memo, useRef } from 'react';
import { useTranslation } from 'react-i18next';

import { useTrackOnScreen } from '../feeds/on-screen';
import { eventLines, matchSides } from '../lists/lines';
import { hasMatchOdds } from '../lists/market-groups';
import { eventStartMs } from '../vocabulary/event-clock';
import { liveScoreLine } from '../vocabulary/live-score';
import { fieldsOf } from '../vocabulary/records';
import { Backdrop } from './Backdrop';
import { LIVE_CLOCK, MatchOddsButton, PricePill, ScoreCell, SetScores, SetsWonCell, setsWon, TeamSide } from './cells';
import { isTennisEvent } from './EventCard';
import { eventStatus, eventVolume, formatVolume, HOT_VOLUME } from './formats';
import { boardSize, clockTime, isToday, shortDay, type SizeName } from './sizes';

export interface MatchRowProps {
  event: unknown;
  onClick?: (event: unknown) => void;
  onOpenMatchOdds?: (event: unknown) => void;
  size?: SizeName;
}

const idOf = (event: unknown): string => {
  const id = fieldsOf(event)?.id;
  return typeof id === 'string' ? id : typeof id === 'number' ? String(id) : '';
};

function MatchRowView({ event, onClick, onOpenMatchOdds, size = 'list' }: MatchRowProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLButtonElement | null>(null);
  const id = idOf(event);
  useTrackOnScreen(ref, id);
  const z = boardSize(size);
  const status = eventStatus(event);
  const lines = eventLines(event, true);
  const score = liveScoreLine(event);
  const layout = matchSides(event, lines, score);
  if (!layout) return null;
  const [home, away] = layout.sides;
  const live = fieldsOf(event)?.live === true || status.text.toLowerCase().startsWith('live');
  const tennis = isTennisEvent(event);
  const homeWon = live && tennis ? setsWon(home) : null;
  const awayWon = live && tennis ? setsWon(away) : null;
  const hasSetCounts = homeWon !== null && awayWon !== null;
  const clock = live && !hasSetCounts && score !== null && score.kind !== 'tennis' ? score.clock : null;
  const start = eventStartMs(event);
  const volume = eventVolume(event);
  const hot = volume >= HOT_VOLUME;
  const fields = fieldsOf(event) ?? {};
  const outline = live ? 'zv-outline-live' : hot ? 'zv-outline-hot' : '';
  const firstLabel = lines[0]?.label ?? '';
  const lastLabel = lines[lines.length - 1]?.label ?? '';
  const day = start === null ? '' : isToday(start) ? t('shared.today') : shortDay(start);
  return (
    <button
      ref={ref}
      type="button"
      className={`zv-match ${z.row} ${outline}`}
      data-event-id={id}
      data-live={live ? 'true' : undefined}
      data-testid="match-row"
      onClick={() => onClick?.(event)}
    >
      <Backdrop image={fields.image || fields.icon} bare span={z.backdrop} />
      {clock !== null ? (
        <span
          className={`zv-time zv-span-2 ${z.clock}`}
          style={{ color: LIVE_CLOCK, fontWeight: 700 }}
          data-testid="match-clock"
        >
          {clock}
        </span>
      ) : (
        <>
          <span className={`zv-time ${hasSetCounts ? z.clock : z.day}`} style={{ gridRow: 1 }}>
            {hasSetCounts ? <SetsWonCell won={homeWon} theirs={awayWon} z={z} /> : day}
          </span>
          <span className={`zv-time ${hasSetCounts ? z.clock : z.time}`} style={{ gridRow: 2 }}>
            {hasSetCounts ? (
              <SetsWonCell won={awayWon} theirs={homeWon} z={z} />
            ) : start === null ? (
              ''
            ) : (
              clockTime(start)
            )}
          </span>
        </>
      )}
      <span className="zv-cell" style={{ gridRow: 1, gridColumn: 2 }}>
        {tennis ? (
          <SetScores sets={home.sets} others={away.sets} z={z} />
        ) : (
          <ScoreCell own={home.score} theirs={away.score} z={z} />
        )}
      </span>
      <span className="zv-cell" style={{ gridRow: 2, gridColumn: 2 }}>
        {tennis ? (
          <SetScores sets={away.sets} others={home.sets} z={z} />
        ) : (
          <ScoreCell own={away.score} theirs={home.score} z={z} />
        )}
      </span>
      <span className="zv-cell zv-name-cell" style={{ gridRow: 1, gridColumn: 3 }} data-testid="match-side">
        <TeamSide side={home} title={firstLabel} flag={tennis} z={z} />
      </span>
      <span className="zv-cell zv-name-cell" style={{ gridRow: 2, gridColumn: 3 }} data-testid="match-side">
        <TeamSide side={away} title={lastLabel} flag={tennis} z={z} />
      </span>
      <span className="zv-cell zv-end" style={{ gridRow: 1, gridColumn: 4 }}>
        <PricePill prices={layout.prices} z={z} />
      </span>
      <span className={`zv-cell zv-end zv-gap ${z.lineH}`} style={{ gridRow: 2, gridColumn: 4 }}>
        {volume > 0 && (
          <span className={`${hot ? 'zv-volume-hot' : 'zv-volume'} ${z.volume}`}>{formatVolume(volume)}</span>
        )}
        {onOpenMatchOdds && hasMatchOdds(event) && <MatchOddsButton event={event} onOpen={onOpenMatchOdds} z={z} />}
      </span>
    </button>
  );
}

export const MatchRow = memo(MatchRowView);
