// The lines of a sports event's markets: which totals or spread lines sit
// above and below a market, which team a runner or a title is, the teams'
// badges, and how many goals a live totals market is counting.

import { parseList } from '../streams/catalogue/read';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const finite = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};

export type LineKind = 'totals' | 'spread';

/** "totals" for any totals type (and total corners), "spread" for spreads and handicaps, else none. */
export function lineKind(market: unknown): LineKind | null {
  const type = text(fieldsOf(market)?.sportsMarketType).toLowerCase();
  if (/(^|_)totals?$/.test(type) || type === 'total_corners') return 'totals';
  if (/(^|_)(spreads?|handicap)$/.test(type)) return 'spread';
  return null;
}

const titleOf = (m: Fields) => text(m.groupItemTitle) || text(m.marketName) || text(m.question);

/** Markets of one family differ only by their line. */
export function lineFamilyKey(market: unknown): string | null {
  const m = fieldsOf(market);
  if (!m || !lineKind(m)) return null;
  const title = titleOf(m)
    .replace(/\s*\([^()]*\)\s*$/, '')
    .replace(/[+-]?\d+(\.\d+)?/g, '')
    .replace(/[^a-z0-9]+/gi, ' ')
    .trim()
    .toLowerCase();
  return [text(m.sportsMarketType).toLowerCase(), text(m.groupItemThreshold), title].join('|');
}

/** Any of market id, condition id and id in common. */
export function sameMarket(a: unknown, b: unknown): boolean {
  const x = fieldsOf(a);
  const y = fieldsOf(b);
  if (!x || !y) return false;
  return (['marketId', 'conditionId', 'id'] as const).some((k) => text(x[k]) !== '' && text(x[k]) === text(y[k]));
}

const isOpen = (m: Fields) => m.active !== false && m.closed !== true && text(m.status).toUpperCase() !== 'CLOSED';

export interface LineStep {
  market: Fields;
  line: number;
  label: string;
}

export const lineLabel = (kind: LineKind, line: number): string =>
  kind === 'spread' && line > 0 ? `+${line}` : String(line);

/** The open lines of the market's family right above and below it. */
export function lineSteps(
  eventMarkets: readonly unknown[],
  market: unknown,
): { next: LineStep | null; prev: LineStep | null } {
  const none = { next: null, prev: null };
  const current = fieldsOf(eventMarkets.find((m) => sameMarket(m, market)) ?? market);
  const kind = lineKind(current);
  const family = lineFamilyKey(current);
  const line = finite(current?.line);
  if (!current || !kind || family === null || line === undefined) return none;
  const byLine = new Map<number, Fields>();
  for (const candidate of eventMarkets) {
    const m = fieldsOf(candidate);
    const l = finite(m?.line);
    if (!m || l === undefined || !isOpen(m) || lineFamilyKey(m) !== family || byLine.has(l)) continue;
    byLine.set(l, m);
  }
  const lines = [...byLine.keys()].sort((a, b) => a - b);
  const step = (l: number | undefined): LineStep | null =>
    l === undefined ? null : { market: byLine.get(l)!, line: l, label: lineLabel(kind, l) };
  return { next: step(lines.find((l) => l > line)), prev: step(lines.filter((l) => l < line).at(-1)) };
}

/** Accent-free, lower case, non-alphanumerics as single spaces. */
export const normaliseName = (name: unknown): string =>
  text(name)
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();

interface Team {
  name: string;
  abbreviation: string;
  ordering: string;
  logo: string;
}

const teamsOf = (event: unknown): Team[] => {
  const teams = fieldsOf(fieldsOf(event)?.sports)?.teams;
  return (Array.isArray(teams) ? teams : []).map((t) => {
    const f = fieldsOf(t) ?? {};
    return { name: text(f.name), abbreviation: text(f.abbreviation), ordering: text(f.ordering), logo: text(f.logo) };
  });
};

export interface EventTeams {
  home: string;
  away: string;
  eventId: string;
}

const VERSUS = /\s+(?:vs?\.?|@)\s+/i;

