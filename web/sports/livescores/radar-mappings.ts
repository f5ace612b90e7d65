// The table linking exchange events to the sports-widget service's matches,
// read from the maker's live-score feed. Rows are outside input: ids are kept
// as text and only ever reach a sanitised window label, URL-encoded queries
// and widget options.

export interface RadarMapping {
  matchId: string;
  uniqueTournamentId: string;
  sportId: string;
  sportRefId: string;
}

export type RadarData = Readonly<Record<string, RadarMapping>>;

export const DEFAULT_TOURNAMENT_ID = '1032';

const FAMILIES: Readonly<Record<string, { sportId: string; sportRefId: string }>> = {
  football: { sportId: '1', sportRefId: '1' },
  soccer: { sportId: '1', sportRefId: '1' },
  tennis: { sportId: '5', sportRefId: '2' },
  atp: { sportId: '5', sportRefId: '2' },
  wta: { sportId: '5', sportRefId: '2' },
  itf: { sportId: '5', sportRefId: '2' },
  basketball: { sportId: '2', sportRefId: '7522' },
};

/** The service's ids of a feed family; a missing one is football, an unknown one null. */
export function sportOfFamily(family: unknown): { sportId: string; sportRefId: string } | null {
  if (family === undefined || family === null) return FAMILIES.football!;
  if (typeof family !== 'string') return null;
  const key = family.trim().toLowerCase();
  if (key === '') return FAMILIES.football!;
  return Object.hasOwn(FAMILIES, key) ? FAMILIES[key]! : null;
}

const idText = (value: unknown): string | null => {
  if (typeof value === 'string') return value.trim() === '' ? null : value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
};

/** The mappings of the feed's rows by event id; a non-list gives an empty table. */
export function radarMappingsOf(rows: unknown): Record<string, RadarMapping> {
  const out: Record<string, RadarMapping> = {};
  if (!Array.isArray(rows)) return out;
  for (const row of rows as unknown[]) {
    if (typeof row !== 'object' || row === null) continue;
    const fields = row as Record<string, unknown>;
    const eventId = idText(fields.ridivedazaEventId);
    const matchId = idText(fields.srId);
    const sport = sportOfFamily(fields.sportFamily);
    if (eventId === null || matchId === null || sport === null) continue;
    out[eventId] = {
      matchId,
      uniqueTournamentId: idText(fields.srTournamentId) ?? DEFAULT_TOURNAMENT_ID,
      sportId: sport.sportId,
      sportRefId: sport.sportRefId,
    };
  }
  return out;
}

/** Windows that never offer the stats window: the charts and insight windows. */
export const readsRadarMappings = (label: string): boolean =>
  !label.includes('marketChartsView') && !label.includes('marketInsightView');
