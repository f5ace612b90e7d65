// Market-shape rules the market windows ask before they pick ladders or a
// width: sport presets, remembered layouts, the football and yes/no tests.
// Sport presets and remembered ladder layouts are not built yet: until they
// are, the rules answer as with presets off (no preset, no remembered layout).

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export interface SportPreset {
  /** The runner ids the preset shows, in its order. */
  runnerIds: string[];
}

/** The sport preset for the market; none while presets are off. */
export function resolveMarketPreset(_settings: unknown, _market: unknown): SportPreset | null {
  return null;
}

/** The shape of a market for the layout memory; none while layouts are not remembered. */
export function shapeBucketOf(_market: unknown): string | null {
  return null;
}

/** The layout last shown for markets of that shape. */
export function recallLayout(_shapeKey: string | null): string[] | null {
  return null;
}

/** Remembers the layout shown for markets of that shape. */
export function rememberLayout(_shapeKey: string | null, _runnerIds: readonly string[]): void {
  /* kept once layouts are remembered */
}

/** The stored runner width when it is usable for this window, else null. */
export function storedWidthUnlessPreset(
  width: unknown,
  minWidth: number,
  { rememberLast, hasPreset }: { rememberLast: boolean; hasPreset: boolean },
): number | null {
  if (typeof width !== 'number' || !Number.isFinite(width) || width <= 0 || width < minWidth) return null;
  if (rememberLast && hasPreset) return null;
  return width;
}

/** Ladders a new window opens with: the preset's runners, else the limit when it fits, else every runner. */
export function presetLadderCount(settings: unknown, market: unknown, limit: number): number {
  const preset = resolveMarketPreset(settings, market);
  if (preset && preset.runnerIds.length > 0) return preset.runnerIds.length;
  const runners = fieldsOf(market)?.runners;
  const count = Array.isArray(runners) ? runners.length : 0;
  return limit >= 1 && limit <= count ? limit : count;
}

const FOOTBALL_WORDS = ['soccer', 'football'];

/** Whether the market belongs to a football (soccer) event. */
export function isFootballMarket(market: unknown): boolean {
  const m = fieldsOf(market);
  if (!m) return false;
  const event = fieldsOf(m.event);
  const candidates = [m.sport, m.sportKey, event?.sport, fieldsOf(event?.sport)?.sport, m.eventTypeName]
    .map((v) => text(v).toLowerCase())
    .filter((v) => v !== '');
  const tags = [m.tags, event?.tags].flatMap((list) => (Array.isArray(list) ? list : []));
  for (const tag of tags) candidates.push(text(fieldsOf(tag)?.slug ?? tag).toLowerCase());
  return candidates.some((c) => FOOTBALL_WORDS.includes(c));
}

const runnerName = (runner: unknown) => {
  const r = fieldsOf(runner);
  return text(r?.runnerName ?? r?.name)
    .trim()
    .toLowerCase();
};

/** Two runners named yes and no, in a market that is not "both teams to score". */
export function isYesNoMirror(market: unknown): boolean {
  const m = fieldsOf(market);
  const runners = m?.runners;
  if (!Array.isArray(runners) || runners.length !== 2) return false;
  const names = runners.map(runnerName).sort();
  if (names[0] !== 'no' || names[1] !== 'yes') return false;
  const type = text(m?.marketType ?? m?.sportsMarketType).toUpperCase();
  return type !== 'BOTH_TEAMS_TO_SCORE';
}

/** A crypto up/down market: runners "up" and "down", or a record that says so. */
export function isCryptoUpDownMarket(market: unknown): boolean {
  const m = fieldsOf(market);
  if (!m) return false;
  if (m.isCryptoUpDown === true) return true;
  const runners = m.runners;
  if (!Array.isArray(runners) || runners.length !== 2) return false;
  const names = runners.map(runnerName).sort();
  return names[0] === 'down' && names[1] === 'up';
}
