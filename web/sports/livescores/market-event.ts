// The event of a market record, as the windows hold them: on the record, its
// event or its market definition.

export type Fields = Record<string, unknown>;
export const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null ? (value as Fields) : null;
export const idText = (value: unknown): string | null =>
  typeof value === 'string' && value !== ''
    ? value
    : typeof value === 'number' && Number.isFinite(value)
      ? String(value)
      : null;

/** The event id of a market record, from the record, its event or its market definition. */
export function marketEventId(market: unknown): string | null {
  const m = fieldsOf(market);
  if (!m) return null;
  return idText(m.eventId) ?? idText(fieldsOf(m.event)?.id) ?? idText(fieldsOf(m.marketDefinition)?.eventId);
}

export function marketEventTypeId(market: unknown): string | null {
  const m = fieldsOf(market);
  if (!m) return null;
  return idText(m.eventTypeId) ?? idText(fieldsOf(m.marketDefinition)?.eventTypeId);
}
