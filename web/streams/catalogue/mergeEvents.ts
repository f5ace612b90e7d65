// Ridivedaza publishes one fixture as a main event plus sibling events (a
// dated slug continued by a suffix, or a title with a tail after " - ").
// This folds each fixture back into one event.

import { amountOf, conditionIdOf, fieldsOf, firstPresent, marketsOf, textOf, uniqueTexts, type Fields } from './read';
import { normaliseFixtureTitle, normaliseText, slugBase, stripEventSuffixes } from './text';
import type { GammaEvent } from './types';

const DATE_SEGMENT = /-\d{4}-\d{2}-\d{2}(?:-|$)/;
const TITLE_TAIL = /^(.*\S)\s+-\s+\S.*$/;

interface Group {
  readonly bySlug: boolean;
  readonly name: string;
  readonly date: string;
  members: Fields[];
}

function groupOf(event: Fields): Omit<Group, 'members'> | null {
  const slug = textOf(event.slug);
  if (DATE_SEGMENT.test(slug)) return { bySlug: true, name: slugBase(slug), date: '' };
  const title = textOf(event.title) !== '' ? event.title : event.slug;
  const name = normaliseText(stripEventSuffixes(title));
  if (name === '') return null;
  const date = textOf(firstPresent(event.endDate, event.startDate, event.startTime));
  return { bySlug: false, name, date };
}

function keyOf(group: Omit<Group, 'members'>): string {
  return group.bySlug ? `slug::${group.name}` : `${group.name}::${group.date}`;
}

function memberScore(event: Fields): number {
  const fixture = normaliseFixtureTitle(event.title);
  const isMain = fixture === stripEventSuffixes(event.title) && !TITLE_TAIL.test(fixture);
  return (
    (isMain ? 1000 : 0) +
    (event.negRisk ? 500 : 0) +
    Math.min(250, Math.round(amountOf(event.volume) / 100)) +
    Math.min(100, Math.round(amountOf(event.liquidity) / 1000))
  );
}

function earliestMemberTime(members: readonly Fields[]): string | null {
  let earliest: number | null = null;
  for (const member of members) {
    const ms = Date.parse(textOf(firstPresent(member.endDate, member.startDate, member.startTime)));
    if (Number.isFinite(ms) && ms > 0 && (earliest === null || ms < earliest)) earliest = ms;
  }
  return earliest === null ? null : new Date(earliest).toISOString();
}

function mergeGroup(members: readonly Fields[]): GammaEvent {
  const ranked = members
    .map((event, arrival) => ({ event, arrival, score: memberScore(event) }))
    .sort((a, b) => b.score - a.score || a.arrival - b.arrival)
    .map((row) => row.event);
  const primary = ranked[0] as Fields;
  const merged: GammaEvent = { ...primary };

  const id = firstPresent(primary.id, ...ranked.map((member) => member.id));
  if (id !== undefined) merged.id = id;
  merged.title = stripEventSuffixes(primary.title);

  // A merge whose members carry no usable date keeps the primary's own fields.
  const earliest = earliestMemberTime(ranked);
  if (earliest !== null) {
    if (!firstPresent(primary.endDate)) merged.endDate = earliest;
    if (!firstPresent(primary.startDate)) merged.startDate = earliest;
  }

  merged.active = ranked.some((member) => member.active !== false);
  merged.closed = ranked.every((member) => member.closed === true);
  for (const field of ['volume', 'volume24hr', 'liquidity'] as const) {
    merged[field] = ranked.reduce((sum, member) => sum + amountOf(member[field]), 0);
  }
  merged.sourceEventIds = uniqueTexts(ranked.map((member) => textOf(member.id).trim()));

  const seen = new Set<string>();
  const markets: Fields[] = [];
  for (const member of ranked) {
    for (const market of marketsOf(member)) {
      const conditionId = conditionIdOf(market);
      if (conditionId === '' || seen.has(conditionId)) continue;
      seen.add(conditionId);
      markets.push({ ...market });
    }
  }
  merged.markets = markets;
  return merged;
}

/** One event per fixture, in the order the fixtures were first met. */
export function mergeSplitEvents(events: unknown): GammaEvent[] {
  if (!Array.isArray(events)) return [];
  const groups = new Map<string, Group>();
  for (const value of events) {
    const event = fieldsOf(value);
    if (!event) continue;
    const head = groupOf(event);
    if (!head) continue;
    const key = keyOf(head);
    const group = groups.get(key);
    if (group) group.members.push(event);
    else groups.set(key, { ...head, members: [event] });
  }

  // Fold "Fixture - Tail" groups into the "Fixture" group of the same date.
  for (const [key, group] of groups) {
    if (group.bySlug) continue;
    const tail = TITLE_TAIL.exec(group.name);
    if (!tail) continue;
    const target = groups.get(keyOf({ bySlug: false, name: tail[1] ?? '', date: group.date }));
    if (!target || target === group) continue;
    target.members.push(...group.members);
    groups.delete(key);
  }

  return [...groups.values()].map((group) => mergeGroup(group.members));
}
