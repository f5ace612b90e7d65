// The fixed catalogue of the crypto boards: the coins with their feed keys and
// market series, the windows and periods, the New York calendar that bounds a
// window and names its event, and the labels and number formats the boards
// show. Pure: no state, no I/O, no React.

export type WindowId = '5m' | '15m' | '1h' | '4h' | '1d';
export type PeriodId = '1w' | '1mo' | '1y';
export type CryptoWindowFilter = WindowId | PeriodId;
export type CoinId = 'btc' | 'eth' | 'sol' | 'xrp' | 'hype' | 'bnb' | 'doge' | 'zec';

export interface CryptoCoin {
  id: CoinId;
  ticker: string;
  name: string;
  /** The coin's name in hourly and daily event slugs; none for a coin without those markets. */
  slugName: string | null;
  /** Feed key of the oracle price. */
  oracle: string;
  /** Feed key of the exchange price, when the coin has one. */
  exchange: string | null;
  color: string;
  ink: string;
  mark: string;
  targetName: string;
  /** Up/down series by window; a window without an entry has no market for the coin. */
  series: Readonly<Partial<Record<WindowId, string>>>;
  /** Price-target series by period; a present key with an empty series still lists the coin. */
  targetSeries: Readonly<Partial<Record<PeriodId, string>>>;
}

const upDown = (stem: string, hourlyDaily: string | null, hourly = true, daily = true): CryptoCoin['series'] => ({
  '5m': `${stem}-up-or-down-5m`,
  '15m': `${stem}-up-or-down-15m`,
  ...(hourly && hourlyDaily !== null ? { '1h': `${hourlyDaily}-up-or-down-hourly` } : {}),
  '4h': `${stem}-up-or-down-4h`,
  ...(daily && hourlyDaily !== null ? { '1d': `${hourlyDaily}-up-or-down-daily` } : {}),
});

const targets = (name: string, weekly: boolean): CryptoCoin['targetSeries'] => ({
  ...(weekly ? { '1w': `${name}-hit-price-weekly` } : {}),
  '1mo': `${name}-hit-price-monthly`,
  '1y': `${name}-hit-price-monthly`,
});

const coin = (
  id: CoinId,
  ticker: string,
  name: string,
  slugName: string | null,
  hasExchange: boolean,
  [color, ink, mark]: [string, string, string],
  targetName: string,
  series: CryptoCoin['series'],
  targetSeries: CryptoCoin['targetSeries'],
): CryptoCoin =>
  Object.freeze({
    id,
    ticker,
    name,
    slugName,
    oracle: oracleKey(id),
    exchange: hasExchange ? exchangeKey(id) : null,
    color,
    ink,
    mark,
    targetName,
    series: Object.freeze(series),
    targetSeries: Object.freeze(targetSeries),
  });

/** Feed key of a coin's oracle price ("btc/usd"). */
export const oracleKey = (id: string): string => `${id}/usd`;
/** Feed key of a coin's exchange price ("btcusdt"). */
export const exchangeKey = (id: string): string => `${id}usdt`;
/** Feed key of an oracle price averaged over some seconds ("btc/usd@twap60"). */
export const averagedKey = (oracle: string, seconds: number): string => `${oracle}@twap${seconds}`;

/** In board row order. */
export const cryptoCoins: readonly CryptoCoin[] = Object.freeze([
  coin(
    'btc',
    'BTC',
    'Bitcoin',
    'bitcoin',
    true,
    ['#f7931a', '#ffffff', '₿'],
    'bitcoin',
    upDown('btc', 'btc'),
    targets('bitcoin', true),
  ),
  coin(
    'eth',
    'ETH',
    'Ethereum',
    'ethereum',
    true,
    ['#627eea', '#ffffff', 'Ξ'],
    'ethereum',
    upDown('eth', 'eth'),
    targets('ethereum', true),
  ),
  coin(
    'sol',
    'SOL',
    'Solana',
    'solana',
    true,
    ['#9945ff', '#ffffff', '◎'],
    'solana',
    upDown('sol', 'solana'),
    targets('solana', true),
  ),
  coin(
    'xrp',
    'XRP',
    'XRP',
    'xrp',
    true,
    ['#e5e7eb', '#111111', '✕'],
    'xrp',
    upDown('xrp', 'xrp'),
    targets('xrp', true),
  ),
  coin(
    'hype',
    'HYPE',
    'Hyperliquid',
    'hype',
    false,
    ['#97fce4', '#0b2a24', 'H'],
    'hyperliquid',
    upDown('hype', 'hype'),
    targets('hyperliquid', false),
  ),
  coin(
    'bnb',
    'BNB',
    'BNB',
    'bnb',
    true,
    ['#f3ba2f', '#1f1500', '◆'],
    'bnb',
    upDown('bnb', 'bnb'),
    targets('bnb', false),
  ),
  coin(
    'doge',
    'DOGE',
    'Dogecoin',
    'dogecoin',
    true,
    ['#c2a633', '#1f1800', 'Ð'],
    'dogecoin',
    { ...upDown('doge', 'doge', true, false), '1d': 'dogecoin-up-or-down-daily' },
    targets('dogecoin', false),
  ),
  coin('zec', 'ZEC', 'Zcash', null, false, ['#f4b728', '#1f1500', 'Z'], 'zcash', upDown('zec', null), { '1y': '' }),
]);