/** Home and away: the event's teams, else the two names of its title ("A vs. B - League"). */
export function eventTeams(event: unknown): EventTeams | null {
  const e = fieldsOf(event);
  if (!e) return null;
  const eventId = text(e.id);
  const teams = teamsOf(e);
  const home = teams.find((t) => t.ordering === 'home')?.name;
  const away = teams.find((t) => t.ordering === 'away')?.name;
  if (home && away) return { home, away, eventId };
  const title = (text(e.name) || text(e.title)).split(' - ')[0] ?? '';
  const names = title.split(VERSUS).map((n) => n.trim());
  if (names.length !== 2 || names.some((n) => n === '')) return null;
  return { home: names[0]!, away: names[1]!, eventId };
}

/** The side whose name is the title or a word prefix of it; the longer match wins, a tie gives none. */
export function teamOfTitle(fixture: { home?: string; away?: string } | null, title: unknown): 'home' | 'away' | null {
  const t = normaliseName(title);
  if (!fixture || t === '') return null;
  const match = (name: unknown) => {
    const n = normaliseName(name);
    return n !== '' && (t === n || t.startsWith(`${n} `)) ? n.length : 0;
  };
  const home = match(fixture.home);
  const away = match(fixture.away);
  if (home === away) return null;
  return home > away ? 'home' : 'away';
}

export interface BadgeHosts {
  /** The auxiliary host's base address, e.g. "https://aux.example". */
  auxBase: string;
  /** Hosts whose images may be shown: the host itself or any of its subdomains. */
  allowedHosts: readonly string[];
}

/**
 * The badge address for a team logo, or none. The logo's own address must be
 * https on an allowed host, matched exactly or as a dot-suffix, because the
 * auxiliary host fetches whatever it is given: a host that merely contains an
 * allowed name ("ridivedaza.attacker.com") is refused.
 */
