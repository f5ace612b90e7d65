// One row of account activity as a card: a movement of the account in the
// accent frame, anything else in the card frame over the market's picture.

import { Backdrop } from '../../navigator/views/Backdrop';
import '../../navigator/views/board.css';
import { isAccountMovement, isMergeRow, movementLabel, signedValue, type ActivityRowLike } from './activity';
import { ActivityKindCell, OutcomeChip, PriceSizeCell } from './chips';
import { formatAgo, formatOdds, formatUsd, signTone } from './formats';
import './pieces.css';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function ActivityCard({ row, now }: { row: ActivityRowLike; now?: number }) {
  const value = signedValue(row);
  const ago = formatAgo(row.timestamp, now === undefined ? {} : { now });
  if (isAccountMovement(row)) {
    return (
      <div className="zv-act-card zv-act-card--movement" data-testid="activity-card" data-kind="movement">
        <span className="zv-act-card__stripe" aria-hidden="true" />
        <ActivityKindCell side={row.side} type={row.type} movement />
        <span className="zv-act-card__title zv-act-tone--positive zv-act-narrow-hide">{movementLabel(row)}</span>
        <span className="zv-act-card__value zv-act-tone--positive" data-testid="activity-value">
          {formatUsd(value, { sign: true })}
        </span>
        <span className="zv-act-card__odds" />
        <span className="zv-act-card__time" data-testid="activity-time">
          {ago}
        </span>
      </div>
    );
  }
  const title = text(row.title) || text(row.slug) || movementLabel(row);
  const merge = isMergeRow(row);
  return (
    <div className="zv-act-card" data-testid="activity-card" data-kind="market">
      <Backdrop image={row.icon} bare />
      <ActivityKindCell side={row.side} type={row.type} />
      <span className="zv-act-card__main">
        <span className="zv-act-card__title" title={title}>
          {title}
        </span>
        <span className="zv-act-card__detail">
          <OutcomeChip outcome={row.outcome} outcomeIndex={row.outcomeIndex} />
          {!merge && <PriceSizeCell price={row.price} size={row.size} />}
        </span>
      </span>
      <span className={`zv-act-card__value zv-act-tone--${signTone(value)}`} data-testid="activity-value">
        {formatUsd(value, { sign: true })}
      </span>
      <span className="zv-act-card__odds zv-act-label">{merge ? '' : formatOdds(row.price)}</span>
      <span className="zv-act-card__time zv-act-narrow-hide" data-testid="activity-time">
        {ago}
      </span>
    </div>
  );
}