export const coinById = (id: string): CryptoCoin | undefined => cryptoCoins.find((c) => c.id === id);

// --- windows and periods ------------------------------------------------------

export type WindowKind = 'epoch' | 'hourly' | 'daily';

export interface CryptoWindow {
  id: WindowId;
  kind: WindowKind;
  seconds: number;
  /** The coin price the window settles on. */
  feed: 'oracle' | 'exchange';
  /** Whether the board may record the start price itself. */
  capturesStart: boolean;
  /** The variant the open-price service expects. */
  siteVariant: string;
  /** The averaging of the start price assumed when the window's market is not known. */
  averagedSeconds: number | null;
  /** The window's part of the market name forced on an opened market. */
  nameLabel: string;
}

const win = (
  id: WindowId,
  kind: WindowKind,
  seconds: number,
  feed: CryptoWindow['feed'],
  capturesStart: boolean,
  siteVariant: string,
  averagedSeconds: number | null,
  nameLabel: string,
): CryptoWindow => Object.freeze({ id, kind, seconds, feed, capturesStart, siteVariant, averagedSeconds, nameLabel });

export const cryptoWindows: readonly CryptoWindow[] = Object.freeze([
  win('5m', 'epoch', 300, 'oracle', true, 'fiveminute', 60, '5min'),
  win('15m', 'epoch', 900, 'oracle', true, 'fifteen', 60, '15min'),
  win('1h', 'hourly', 3600, 'exchange', true, 'hourly', null, '1h'),
  win('4h', 'epoch', 14400, 'oracle', true, 'fourhour', 60, '4h'),
  win('1d', 'daily', 86400, 'exchange', false, 'daily', null, 'Daily'),
]);

const DEFAULT_WINDOW = cryptoWindows[1] as CryptoWindow;

/** The window of an id; an unknown id is the 15-minute window. */
export const cryptoWindow = (id: unknown): CryptoWindow => cryptoWindows.find((w) => w.id === id) ?? DEFAULT_WINDOW;

export type PeriodKind = 'weekly' | 'monthly' | 'yearly';

export interface CryptoPeriod {
  id: PeriodId;
  kind: PeriodKind;
}

export const cryptoPeriods: readonly CryptoPeriod[] = Object.freeze([
  Object.freeze({ id: '1w', kind: 'weekly' } as const),
  Object.freeze({ id: '1mo', kind: 'monthly' } as const),
  Object.freeze({ id: '1y', kind: 'yearly' } as const),
]);

export const isCryptoPeriod = (id: unknown): id is PeriodId => cryptoPeriods.some((p) => p.id === id);

/** The kind of a period id; weekly for an unknown one. */
export const periodKind = (id: unknown): PeriodKind => cryptoPeriods.find((p) => p.id === id)?.kind ?? 'weekly';

// --- New York calendar --------------------------------------------------------

export interface NyParts {
  year: number;
  /** 1-12 */
  month: number;
  day: number;
  /** 0-23 */
  hour: number;
  minute: number;
  second: number;
}

