// A football game's score as the market windows show it: the state of play,
// the goals and the clock text.

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export interface FootballScore {
  state: 'live' | 'break' | 'ended';
  phase: string;
  goals: { home: number; away: number };
  minute?: number;
  teams: readonly unknown[];
  halfTimeGoals?: { home: number; away: number };
}

const ENDED_PERIODS: ReadonlySet<string> = new Set(['FT', 'VFT', 'AET', 'PEN']);
const NOT_STARTED: ReadonlySet<string> = new Set(['', 'POST', 'PRE', 'NS']);

/** The score of a game view (`score` "h-a", `period`, `elapsed`, `live`, `ended`, `teams`), or null. */
export function footballScoreFromGame(game: unknown): FootballScore | null {
  const g = fieldsOf(game);
  if (!g) return null;
  const parts = /^\s*(\d+)\s*-\s*(\d+)\s*$/.exec(text(g.score));
  if (!parts) return null;
  const period = text(g.period).trim().toUpperCase();
  const ended = g.ended === true || ENDED_PERIODS.has(period);
  const live = g.live === true && !ended;
  if (!live && !ended && NOT_STARTED.has(period)) return null;
  const minute = Number.parseInt(text(g.elapsed).split(':')[0] ?? '', 10);
  return {
    state: ended ? 'ended' : live ? 'live' : 'break',
    phase: ended ? 'FT' : period,
    goals: { home: Number(parts[1]), away: Number(parts[2]) },
    ...(live && Number.isFinite(minute) ? { minute } : {}),
    teams: Array.isArray(g.teams) ? g.teams : [],
  };
}

/** "FT" once ended; the minute and "'" while live; else the phase. */
export function footballClockText(score: FootballScore | null): string {
  if (!score) return '';
  if (score.state === 'ended') return 'FT';
  if (score.state !== 'live') return score.phase;
  return typeof score.minute === 'number' && score.minute >= 0 ? `${score.minute}'` : score.phase;
}