export function badgeUrl(logo: unknown, { auxBase, allowedHosts }: BadgeHosts): string | null {
  if (typeof logo !== 'string' || logo === '' || auxBase === '') return null;
  let url: URL;
  try {
    url = new URL(logo);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
  const host = url.hostname.toLowerCase();
  const allowed = allowedHosts.some((h) => {
    const a = h.trim().toLowerCase();
    return a !== '' && (host === a || host.endsWith(`.${a}`));
  });
  return allowed ? `${auxBase.replace(/\/+$/, '')}/badge?u=${encodeURIComponent(url.href)}` : null;
}

export const isCountryFlag = (logo: unknown): boolean => text(logo).includes('country-flags');
export const FLAG_SIZE = Object.freeze({ width: 15, height: 12 });
export const BADGE_PX = 13;

/** The logo of the event team a runner is (by name, else abbreviation), as a badge address. */
export function runnerTeamLogo(event: unknown, runnerName: unknown, hosts: BadgeHosts): string | null {
  const n = normaliseName(runnerName);
  if (n === '') return null;
  const teams = teamsOf(event);
  const team = teams.find((t) => normaliseName(t.name) === n) ?? teams.find((t) => normaliseName(t.abbreviation) === n);
  return team ? badgeUrl(team.logo, hosts) : null;
}

export function eventTeamLogos(event: unknown, hosts: BadgeHosts): { home: string | null; away: string | null } | null {
  const teams = teamsOf(event);
  const logo = (ordering: string) => {
    const team = teams.find((t) => t.ordering === ordering);
    return team ? badgeUrl(team.logo, hosts) : null;
  };
  const home = logo('home');
  const away = logo('away');
  return home || away ? { home, away } : null;
}

const overPrice = (market: Fields): number | undefined => {
  const outcomes = parseList(market.outcomes);
  const prices = parseList(market.outcomePrices);
  const at = outcomes.findIndex((o) => text(o).trim().toLowerCase().startsWith('over'));
  return at < 0 ? undefined : finite(prices[at]);
};

/** Goals already scored in a period, read from totals lines that have all settled; none otherwise. */
export function settledLineCount(markets: readonly unknown[]): number | null {
  const rows = markets.map((m) => {
    const f = fieldsOf(m) ?? {};
    return { line: finite(f.line), over: overPrice(f) };
  });
  if (rows.length === 0) return null;
  if (!rows.every((r) => r.line !== undefined && r.over !== undefined && (r.over >= 0.99 || r.over <= 0.01)))
    return null;
  const overs = rows.filter((r) => r.over! >= 0.99).map((r) => r.line!);
  const n = Math.max(-0.5, ...overs);
  const r = Math.max(...rows.map((x) => x.line!));
  return n >= r ? null : n + 0.5;
}

export interface GoalsScore {
  home?: number;
  away?: number;
  halfTime?: { home?: number; away?: number } | null;
  phase?: string;
}

const FIRST_HALF = new Set(['1H', 'HT']);
const typeOf = (m: Fields) => text(m.sportsMarketType).toLowerCase();

/** Per market id, the goal count its line is measured against, when known. */
export function liveCountForMarket(
  markets: readonly unknown[],
  score: GoalsScore | null | undefined,
  fixture: { home?: string; away?: string } | null,
): Map<string, number> {
  const counts = new Map<string, number>();
  const home = finite(score?.home);
  const away = finite(score?.away);
  if (!score || home === undefined || away === undefined) return counts;
  const phase = text(score.phase).toUpperCase();
  const inFirst = FIRST_HALF.has(phase);
  const inSecond = phase === '2H';
  const all = markets.map(fieldsOf).filter((m): m is Fields => m !== null);
  const teamOf = (m: Fields) => teamOfTitle(fixture, m.groupItemTitle);
  const goalsOf = (side: 'home' | 'away') => (side === 'home' ? home : away);
  const firstHalfGoals = (side: 'home' | 'away' | null): number | null => {
    const ht = score.halfTime;
    if (ht) {
      const h = finite(ht.home);
      const a = finite(ht.away);
      if (h !== undefined && a !== undefined) return side === null ? h + a : side === 'home' ? h : a;
    }
    const firstHalf = all.filter((m) =>
      side === null
        ? typeOf(m) === 'first_half_totals'
        : typeOf(m) === 'soccer_first_half_team_totals' && teamOf(m) === side,
    );
    return settledLineCount(firstHalf);
  };
  for (const m of all) {
    const id = text(m.marketId) || text(m.conditionId) || text(m.id);
    if (id === '') continue;
    const total = home + away;
    const side = teamOf(m);
    let count: number | null = null;
    switch (typeOf(m)) {
      case 'totals':
        count = total;
        break;
      case 'first_half_totals':
        count = inFirst ? total : null;
        break;
      case 'second_half_totals': {
        const first = inSecond ? firstHalfGoals(null) : null;
        count = first === null ? null : total - first;
        break;
      }
      case 'soccer_team_totals':
        count = side ? goalsOf(side) : null;
        break;
      case 'soccer_first_half_team_totals':
        count = side && inFirst ? goalsOf(side) : null;
        break;
      case 'soccer_second_half_team_totals': {
        const first = side && inSecond ? firstHalfGoals(side) : null;
        count = side && first !== null ? goalsOf(side) - first : null;
        break;
      }
    }
    if (count !== null) counts.set(id, count);
  }
  return counts;
}

export const EVENT_INFO_TTL_MS = 60_000;
export const EVENT_INFO_LIMIT = 64;

export interface EventInfoRequest {
  eventId: string;
  sourceEventIds?: readonly string[];
  exchangeToken?: string;
  exchange?: string;
  language?: string;
}

/**
 * The event reads for line steps: cached per event for a minute, at most 64
 * events, one request in flight per event. A failed read gives no markets (and
 * is not kept, so the next look tries again).
 */
export function createEventInfoCache(
  read: (request: EventInfoRequest) => Promise<unknown>,
  now: () => number = Date.now,
) {
  const cache = new Map<string, { at: number; markets: unknown[] }>();
  const inFlight = new Map<string, Promise<unknown[]>>();
  const keyOf = (r: EventInfoRequest) =>
    [r.eventId, ...(r.sourceEventIds ?? []), r.exchange ?? '', r.language ?? ''].join('|');
  return function getSingleEventInfo(request: EventInfoRequest): Promise<unknown[]> {
    const key = keyOf(request);
    const hit = cache.get(key);
    if (hit && now() - hit.at < EVENT_INFO_TTL_MS) return Promise.resolve(hit.markets);
    const pending = inFlight.get(key);
    if (pending) return pending;
    const started = Promise.resolve()
      .then(() => read(request))
      .then(
        (answer) => {
          const list = Array.isArray(answer) ? answer : fieldsOf(answer)?.markets;
          const markets = Array.isArray(list) ? list : [];
          cache.delete(key);
          cache.set(key, { at: now(), markets });
          while (cache.size > EVENT_INFO_LIMIT) cache.delete(cache.keys().next().value!);
          return markets;
        },
        () => [] as unknown[],
      )
      .finally(() => inFlight.delete(key));
    inFlight.set(key, started);
    return started;
  };
}