export interface Bounds {
  start: number;
  end: number;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

const NY_FORMAT = new Intl.DateTimeFormat('en-US', {
  timeZone: 'America/New_York',
  hour12: false,
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
});

/** The New York wall-clock parts of an instant. */
export function nyParts(ms: number): NyParts {
  const parts: Record<string, number> = {};
  for (const part of NY_FORMAT.formatToParts(new Date(ms))) {
    if (part.type !== 'literal') parts[part.type] = Number(part.value);
  }
  return {
    year: parts.year ?? 0,
    month: parts.month ?? 1,
    day: parts.day ?? 1,
    // Some engines write midnight as hour 24 of the day that starts.
    hour: parts.hour === 24 ? 0 : (parts.hour ?? 0),
    minute: parts.minute ?? 0,
    second: parts.second ?? 0,
  };
}

const asUtc = (p: NyParts): number => Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);

/** New York's offset from UTC at an instant, in ms (negative west of Greenwich). */
export function nyOffset(ms: number): number {
  const second = Math.floor(ms / 1000) * 1000;
  return asUtc(nyParts(second)) - second;
}

/** The instant of a New York wall time. */
export function nyInstant(year: number, month: number, day: number, hour = 0, minute = 0, second = 0): number {
  const asIfUtc = Date.UTC(year, month - 1, day, hour, minute, second);
  // The offset a few hours on is the one in force after a clock change at night.
  const guess = nyOffset(asIfUtc + 5 * HOUR_MS);
  const instant = asIfUtc - guess;
  const actual = nyOffset(instant);
  return actual === guess ? instant : asIfUtc - actual;
}

interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

const addDays = (date: CalendarDate, days: number): CalendarDate => {
  const moved = new Date(Date.UTC(date.year, date.month - 1, date.day + days));
  return { year: moved.getUTCFullYear(), month: moved.getUTCMonth() + 1, day: moved.getUTCDate() };
};

const atWall = (date: CalendarDate, hour = 0): number => nyInstant(date.year, date.month, date.day, hour);

/** The bounds of the window of an id that contains `now`. */
export function windowBounds(id: unknown, now: number): Bounds {
  const window = cryptoWindow(id);
  if (window.kind === 'daily') {
    const today = nyParts(now);
    const noon = atWall(today, 12);
    return now < noon
      ? { start: atWall(addDays(today, -1), 12), end: noon }
      : { start: noon, end: atWall(addDays(today, 1), 12) };
  }
  const length = window.seconds * 1000;
  const start = Math.floor(now / length) * length;
  return { start, end: start + length };
}

/** The window after the one of `bounds`: the one that contains its end. */
export const nextWindowBounds = (id: unknown, bounds: Bounds): Bounds => windowBounds(id, bounds.end);

/** The bounds of the period of an id that contains `now`. */
export function periodBounds(id: unknown, now: number): Bounds {
  const today = nyParts(now);
  switch (periodKind(id)) {
    case 'weekly': {
      // Monday is day 1 and Sunday day 7.
      const weekday = new Date(Date.UTC(today.year, today.month - 1, today.day)).getUTCDay() || 7;
      const monday = addDays(today, 1 - weekday);
      return { start: atWall(monday), end: atWall(addDays(monday, 7)) };
    }
    case 'monthly': {
      const next =
        today.month === 12 ? { year: today.year + 1, month: 1 } : { year: today.year, month: today.month + 1 };
      return { start: nyInstant(today.year, today.month, 1), end: nyInstant(next.year, next.month, 1) };
    }
    case 'yearly':
      return { start: nyInstant(today.year, 1, 1), end: nyInstant(today.year + 1, 1, 1) };
  }
}

/** The New York date of a period's first day. */
export const firstDay = (bounds: Bounds): NyParts => nyParts(bounds.start);
/** The New York date of a period's last day. */
export const lastDay = (bounds: Bounds): NyParts => nyParts(bounds.end - 1);

const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
] as const;

/** The English name of a month, 1-12 ("March"). */
export const longMonth = (month: number): string => MONTHS[month - 1] ?? '';
const shortMonth = (month: number): string => longMonth(month).slice(0, 3);
const slugMonth = (month: number): string => longMonth(month).toLowerCase();

// --- slugs ----------------------------------------------------------------------

/** The slug of a coin's up/down event for a window, or null when the coin has no market for it. */
export function upDownSlug(coin: CryptoCoin, windowId: unknown, bounds: Bounds): string | null {
  const window = cryptoWindow(windowId);
  if (!coin.series[window.id]) return null;
  if (window.kind === 'epoch') return `${coin.id}-updown-${window.id}-${Math.floor(bounds.start / 1000)}`;
  if (!coin.slugName) return null;
  if (window.kind === 'hourly') {
    const p = nyParts(bounds.start);
    const hour = p.hour % 12 === 0 ? 12 : p.hour % 12;
    const half = p.hour < 12 ? 'am' : 'pm';
    return `${coin.slugName}-up-or-down-${slugMonth(p.month)}-${p.day}-${p.year}-${hour}${half}-et`;
  }
  const p = nyParts(bounds.end);
  return `${coin.slugName}-up-or-down-on-${slugMonth(p.month)}-${p.day}-${p.year}`;
}

