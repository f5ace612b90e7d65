// The stats window's address, its layouts of the sports-widget service's
// widgets, and the address of one widget's frame.

export interface WidgetEntry {
  name: string;
  options?: Record<string, unknown>;
}

export type WidgetConfig = string | WidgetEntry;

export interface StatsTab {
  id: string;
  widgets: readonly WidgetConfig[];
}

export interface StatsLayout {
  key: string;
  name: string;
  sportId: string;
  alwaysShown: readonly WidgetConfig[];
  tabs: readonly StatsTab[];
}

const FOOTBALL: StatsLayout = {
  key: '1',
  name: 'Football',
  sportId: '1',
  alwaysShown: ['match.momentum'],
  tabs: [
    { id: 'general', widgets: ['match.gamePulse', 'match.generalStatistics', 'match.lineUps'] },
    { id: 'live', widgets: ['match.verticalTimeline'] },
    { id: 'H2H', widgets: ['match.headToHead'] },
    { id: 'performance', widgets: ['match.ballPossession', 'match.scoringProbabilityPerPeriod'] },
  ],
};

const TENNIS: StatsLayout = {
  key: '2',
  name: 'Tennis',
  sportId: '5',
  alwaysShown: [
    { name: 'match.scoreboard', options: { disableMatchInfo: true } },
    { name: 'match.momentum', options: { disableWidgetHeader: true } },
    'match.lmt',
  ],
  tabs: [
    { id: 'stats', widgets: ['match.generalStatistics'] },
    { id: 'match', widgets: ['match.preview'] },
  ],
};

/** The layout of a layout key; any other key shows football's. */
export const statsLayoutFor = (key: unknown): StatsLayout => (key === '2' ? TENNIS : FOOTBALL);

/** The service's sport id for an exchange event type id. */
export function widgetSportIdFor(eventTypeId: unknown): string {
  switch (String(eventTypeId)) {
    case '2':
      return '5';
    case '7522':
      return '2';
    default:
      return '1';
  }
}

export interface StatsQuery {
  matchId: string | null;
  uniqueTournamentId: string;
  sportId: string;
  sportRefId: string;
  language: string;
}

const given = (params: URLSearchParams, key: string): string | null => {
  const value = params.get(key);
  return value === null || value === '' ? null : value;
};

/** A language code up to its first "-", lower-cased; "en" when none. */
export function languageCode(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') return 'en';
  return value.split('-')[0]!.trim().toLowerCase() || 'en';
}

export function readStatsQuery(search: string): StatsQuery {
  const params = new URLSearchParams(search);
  const sportId = given(params, 'sportId') ?? '1';
  return {
    matchId: given(params, 'matchId'),
    uniqueTournamentId: given(params, 'uniqueTournamentId') ?? '1032',
    sportId,
    sportRefId: given(params, 'sportRefId') ?? sportId,
    language: languageCode(params.get('language')),
  };
}

/** The stats window's page and query for a mapping, each value URL-encoded. */
export function statsWindowUrl(mapping: {
  matchId: string;
  uniqueTournamentId?: string;
  sportId?: string;
  sportRefId?: string;
  language?: string;
}): string {
  const sportId = mapping.sportId || '1';
  const pairs: [string, string][] = [
    ['matchId', mapping.matchId],
    ['uniqueTournamentId', mapping.uniqueTournamentId || '1032'],
    ['sportId', sportId],
    ['sportRefId', mapping.sportRefId || sportId || '1'],
    ['language', languageCode(mapping.language)],
  ];
  return `radar.html?${pairs.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&')}`;
}

export const widgetEntryOf = (config: WidgetConfig): WidgetEntry =>
  typeof config === 'string' ? { name: config } : { name: config.name, options: config.options };

export interface FrameParams {
  matchId?: string;
  uniqueTournamentId?: string;
  seasonId?: string;
  sportId?: string;
  language?: string;
}

/** A widget's frame address: the widget as JSON, the non-empty ids, the language. */
export function frameUrl(config: WidgetConfig, params: FrameParams): string {
  const entry = widgetEntryOf(config);
  const query = new URLSearchParams();
  query.set('widget', JSON.stringify({ name: entry.name, options: entry.options ?? {} }));
  for (const key of ['matchId', 'uniqueTournamentId', 'seasonId', 'sportId'] as const) {
    const value = params[key];
    if (typeof value === 'string' && value !== '') query.set(key, value);
  }
  query.set('language', params.language || 'en');
  return `radar-frame.html?${query.toString()}`;
}

export const FRAME_MESSAGE_SOURCE = 'sr-widget-frame';
export const MIN_FRAME_HEIGHT = 120;
export const MAX_FRAME_HEIGHT = 4000;

/** The height a frame's message asks for, or null when it does not count. */
export function frameHeightOf(data: unknown): number | null {
  if (typeof data !== 'object' || data === null) return null;
  const message = data as { source?: unknown; height?: unknown };
  if (message.source !== FRAME_MESSAGE_SOURCE) return null;
  // Only a finite number counts: NaN would collapse the frame.
  if (typeof message.height !== 'number' || !Number.isFinite(message.height)) return null;
  return Math.min(MAX_FRAME_HEIGHT, Math.max(MIN_FRAME_HEIGHT, Math.ceil(message.height)));
}
