// What shape a market has, as presets and remembered layouts see it: the
// runner slots (their 1-based place in the market), the bucket a market is
// filed under, and the sport it belongs to.

import { classifySport } from '../../navigator/vocabulary/sports';

type Fields = Record<string, unknown>;

/** A market's shape key: market type, ":n" and the runner count, e.g. "MATCH_ODDS:n3". */
export type MarketBucket = string;

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const idText = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** A runner's slot: its finite `sortPriority`, else none. */
export function slotOf(runner: unknown): number | null {
  const priority = fieldsOf(runner)?.sortPriority;
  return typeof priority === 'number' && Number.isFinite(priority) ? priority : null;
}

/** A runner's id as a string: `selectionId`, else `id`; '' without either. */
export function runnerIdOf(runner: unknown): string {
  const r = fieldsOf(runner);
  return idText(r?.selectionId) || idText(r?.id);
}

/** The market's runners, or none when it has no list. */
export function runnersOf(market: unknown): readonly unknown[] {
  const runners = fieldsOf(market)?.runners;
  return Array.isArray(runners) ? runners : [];
}

const runnerName = (runner: unknown): string => {
  const r = fieldsOf(runner);
  return trimmed(r?.runnerName ?? r?.name).toLowerCase();
};

/** `marketType`, else the description's, trimmed and upper-cased; "NA" when empty. */
export function marketTypeOf(market: unknown): string {
  const m = fieldsOf(market);
  const type = trimmed(m?.marketType) || trimmed(fieldsOf(m?.description)?.marketType);
  return type === '' ? 'NA' : type.toUpperCase();
}

/** Two runners named yes and no, in a market that is not "both teams to score". */
export function isYesNoMirror(runners: readonly unknown[], market: unknown): boolean {
  if (runners.length !== 2) return false;
  const names = runners.map(runnerName).sort();
  return names[0] === 'no' && names[1] === 'yes' && marketTypeOf(market) !== 'BOTH_TEAMS_TO_SCORE';
}

/**
 * The bucket remembered layouts are filed under: none for fewer than two
 * runners, a yes/no mirror or an n-way outright.
 */
export function shapeBucketOf(
  runners: readonly unknown[],
  market: unknown,
  yesNoMirror: boolean = isYesNoMirror(runners, market),
): MarketBucket | null {
  if (runners.length < 2 || yesNoMirror) return null;
  if (fieldsOf(market)?.displayKind === 'outright_nway') return null;
  return `${marketTypeOf(market)}:n${runners.length}`;
}

const COIN_CODES = '(?:btc|eth|sol|xrp|hype|bnb|doge|zec)';
const COIN_NAMES = '(?:bitcoin|ethereum|solana|xrp|hype|bnb|dogecoin)';
const CODE_SLUG = new RegExp(`^${COIN_CODES}-updown-\\d+[mhd]-\\d+$`);
const NAME_SLUG = new RegExp(`^${COIN_NAMES}-up-or-down-[a-z0-9-]+$`);
const TITLE = /^(?:Bitcoin|Ethereum|Solana|XRP|Hyperliquid|BNB|Dogecoin|Zcash) up or down\b/i;

/** One of the short crypto "up or down" markets, told from its slugs or its names. */
export function isCryptoUpDownMarket(market: unknown): boolean {
  const m = fieldsOf(market);
  if (!m) return false;
  const event = fieldsOf(m.event);
  const firstEvent = Array.isArray(m.events) ? fieldsOf(m.events[0]) : null;
  const slugs = [event?.slug, m.slug, firstEvent?.slug].map((s) => trimmed(s).toLowerCase());
  if (slugs.some((slug) => CODE_SLUG.test(slug) || NAME_SLUG.test(slug))) return true;
  const names = [m.marketName, m.name, m.question, event?.name, event?.title].map(trimmed);
  return names.some((name) => TITLE.test(name));
}

/** The bucket presets are filed under: crypto up/down markets share "UP_DOWN:n2". */
export function marketBucketOf(market: unknown, runners: readonly unknown[] = runnersOf(market)): MarketBucket | null {
  if (runners.length < 2) return null;
  if (runners.length === 2) {
    const bySlot = (slot: number) => runners.find((r) => slotOf(r) === slot);
    if (runnerName(bySlot(1)) === 'up' && runnerName(bySlot(2)) === 'down' && isCryptoUpDownMarket(market)) {
      return 'UP_DOWN:n2';
    }
  }
  return shapeBucketOf(runners, market);
}

/** "crypto", the id of the market's sport, or none. */
export function presetSportOf(market: unknown): string | null {
  if (isCryptoUpDownMarket(market)) return 'crypto';
  const m = fieldsOf(market);
  const event = fieldsOf(m?.event);
  const slug = trimmed(event?.slug) || trimmed(m?.slug);
  const key =
    trimmed(fieldsOf(event?.sports)?.league) ||
    trimmed(fieldsOf(event?.sport)?.sport) ||
    (slug.includes('-') ? (slug.split('-')[0] ?? '') : '');
  if (key === '') return null;
  // A league the table does not know yet is told by its event's sport tags, as the sport list is.
  return classifySport(key)?.id ?? classifySport({ slug: key, tags: tagIdsOf(event).join(',') })?.id ?? null;
}

/** The ids of an event's tags: the gamma event's own, or those its display form keeps. */
function tagIdsOf(event: Fields | null): string[] {
  const own = event?.tags;
  const tags = Array.isArray(own) ? own : fieldsOf(event?.sports)?.tagIds;
  if (!Array.isArray(tags)) return [];
  return tags.map((tag) => idText(fieldsOf(tag)?.id ?? tag).trim()).filter((id) => id !== '');
}
