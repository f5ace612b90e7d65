// An outright: its title split at the last ": ", and its leading outcomes
// each with one price.

import { memo } from 'react';

import { eventLines } from '../lists/lines';
import { hasMatchOdds } from '../lists/market-groups';
import { leagueOf } from '../vocabulary/marks';
import { fieldsOf } from '../vocabulary/records';
import { Crest, FlagMark, MatchOddsButton } from './cells';
import { FlashValue } from './FlashValue';
import { decimalOdds, eventVolume, formatVolume, HOT_VOLUME, priceColour } from './formats';
import { boardSize, pillWidth, type SizeName } from './sizes';

export interface FutureBoxProps {
  event: unknown;
  onClick?: (event: unknown) => void;
  onOpenMatchOdds?: (event: unknown) => void;
  size?: SizeName;
  sports?: boolean;
}

/** "Premier League: Winner" gives a bold "Premier League" and a plain "Winner"; no ": " is all head. */
export function splitFutureTitle(title: string): { head: string; tail: string } {
  const at = title.lastIndexOf(': ');
  return at < 0 ? { head: title, tail: '' } : { head: title.slice(0, at), tail: title.slice(at + 2) };
}

function FutureBoxView({ event, onClick, onOpenMatchOdds, size = 'list', sports = true }: FutureBoxProps) {
  const z = boardSize(size);
  const fields = fieldsOf(event) ?? {};
  const title = typeof fields.title === 'string' ? fields.title : '';
  const { head, tail } = splitFutureTitle(title);
  const flag = sports ? leagueOf(event).flagCode : null;
  const volume = eventVolume(event);
  const hot = volume >= HOT_VOLUME;
  const lines = eventLines(event, sports).slice(0, z.futureRows);
  const id = typeof fields.id === 'string' || typeof fields.id === 'number' ? String(fields.id) : '';
  return (
    <section className={`zv-future ${z.section}`} data-event-id={id} data-testid="future-box">
      <header className={`zv-box-head ${z.header}`}>
        {flag ? (
          <FlagMark code={flag} size={z.headerFlag} />
        ) : (
          <Crest src={fields.icon || fields.image} className={z.headerLogo} />
        )}
        <span className="zv-truncate">
          <b>{head}</b>
          {tail !== '' && <span> {tail}</span>}
        </span>
        <span className="zv-end zv-gap">
          {volume > 0 && <span className={hot ? 'zv-volume-hot' : 'zv-volume'}>{formatVolume(volume)}</span>}
          {onOpenMatchOdds && hasMatchOdds(event) && <MatchOddsButton event={event} onOpen={onOpenMatchOdds} z={z} />}
        </span>
      </header>
      <button type="button" className={`zv-future-body ${z.row}`} onClick={() => onClick?.(event)}>
        {lines.map((line, i) => (
          <span key={`${line.label}-${i}`} className="zv-future-line" data-testid="outcome-line">
            <span className="zv-truncate" title={line.label}>
              {line.label}
            </span>
            <span
              className={`zv-pill ${z.pillText}`}
              style={{ width: pillWidth(z, 1), color: priceColour(line.price), gridTemplateColumns: '1fr' }}
            >
              <FlashValue value={decimalOdds(line.price)} order={1 / line.price} />
            </span>
          </span>
        ))}
      </button>
    </section>
  );
}

export const FutureBox = memo(FutureBoxView);
