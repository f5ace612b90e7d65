// A list of events with their results, drawing only the rows in view: the
// recent activity of the overview and the activity of a weekday or a slot.

import { List, type RowComponentProps } from 'react-window';

import type { EventActivity } from '../computations';
import { ddmmyyyy } from './format';
import { EventName, Money, SportIcon } from './pieces';

export const ACTIVITY_ROW_HEIGHT = 50;

function ActivityRow({ index, style, events }: RowComponentProps<{ events: readonly EventActivity[] }>) {
  const event = events[index]!;
  return (
    <div style={style} className="zv-an-row-wrap">
      <div
        className={`zv-an-activity ${event.profitLoss >= 0 ? 'zv-an-activity--up' : 'zv-an-activity--down'}`}
        data-testid="activity-row"
      >
        <SportIcon sportId={event.sportId} />
        <div className="zv-an-activity-main">
          <div className="zv-an-activity-name">
            <EventName name={event.eventName} />
          </div>
          <div className="zv-an-dim">
            {ddmmyyyy(event.settledDate) ?? ''} • {event.betCount} {event.betCount === 1 ? 'trade' : 'trades'}
          </div>
        </div>
        <Money value={event.profitLoss} />
      </div>
    </div>
  );
}

/** Fills its box; fixed 50 px rows. */
export function ActivityList({ events }: { events: readonly EventActivity[] }) {
  return (
    <List
      className="zv-an-list"
      rowComponent={ActivityRow}
      rowCount={events.length}
      rowHeight={ACTIVITY_ROW_HEIGHT}
      rowProps={{ events }}
      defaultHeight={300}
      style={{ height: '100%' }}
    />
  );
}
