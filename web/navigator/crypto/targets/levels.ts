// The price levels of a price-target event: each market's level and side,
// read off its short title ("↑ $150k") or else its question ("Will Bitcoin
// dip to $80,000 in March?"), and its Yes token.

import { fieldsOf, marketsOf, parseList, textOf } from '../../../streams/catalogue/read';
import { outcomeIndexOf, outcomePriceAt } from '../up-down/events';

export type LevelDirection = 'up' | 'down';

export interface MarketLevel {
  /** The price in dollars, above 0. */
  level: number;
  direction: LevelDirection;
}

export interface TargetLevel extends MarketLevel {
  market: unknown;
  yesToken: string;
  /** Index of the "Yes" outcome in the market's lists. */
  yesIndex: number;
}

const NUMBER = String.raw`((?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?)`;
const TITLE_LEVEL = new RegExp(String.raw`^\s*([↑↓])\s*\$?\s*${NUMBER}\s*([kmb])?\s*$`, 'i');
// The number ends as a word: "$80,0000" and "$150kb" are no levels.
const QUESTION_LEVEL = new RegExp(
  String.raw`\b(reach|hit|above|exceed|dip\s+to|drop\s+to|fall\s+to|below)\s+\$\s*${NUMBER}([kmb])?(?!\w|,\d)`,
  'i',
);
const SCALE: Readonly<Record<string, number>> = { k: 1e3, m: 1e6, b: 1e9 };
const DOWN_VERB = /^(?:dip|drop|fall)\s+to$|^below$/i;

const amount = (digits: string, suffix: string | undefined): number =>
  Number(digits.replace(/,/g, '')) * (suffix ? (SCALE[suffix.toLowerCase()] ?? 1) : 1);

const sound = (level: number, direction: LevelDirection): MarketLevel | null =>
  Number.isFinite(level) && level > 0 ? { level, direction } : null;

/** The level of a market, from its short title, else its question; null when it names none. */
export function marketLevel(market: unknown): MarketLevel | null {
  const fields = fieldsOf(market);
  const title = TITLE_LEVEL.exec(textOf(fields?.groupItemTitle));
  if (title) return sound(amount(title[2] ?? '', title[3]), title[1] === '↓' ? 'down' : 'up');
  const question = QUESTION_LEVEL.exec(textOf(fields?.question));
  if (!question) return null;
  return sound(amount(question[2] ?? '', question[3]), DOWN_VERB.test(question[1] ?? '') ? 'down' : 'up');
}

/** The event's levels: open markets with two tokens and a level, the first per side and price, ascending. */
export function eventLevels(event: unknown): TargetLevel[] {
  const seen = new Set<string>();
  const out: TargetLevel[] = [];
  for (const market of marketsOf(event)) {
    if (market.closed === true || market.active === false) continue;
    const ids = parseList(market.clobTokenIds).map((id) => textOf(id));
    if (ids.length < 2) continue;
    const parsed = marketLevel(market);
    if (!parsed) continue;
    const key = `${parsed.direction}:${parsed.level}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const found = outcomeIndexOf(market, 'yes');
    const yesIndex = found >= 0 && found < ids.length ? found : 0;
    out.push({ ...parsed, market, yesToken: ids[yesIndex] ?? '', yesIndex });
  }
  return out.sort((a, b) => a.level - b.level);
}

/** The market's own price of "Yes", 0..1, when it has one. */
export const outcomeYesPrice = (level: TargetLevel): number | null => outcomePriceAt(level.market, level.yesIndex);

export interface NearestLevels {
  above: TargetLevel | null;
  below: TargetLevel | null;
}

/** The cheapest up level above the live price and the dearest down level below it; neither without a price. */
export function nearestLevels(levels: readonly TargetLevel[], live: number | null): NearestLevels {
  if (live === null || !(live > 0)) return { above: null, below: null };
  let above: TargetLevel | null = null;
  let below: TargetLevel | null = null;
  for (const level of levels) {
    if (level.direction === 'up' && level.level > live && (!above || level.level < above.level)) above = level;
    if (level.direction === 'down' && level.level < live && (!below || level.level > below.level)) below = level;
  }
  return { above, below };
}
