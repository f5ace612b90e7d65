// How the board cuts its events into blocks: a match (alone, or boxed with
// its competition's matches), a future with its leading outcomes, or a card.

import { eventLines, matchSides } from '../lists/lines';
import { leagueOf } from '../vocabulary/marks';
import { fieldsOf } from '../vocabulary/records';
import { splitParticipants } from '../../streams/catalogue/text';

export interface BoxItem {
  kind: 'box';
  key: string;
  label: string;
  flagCode: string | null;
  logo: string | null;
  threeWay: boolean;
  events: unknown[];
}

export interface EventItem {
  kind: 'card' | 'future';
  key: string;
  event: unknown;
}

export type BoardItem = BoxItem | EventItem;

export const OTHER_LABEL = 'Other';

const idText = (event: unknown): string => {
  const id = fieldsOf(event)?.id;
  return typeof id === 'string' ? id : typeof id === 'number' ? String(id) : '';
};

/** The event's key: its id, else its slug. */
export function eventKey(event: unknown): string {
  const fields = fieldsOf(event);
  const id = idText(event);
  return id !== '' ? id : typeof fields?.slug === 'string' ? fields.slug : '';
}

const textOr = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The match layout of an event in sports mode, or null when it is no two-sided match. */
export function matchLayoutOf(event: unknown) {
  if (splitParticipants(fieldsOf(event)?.title).length !== 2) return null;
  return matchSides(event, eventLines(event, true), null);
}

export function buildBoardItems(
  events: readonly unknown[],
  { group = false, sports = true }: { group?: boolean; sports?: boolean } = {},
): BoardItem[] {
  const items: BoardItem[] = [];
  const boxes = new Map<string, BoxItem>();
  let other: BoxItem | null = null;
  for (const event of events) {
    const fields = fieldsOf(event);
    if (!fields) continue;
    const id = idText(event);
    const layout = sports ? matchLayoutOf(event) : null;
    if (!layout) {
      const kind = eventLines(event, sports).length > 0 ? 'future' : 'card';
      items.push({ kind, key: `${kind}-${id}`, event });
      continue;
    }
    const league = leagueOf(event);
    const box = (key: string, label: string): BoxItem => ({
      kind: 'box',
      key,
      label,
      flagCode: league.flagCode,
      logo: textOr(fields.icon) ?? textOr(fields.image),
      threeWay: 'X' in layout.prices,
      events: [event],
    });
    if (!group) {
      items.push(box(`match-${id}`, league.label ?? OTHER_LABEL));
      continue;
    }
    if (league.label === null) {
      if (other) other.events.push(event);
      else other = { ...box('box-other', OTHER_LABEL), flagCode: null };
      continue;
    }
    const key = `box-${league.label.toLowerCase()}`;
    const held = boxes.get(key);
    if (held) held.events.push(event);
    else {
      const made = box(key, league.label);
      boxes.set(key, made);
      items.push(made);
    }
  }
  if (other) items.push(other);
  return items;
}