/** The slugs of a coin's price-target events for a period; none when the coin is not listed for it. */
export function targetSlugs(coin: CryptoCoin, periodId: unknown, bounds: Bounds): string[] {
  const kind = periodKind(periodId);
  const id = cryptoPeriods.find((p) => p.kind === kind)?.id ?? '1w';
  if (!Object.hasOwn(coin.targetSeries, id)) return [];
  const stem = `what-price-will-${coin.targetName}-hit`;
  const first = firstDay(bounds);
  if (kind === 'monthly') return [`${stem}-in-${slugMonth(first.month)}-${first.year}`];
  if (kind === 'yearly') return [`${stem}-before-${first.year + 1}`];
  const last = lastDay(bounds);
  const days =
    first.month === last.month
      ? `${slugMonth(first.month)}-${first.day}-${last.day}`
      : `${slugMonth(first.month)}-${first.day}-${slugMonth(last.month)}-${last.day}`;
  const years = first.year === last.year ? [first.year] : [first.year, last.year];
  return years.map((year) => `${stem}-${days}-${year}`);
}

// --- labels -----------------------------------------------------------------------

const LABEL_SUFFIX: Readonly<Record<CryptoWindowFilter, string>> = Object.freeze({
  '5m': 'm5',
  '15m': 'm15',
  '1h': 'h1',
  '4h': 'h4',
  '1d': 'd1',
  '1w': 'w1',
  '1mo': 'mo1',
  '1y': 'y1',
});

const suffixOf = (id: unknown): string | undefined =>
  typeof id === 'string' && Object.hasOwn(LABEL_SUFFIX, id) ? LABEL_SUFFIX[id as CryptoWindowFilter] : undefined;

/** Translation key of a window's or period's name; an unknown id reads as the daily one. */
export const windowLabelKey = (id: unknown): string => `crypto.window.${suffixOf(id) ?? 'd1'}`;

