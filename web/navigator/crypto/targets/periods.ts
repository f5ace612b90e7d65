// Whether a price-target event belongs to a period: open, ending with the
// period (give or take three hours), started, with a level; and, for events
// found through their series, whether the title names this very period.

import { fieldsOf, textOf } from '../../../streams/catalogue/read';
import { firstDay, lastDay, longMonth, periodKind, type Bounds, type PeriodId } from '../catalogue';
import { parseTime, slugOfEvent } from '../up-down/events';
import { eventLevels } from './levels';

export const PERIOD_END_SLACK_MS = 10_800_000;

/** Whether the event can stand for the period at `now`. */
export function fitsPeriod(event: unknown, bounds: Bounds, now: number): boolean {
  const fields = fieldsOf(event);
  if (!fields || fields.closed === true) return false;
  const end = parseTime(fields.endDate);
  if (end === null || Math.abs(end - bounds.end) > PERIOD_END_SLACK_MS || end <= now) return false;
  const start = parseTime(fields.startDate);
  if (start !== null && start > now) return false;
  return eventLevels(event).length > 0;
}

/** The text a title holds for the period ("March 2-8", "March 30-April 5", "in March", "in 2026"). */
export function periodTitleText(periodId: PeriodId, bounds: Bounds): string {
  const first = firstDay(bounds);
  switch (periodKind(periodId)) {
    case 'weekly': {
      const last = lastDay(bounds);
      const to = first.month === last.month ? String(last.day) : `${longMonth(last.month)} ${last.day}`;
      return `${longMonth(first.month)} ${first.day}-${to}`;
    }
    case 'monthly':
      return `in ${longMonth(first.month)}`;
    case 'yearly':
      return `in ${first.year}`;
  }
}

/** Whether the event's title names the period (a yearly event may say so in its slug instead). */
export function titleMatchesPeriod(event: unknown, periodId: PeriodId, bounds: Bounds): boolean {
  if (textOf(fieldsOf(event)?.title).includes(periodTitleText(periodId, bounds))) return true;
  return periodKind(periodId) === 'yearly' && slugOfEvent(event).includes(`before-${firstDay(bounds).year + 1}`);
}
