// What the compact tennis scoreboard shows: the two players in runner order,
// who serves, and how each set's games are marked.

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** "Ilsa Marovic" → "I. Marovic"; one word, an initial already, a non-letter start, "/" or "," stay as they are. */
export function shortPlayerName(name: unknown): string {
  const full = text(name).trim();
  if (full.includes('/') || full.includes(',')) return full;
  const words = full.split(/\s+/).filter((w) => w !== '');
  const first = words[0];
  if (words.length < 2 || first === undefined || first.endsWith('.') || !/^\p{L}/u.test(first)) return full;
  return `${first.charAt(0)}. ${words.slice(1).join(' ')}`;
}

export interface LiveScoreValues {
  player1PointsWon?: unknown;
  player2PointsWon?: unknown;
  player1SetScores?: unknown;
  player2SetScores?: unknown;
  serving?: unknown;
  server?: unknown;
  firstToServe?: unknown;
  player1?: unknown;
  player2?: unknown;
}

/** The score values the widget reads, from `live.dataSource.values` (server fields may stand in `dataSource`). */
export function scoreValuesOf(live: unknown): LiveScoreValues {
  const source = fieldsOf(fieldsOf(live)?.dataSource) ?? {};
  const values = fieldsOf(source.values) ?? {};
  return {
    ...values,
    server: values.server ?? source.server,
    firstToServe: values.firstToServe ?? source.firstToServe,
  };
}

/** The two players: the event name's halves, or the runners' names when the score's player ids place them. */
export function playerNames(eventName: unknown, runners: readonly unknown[] | undefined, values: LiveScoreValues) {
  const [one = '', two = ''] = text(eventName).split(' v ');
  const names: [string, string] = [one.trim(), two.trim()];
  const r1 = fieldsOf(runners?.[0]);
  const r2 = fieldsOf(runners?.[1]);
  const p1 = text(values.player1);
  const p2 = text(values.player2);
  if (!r1 || !r2 || (p1 === '' && p2 === '')) return names;
  const nameOf = (r: Fields) => text(r.runnerName) || text(r.name);
  const id1 = text(r1.id);
  const id2 = text(r2.id);
  if ((id1 !== '' && id1 === p1) || (id2 !== '' && id2 === p2)) return [nameOf(r1), nameOf(r2)] as [string, string];
  if (id2 !== '' && id2 === p1) return [nameOf(r2), nameOf(r1)] as [string, string];
  return names;
}

/** 1 or 2 for the player serving, else null. */
export function serverOf(values: LiveScoreValues): 1 | 2 | null {
  const pick = [values.serving, values.server, values.firstToServe].map(text).find((v) => v !== '');
  return pick === '1' ? 1 : pick === '2' ? 2 : null;
}

export type GamesMark = 'leader' | 'tied' | 'won' | 'plain' | 'beaten';

export interface SetCell {
  games: [string, string];
  marks: [GamesMark, GamesMark];
}

const listOf = (v: unknown): string[] =>
  text(v)
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');

/**
 * Pairs of games per set, oldest first. In the current set the leader is
 * "leader" and the other "plain" (both "tied" when level); in an earlier set
 * the winner is "won" and the loser "beaten" (player two takes a drawn set).
 */
export function setCells(values: LiveScoreValues): SetCell[] {
  const a = listOf(values.player1SetScores);
  const b = listOf(values.player2SetScores);
  if (a.length === 0 || b.length === 0) return [];
  const n = Math.min(a.length, b.length);
  const cells: SetCell[] = [];
  for (let i = 0; i < n; i++) {
    const ga = a[i] ?? '';
    const gb = b[i] ?? '';
    const x = Number(ga);
    const y = Number(gb);
    let marks: [GamesMark, GamesMark];
    if (i === n - 1) marks = x > y ? ['leader', 'plain'] : y > x ? ['plain', 'leader'] : ['tied', 'tied'];
    else marks = x > y ? ['won', 'plain'] : ['beaten', 'won'];
    cells.push({ games: [ga, gb], marks });
  }
  return cells;
}