/** Translation key of a window's banner title; anything but the four shorter windows is the daily one. */
export function windowBannerKey(id: unknown): string {
  const suffix = suffixOf(id);
  return `crypto.banner.${suffix === 'm5' || suffix === 'm15' || suffix === 'h1' || suffix === 'h4' ? suffix : 'd1'}`;
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The banner title of a period. */
export function periodBannerTitle(id: unknown, bounds: Bounds, t: Translate): string {
  const kind = periodKind(id);
  if (kind === 'yearly') return String(firstDay(bounds).year);
  const from = nyParts(bounds.start + 12 * HOUR_MS);
  if (kind === 'monthly') return longMonth(from.month);
  const last = lastDay(bounds);
  let to: string;
  if (from.month === last.month) {
    to = String(last.day);
  } else {
    const end = nyParts(bounds.end - 12 * HOUR_MS);
    to = `${shortMonth(end.month)} ${end.day}`;
  }
  return t('crypto.banner.w1', { range: `${shortMonth(from.month)} ${from.day} – ${to}` });
}

const clockParts = (ms: number): { text: string; half: 'AM' | 'PM'; p: NyParts } => {
  const p = nyParts(ms);
  const hour = p.hour % 12 === 0 ? 12 : p.hour % 12;
  return { text: `${hour}:${String(p.minute).padStart(2, '0')}`, half: p.hour < 12 ? 'AM' : 'PM', p };
};

/** The New York clock of an instant ("2:05 PM"). */
export function nyClock(ms: number): string {
  const c = clockParts(ms);
  return `${c.text} ${c.half}`;
}

/** The New York clock of an instant with its date ("Mar 7, 2:05 PM"). */
export function nyClockWithDate(ms: number): string {
  const c = clockParts(ms);
  return `${shortMonth(c.p.month)} ${c.p.day}, ${c.text} ${c.half}`;
}

/** A window's range in New York time ("2:00 – 2:15 PM ET"; dated for daily windows). */
export function windowRange(id: unknown, bounds: Bounds): string {
  if (cryptoWindow(id).kind === 'daily') return `${nyClockWithDate(bounds.start)} – ${nyClockWithDate(bounds.end)} ET`;
  const start = clockParts(bounds.start);
  const end = nyClock(bounds.end);
  const from = start.half === clockParts(bounds.end).half ? start.text : `${start.text} ${start.half}`;
  return `${from} – ${end} ET`;
}

/** The name forced on an up/down market when it opens ("Bitcoin Up or Down - 15min"). */
export const forcedMarketName = (coin: CryptoCoin, windowId: unknown): string =>
  `${coin.name} Up or Down - ${cryptoWindow(windowId).nameLabel}`;

// --- number formats -------------------------------------------------------------

const DASH = '—';
const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

const grouped = (value: number, min: number, max: number): string =>
  value.toLocaleString('en-US', { minimumFractionDigits: min, maximumFractionDigits: max });

/** The decimals a coin price of this size shows: 2 from 100, 3 from 10, 4 from 1, else 5. */
export function priceDecimals(value: number): number {
  const size = Math.abs(value);
  return size >= 100 ? 2 : size >= 10 ? 3 : size >= 1 ? 4 : 5;
}

/** An amount in dollars with the given decimals and en-US grouping ("1,234.50"), without the sign. */
export const groupedDollars = (value: number, decimals: number): string => grouped(value, decimals, decimals);

/** A live price: 2 decimals from 100, 3 from 10, 4 from 1, else 5. */
export function formatLivePrice(value: unknown): string {
  if (!isFiniteNumber(value)) return DASH;
  const decimals = priceDecimals(value);
  return `$${grouped(value, decimals, decimals)}`;
}

/** A target level: whole from 10, else 2 to 4 decimals. */
export function formatTargetLevel(value: unknown): string {
  if (!isFiniteNumber(value)) return DASH;
  return Math.abs(value) >= 10 ? `$${grouped(value, 0, 0)}` : `$${grouped(value, 2, 4)}`;
}

/** A probability as cents ("57¢"). */
export const formatCents = (p: unknown): string =>
  isFiniteNumber(p) && p >= 0 && p <= 1 ? `${Math.round(p * 100)}¢` : DASH;

export interface PriceChange {
  text: string;
  direction: 'up' | 'down';
}

/** The change of the live price against the price to beat, or null when it cannot be told. */
export function priceChange(live: unknown, base: unknown): PriceChange | null {
  if (!isFiniteNumber(live) || !isFiniteNumber(base) || base <= 0) return null;
  const up = live >= base;
  const pct = Math.abs(((live - base) / base) * 100);
  return { text: `${up ? '+' : '−'}${pct.toFixed(2)}%`, direction: up ? 'up' : 'down' };
}

const wholeSeconds = (ms: number): number => (Number.isFinite(ms) ? Math.max(0, Math.ceil(ms / 1000)) : 0);
const two = (n: number): string => String(n).padStart(2, '0');

/** A countdown ("1:05:09", "4:07"). */
export function formatCountdown(ms: number): string {
  const s = wholeSeconds(ms);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = s % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${minutes}:${two(seconds)}`;
}

/** A period's countdown ("3d 4h", "5h 12m", else as a countdown). */
export function formatLongCountdown(ms: number): string {
  const s = wholeSeconds(ms);
  if (s >= DAY_MS / 1000) return `${Math.floor(s / 86_400)}d ${Math.floor((s % 86_400) / 3600)}h`;
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
  return formatCountdown(ms);
}

/** The shade of a pill for a probability, 0.08 to 0.63. */
export function pillShade(p: unknown): number {
  if (typeof p !== 'number' || Number.isNaN(p)) return 0.08;
  const strength = Math.min(1, Math.max(0, (p - 0.5) / 0.5));
  return Math.round((0.08 + 0.55 * strength) * 100) / 100;
}

/** Whether a pill of a shade carries white text (else the side's colour). */
export const pillTextIsWhite = (shade: number): boolean => shade >= 0.35;

// --- search -------------------------------------------------------------------------

/** The coins a search matches, in table order. */
export function searchCoins(query: string, coins: readonly CryptoCoin[] = cryptoCoins): CryptoCoin[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...coins];
  return coins.filter((c) =>
    [c.ticker, c.name, c.id, c.slugName ?? ''].some((field) => field.toLowerCase().includes(q)),
  );
}
