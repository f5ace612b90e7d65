// The card of one event that is not drawn as a match row: a future, a topic
// event, or a sports event without a match layout. Clicking it opens the
// event; "MO" opens its match-odds market at once.

import { memo } from 'react';

import { eventLines, teamSides, type MatchSide } from '../lists/lines';
import { hasMatchOdds } from '../lists/market-groups';
import { leagueOf } from '../vocabulary/marks';
import { liveScoreLine } from '../vocabulary/live-score';
import { fieldsOf } from '../vocabulary/records';
import { splitParticipants } from '../../streams/catalogue/text';
import { Backdrop } from './Backdrop';
import { Crest, FlagMark, innerAction, MatchOddsButton } from './cells';
import { FlashValue } from './FlashValue';
import {
  decimalOdds,
  eventStatus,
  eventVolume,
  favouriteIndex,
  formatVolume,
  HOT_VOLUME,
  priceColour,
  WARM_VOLUME,
  type EventStatus,
} from './formats';
import { LiveScoreLine } from './LiveScoreLine';
import { boardSize } from './sizes';

const CARD = boardSize('card');

export interface EventCardProps {
  event: unknown;
  onClick?: (event: unknown) => void;
  onOpenMatchOdds?: (event: unknown) => void;
  watched?: boolean;
  onToggleWatchlist?: (event: unknown) => void;
  isSportsCategory?: boolean;
  compact?: boolean;
}

const lower = (v: unknown): string => (typeof v === 'string' ? v.toLowerCase() : '');

export function isTennisEvent(event: unknown): boolean {
  const fields = fieldsOf(event);
  if (!fields) return false;
  const tags = Array.isArray(fields.tags) ? fields.tags : [];
  if (tags.some((tag) => lower(fieldsOf(tag)?.slug) === 'tennis')) return true;
  const series = lower(fields.seriesSlug);
  return series === 'atp' || series === 'wta';
}

/** A tennis match's status shows only its set: "Set n", "Set n tie-break", else the clock, else "Live". */
export function tennisSetText(clock: string | null | undefined): string {
  const text = (clock ?? '').trim();
  const set = /^S\s*(\d+)$/i.exec(text);
  if (set) return `Set ${set[1]}`;
  const tieBreak = /^TB\s*(\d+)$/i.exec(text);
  if (tieBreak) return `Set ${tieBreak[1]} tie-break`;
  return text !== '' ? text : 'Live';
}

/** A price as a whole percentage, clamped to 0–100; 0 when it is no number. */
export function wholePercent(price: unknown): number {
  const p = typeof price === 'number' && Number.isFinite(price) ? price : 0;
  return Math.min(100, Math.max(0, Math.round(p * 100)));
}

const isLiveStatus = (event: unknown, status: EventStatus): boolean =>
  fieldsOf(event)?.live === true || status.text.toLowerCase().startsWith('live');

function StatusChip({ status, live }: { status: EventStatus; live: boolean }) {
  if (status.text === '') return null;
  const lowered = status.text.toLowerCase();
  const tone = live
    ? 'zv-chip-live'
    : lowered.startsWith('in ') || lowered.startsWith('ends in')
      ? 'zv-accent'
      : 'zv-ink';
  return (
    <span className={`zv-chip ${tone}`} data-testid="event-status">
      {live && <span className="zv-live-dot" aria-hidden="true" />}
      {status.line ? <LiveScoreLine line={status.line} /> : status.text}
    </span>
  );
}

function Star({ watched, onToggle }: { watched: boolean; onToggle: () => void }) {
  const label = watched ? 'Remove from watchlist' : 'Add to watchlist';
  return (
    <span
      role="button"
      tabIndex={0}
      aria-label={label}
      title={label}
      className={`zv-star ${watched ? 'zv-star-on' : ''}`}
      {...innerAction(onToggle)}
    >
      {watched ? '★' : '☆'}
    </span>
  );
}

function SideLead({ side }: { side: MatchSide }) {
  return (
    <span className="zv-side-lead">
      <Crest src={side.logo} className="zv-crest-14" round />
      {side.sets?.map((set, i) => (
        <span key={i} className={set.won ? 'zv-accent zv-bold' : set.inPlay ? 'zv-bold' : ''}>
          <FlashValue value={set.games} flash="score" />
        </span>
      ))}
    </span>
  );
}

function EventCardView({
  event,
  onClick,
  onOpenMatchOdds,
  watched = false,
  onToggleWatchlist,
  isSportsCategory = false,
  compact = false,
}: EventCardProps) {
  const fields = fieldsOf(event) ?? {};
  const title = typeof fields.title === 'string' ? fields.title : '';
  const lines = eventLines(event, isSportsCategory);
  const isMatch = isSportsCategory && splitParticipants(title).length === 2;
  const league = isMatch ? leagueOf(event) : null;
  const header = league?.label ?? title;
  let status = eventStatus(event);
  const live = isLiveStatus(event, status);
  const favourite = favouriteIndex(lines.map((line) => line.price));
  const score = liveScoreLine(event);
  const sides = isMatch && isTennisEvent(event) && lines.length >= 2 ? teamSides(event, lines, score) : null;
  if (sides && status.line?.kind === 'tennis') status = { text: tennisSetText(status.line.clock), role: status.role };
  const volume = eventVolume(event);
  const hot = volume >= HOT_VOLUME;
  const warm = !hot && volume >= WARM_VOLUME;
  const showMo = isSportsCategory && onOpenMatchOdds !== undefined && hasMatchOdds(event);
  return (
    <button
      type="button"
      className={`zv-card ${hot ? 'zv-card-hot' : warm ? 'zv-card-warm' : ''} ${compact ? 'zv-card-compact' : ''}`}
      data-event-id={typeof fields.id === 'string' || typeof fields.id === 'number' ? String(fields.id) : undefined}
      data-testid="event-card"
      onClick={() => onClick?.(event)}
    >
      <Backdrop image={fields.image || fields.icon} />
      <span className="zv-card-head">
        {isSportsCategory && <FlagMark code={league?.flagCode} />}
        {isSportsCategory ? (
          <span className="zv-card-label">{header}</span>
        ) : (
          <span className="zv-card-title">{header}</span>
        )}
        {showMo && onOpenMatchOdds && <MatchOddsButton event={event} onOpen={onOpenMatchOdds} z={CARD} />}
      </span>
      <span className="zv-card-lines">
        {lines.map((line, i) => {
          const percent = wholePercent(line.price);
          const side = sides ? (i === 0 ? sides[0] : i === lines.length - 1 ? sides[1] : null) : null;
          return (
            <span key={`${line.label}-${i}`} className="zv-card-line" data-testid="outcome-line">
              <span className="zv-card-line-label" title={line.label}>
                {side && <SideLead side={side} />}
                <span className="zv-truncate">{side ? side.name : line.label}</span>
              </span>
              <span className={i === favourite ? 'zv-accent zv-value' : 'zv-ink zv-value'} data-testid="outcome-value">
                <FlashValue
                  value={isSportsCategory ? decimalOdds(line.price) : `${percent}%`}
                  order={isSportsCategory ? 1 / line.price : percent}
                />
              </span>
              <span className="zv-bar" style={{ width: `${percent}%`, background: priceColour(line.price) }} />
            </span>
          );
        })}
      </span>
      <span className="zv-card-foot">
        <span className={hot ? 'zv-volume-hot' : warm ? 'zv-volume-warm' : 'zv-volume'}>
          <FlashValue value={formatVolume(volume)} order={volume} flash="none" />
        </span>
        <StatusChip status={status} live={live} />
        {onToggleWatchlist && <Star watched={watched} onToggle={() => onToggleWatchlist(event)} />}
      </span>
    </button>
  );
}

export const EventCard = memo(EventCardView);
