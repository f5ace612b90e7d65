// The figures of the analytics page, worked out from the archived statement
// rows: each row's class and signed cash effect, the profit-and-loss summary,
// the daily map, the breakdowns by sport, market, selection, odds band,
// weekday and two-hour slot, the event lists and the cumulative series. Pure:
// the page memoises what it draws. Sums run in whole micro-USDC so that long
// lists of decimal amounts add up exactly; results are USDC as the rows carry
// them. Calendar days, weekdays and hours are those of the local time zone.

import { reportedTradeFee } from '../../bets/fees';
import { microOfUsd, usdOfMicro, type Usd } from '../../money/units';
import { iconTable } from '../../navigator/vocabulary/icons';
import { numberOf } from '../../session/fees/read';
import { REWARD_TYPES } from '../../session/fees/rewards';
import type { ActivityCoverage } from '../statement/coverage';
import type { StatementBet } from '../statement/statement-bet';
import { coverageClaim, rebateKind, statementRowActivity } from '../tiers/rebates';

/** The fields of an archived record the figures read; any of them may be missing on an old record. */
export type AnalyticsRecord = Partial<StatementBet> & { raw?: unknown };

// ---------------------------------------------------------------- day keys

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;
const pad2 = (n: number) => String(n).padStart(2, '0');

/** Epoch milliseconds of a date, a date text or a time; null when it cannot be read. */
function timeOf(value: unknown): number | null {
  if (value instanceof Date) return Number.isFinite(value.getTime()) ? value.getTime() : null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) ? ms : null;
}

/** The local calendar date of a date-time as "2024-05-10"; null for an unreadable one. */
export function dayKeyOf(value: unknown): string | null {
  const ms = timeOf(value);
  if (ms === null) return null;
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Local midnight of a day key; null unless the text is exactly a valid "yyyy-mm-dd". */
export function dayStartOf(key: unknown): Date | null {
  if (typeof key !== 'string') return null;
  const m = DAY_KEY.exec(key);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  // new Date rolls 2024-02-30 over into March; such a text is no date.
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

/** The last millisecond of a day key's local day, whatever that day's length. */
function dayEndMs(key: string): number | null {
  const start = dayStartOf(key);
  if (!start) return null;
  return new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1).getTime() - 1;
}

// ---------------------------------------------------------------- rows

export type RowClass = 'trade' | 'rebate' | 'reward' | 'transfer';

const REWARD_LIKE = new Set<string>([...REWARD_TYPES, 'YIELD']);
const TRANSFERS = new Set(['DEPOSIT', 'WITHDRAWAL', 'MIGRATION']);

const typeOf = (activity: Record<string, unknown>): string =>
  typeof activity.type === 'string' ? activity.type.toUpperCase() : '';

export function classifyStatementRow(row: unknown): RowClass | null {
  const activity = statementRowActivity(row);
  if (!activity) return null;
  if (rebateKind(activity)) return 'rebate';
  const type = typeOf(activity);
  if (REWARD_LIKE.has(type)) return 'reward';
  if (TRANSFERS.has(type)) return 'transfer';
  return 'trade';
}

export function isTradeRow(row: unknown): boolean {
  const activity = statementRowActivity(row);
  const type = activity ? typeOf(activity) : '';
  if (type !== '') return type === 'TRADE';
  const stake = (row as AnalyticsRecord | null)?.stake;
  return typeof stake === 'number' && stake > 0;
}

const amountOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The row's cash effect: its profit or loss, a split always counting as money paid in. */
export function signedPnl(row: unknown): number {
  const record = row as AnalyticsRecord | null;
  const pl = amountOf(record?.profitLoss);
  const activity = statementRowActivity(row);
  return activity && typeOf(activity) === 'SPLIT' ? -Math.abs(pl) : pl;
}

/** The fee the exchange listed on the row's trade, or null when it listed none. */
export function listedFeeOf(row: unknown): number | null {
  const raw = (row as AnalyticsRecord | null)?.raw;
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const { amount } = reportedTradeFee(raw as Record<string, unknown>);
  return typeof amount === 'number' && Number.isFinite(amount) && amount >= 0 ? amount : null;
}

const micro = (usd: number): number => microOfUsd(usd as Usd);
const usd = (units: number): number => usdOfMicro(units as never);
const stakeOf = (row: AnalyticsRecord): number => amountOf(row.stake);

// ---------------------------------------------------------------- summary

export interface PnlSummary {
  gross: number;
  fees: number;
  rebates: number;
  rewards: number;
  net: number;
  trades: number;
  feesListed: number;
  feesNotListed: number;
  rows: number;
}

export function summarizePnl(rows: readonly unknown[]): PnlSummary {
  let cash = 0;
  let fees = 0;
  let rebates = 0;
  let rewards = 0;
  const counts = { trades: 0, feesListed: 0, feesNotListed: 0, rows: 0 };
  for (const row of rows) {
    const kind = classifyStatementRow(row);
    if (kind === null || kind === 'transfer') continue;
    counts.rows += 1;
    const pl = micro(signedPnl(row));
    if (kind === 'rebate') rebates += pl;
    else if (kind === 'reward') rewards += pl;
    else {
      cash += pl;
      if (!isTradeRow(row)) continue;
      counts.trades += 1;
      const fee = listedFeeOf(row);
      if (fee === null) counts.feesNotListed += 1;
      else {
        fees += micro(fee);
        counts.feesListed += 1;
      }
    }
  }
  // The trade cash is after fees: the gross figure adds the listed ones back.
  const gross = cash + fees;
  return {
    gross: usd(gross),
    fees: usd(fees),
    rebates: usd(rebates),
    rewards: usd(rewards),
    net: usd(gross - fees + rebates + rewards),
    ...counts,
  };
}

/** Each local day's summary, over the rows that count (no transfers), by settled else placed date. */
export function dailyPnlByDay(rows: readonly unknown[]): Map<string, PnlSummary> {
  const byDay = new Map<string, unknown[]>();
  for (const row of rows) {
    const kind = classifyStatementRow(row);
    if (kind === null || kind === 'transfer') continue;
    const record = row as AnalyticsRecord;
    const key = dayKeyOf(record.settledDate) ?? dayKeyOf(record.placedDate);
    if (key === null) continue;
    const list = byDay.get(key);
    if (list) list.push(row);
    else byDay.set(key, [row]);
  }
  return new Map([...byDay].map(([key, list]) => [key, summarizePnl(list)]));
}

export type Tone = 'pos' | 'neg' | 'flat';

/** Amounts that would show as 0.00 are flat. */
export function toneOf(value: unknown): Tone {
  if (value === null || value === undefined || value === '') return 'flat';
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n) || Math.abs(n) < 0.005) return 'flat';
  return n > 0 ? 'pos' : 'neg';
}

/** The value as drawn: below half a cent it is 0 (never −0). */
export const shownValue = (value: number): number => (Math.abs(value) < 0.005 ? 0 : value);

// ---------------------------------------------------------------- ranges

export const DATE_PRESETS = Object.freeze(['today', 'last7Days', 'last30Days', 'last90Days', 'allTime'] as const);
export type DatePreset = (typeof DATE_PRESETS)[number];
export type RangePreset = DatePreset | 'custom';

const PRESET_DAYS: Readonly<Record<string, number>> = { today: 1, last7Days: 7, last30Days: 30, last90Days: 90 };

export interface DateRange {
  dateFrom: string | null;
  dateTo: string | null;
}

export function rangeForPreset(preset: unknown, now: Date | number): DateRange | null {
  if (preset === 'allTime') return { dateFrom: null, dateTo: null };
  const days = typeof preset === 'string' && Object.hasOwn(PRESET_DAYS, preset) ? PRESET_DAYS[preset] : undefined;
  const today = new Date(typeof now === 'number' ? now : now.getTime());
  if (days === undefined || !Number.isFinite(today.getTime())) return null;
  const from = new Date(today.getFullYear(), today.getMonth(), today.getDate() - (days - 1));
  return { dateFrom: dayKeyOf(from), dateTo: dayKeyOf(today) };
}

/** A chosen start and end as stored: empty is none, a start after the end swaps the two. */
export function customRange(dateFrom: string | null | undefined, dateTo: string | null | undefined): DateRange {
  const from = dateFrom || null;
  const to = dateTo || null;
  return from !== null && to !== null && from > to ? { dateFrom: to, dateTo: from } : { dateFrom: from, dateTo: to };
}

/** The records of a range; a record whose date cannot be read fails any set bound. */
export function filterByRange<T extends AnalyticsRecord>(records: readonly T[], range: DateRange): T[] {
  const from = range.dateFrom ? (dayStartOf(range.dateFrom)?.getTime() ?? null) : null;
  const to = range.dateTo ? dayEndMs(range.dateTo) : null;
  const fromSet = !!range.dateFrom;
  const toSet = !!range.dateTo;
  if (!fromSet && !toSet) return [...records];
  return records.filter((record) => {
    const at = timeOf(record.settledDate);
    if (at === null) return false;
    // An unreadable bound lets nothing through rather than everything.
    if (fromSet && (from === null || at < from)) return false;
    if (toSet && (to === null || at > to)) return false;
    return true;
  });
}

/** Of records sharing an id only the first counts; records without one all count. */
export function firstOfEachId<T extends AnalyticsRecord>(records: readonly T[]): T[] {
  const seen = new Set<unknown>();
  return records.filter((record) => {
    const id = record.id;
    if (id === undefined || id === null || id === '') return true;
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

// ---------------------------------------------------------------- groups

interface Tally {
  profitLoss: number;
  stakes: number;
  betCount: number;
  wins: number;
  losses: number;
}

class Totals {
  pl = 0;
  stakes = 0;
  count = 0;
  wins = 0;
  losses = 0;
  odds = 0;

  add(row: AnalyticsRecord): void {
    const pl = signedPnl(row);
    this.pl += micro(pl);
    this.stakes += micro(stakeOf(row));
    this.count += 1;
    if (pl > 0) this.wins += 1;
    else if (pl < 0) this.losses += 1;
    this.odds += amountOf(row.odds);
  }

  tally(): Tally {
    return {
      profitLoss: usd(this.pl),
      stakes: usd(this.stakes),
      betCount: this.count,
      wins: this.wins,
      losses: this.losses,
    };
  }

  percentOfStakes(): number {
    return this.stakes > 0 ? (this.pl / this.stakes) * 100 : 0;
  }

  share(part: number): number {
    return this.count > 0 ? (part / this.count) * 100 : 0;
  }
}

function groupTotals<T extends AnalyticsRecord>(rows: readonly T[], keyOf: (row: T) => string | null) {
  const groups = new Map<string, Totals>();
  for (const row of rows) {
    const key = keyOf(row);
    if (key === null) continue;
    let totals = groups.get(key);
    if (!totals) groups.set(key, (totals = new Totals()));
    totals.add(row);
  }
  return [...groups];
}

const byBetCount = (a: Tally, b: Tally) => b.betCount - a.betCount;

export interface SportStats extends Tally {
  sportId: number;
  sportName: string;
}
export interface MarketStats extends Tally {
  marketName: string;
}
export interface TeamStats extends Tally {
  teamName: string;
}

/** "americanFootball" → "American Football"; an id the table lacks → "Sport 42". */
export function sportNameOf(sportId: number): string {
  const name = iconTable.EVENT_TYPE.get(sportId)?.name;
  if (!name) return `Sport ${sportId}`;
  const words = name.replace(/([A-Z])/g, ' $1').trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

const sportIdOf = (row: AnalyticsRecord): number => {
  const n = numberOf(row.sportId);
  return n === undefined ? 0 : n;
};

export function sportsPnl(rows: readonly AnalyticsRecord[]): SportStats[] {
  return groupTotals(rows, (row) => (sportIdOf(row) !== 0 ? String(sportIdOf(row)) : null))
    .map(([key, totals]) => ({ sportId: Number(key), sportName: sportNameOf(Number(key)), ...totals.tally() }))
    .sort(byBetCount);
}

const present = (value: unknown): value is number | string => value !== null && value !== undefined && value !== '';

export function marketsPnl(rows: readonly AnalyticsRecord[], sportId: unknown): MarketStats[] | null {
  if (!present(sportId)) return null;
  const sport = Number(sportId);
  return groupTotals(rows, (row) => (sportIdOf(row) === sport && row.marketName ? row.marketName : null))
    .map(([marketName, totals]) => ({ marketName, ...totals.tally() }))
    .sort(byBetCount);
}

export const UNKNOWN_SELECTION = 'Unknown';

export function teamsPnl(rows: readonly AnalyticsRecord[], sportId: unknown, marketName: unknown): TeamStats[] | null {
  if (!present(marketName)) return null;
  const sport = Number(sportId);
  return groupTotals(rows, (row) => {
    if (sportIdOf(row) !== sport || row.marketName !== marketName) return null;
    if (row.selectionName) return row.selectionName;
    // Cash rows of a market have no selection: only trades make up "Unknown".
    return isTradeRow(row) ? UNKNOWN_SELECTION : null;
  })
    .map(([teamName, totals]) => ({ teamName, ...totals.tally() }))
    .sort(byBetCount);
}

// ---------------------------------------------------------------- odds, weekdays, hours

export const ODDS_BANDS: readonly { readonly range: string; readonly from: number }[] = Object.freeze([
  { range: '1.01 - 1.20', from: 1.01 },
  { range: '1.21 - 1.50', from: 1.21 },
  { range: '1.51 - 2.00', from: 1.51 },
  { range: '2.01 - 3.00', from: 2.01 },
  { range: '3.01 - 5.00', from: 3.01 },
  { range: '5.01 - 10.00', from: 5.01 },
  { range: '10.01 - 50.00', from: 10.01 },
  { range: '50.01+', from: 50.01 },
]);

/** The index of the band holding these odds, or -1 below the first band. */
export function oddsBandOf(odds: number): number {
  return ODDS_BANDS.findLastIndex((band) => odds >= band.from);
}

export interface OddsBandStats {
  range: string;
  bets: number;
  wins: number;
  losses: number;
  winRate: number;
  profitLoss: number;
  stakes: number;
  roi: number;
  avgOdds: number;
}

export function oddsPnl(rows: readonly AnalyticsRecord[]): OddsBandStats[] {
  const found = new Map(
    groupTotals(rows, (row) => {
      const band = oddsBandOf(amountOf(row.odds));
      return band < 0 ? null : String(band);
    }),
  );
  return ODDS_BANDS.flatMap(({ range }, i) => {
    const totals = found.get(String(i));
    if (!totals) return [];
    const { profitLoss, stakes, wins, losses, betCount } = totals.tally();
    return [
      {
        range,
        bets: betCount,
        wins,
        losses,
        winRate: totals.share(wins),
        profitLoss,
        stakes,
        roi: totals.percentOfStakes(),
        avgOdds: totals.odds / betCount,
      },
    ];
  });
}

interface TimeStats {
  bets: number;
  wins: number;
  losses: number;
  profitLoss: number;
  stakes: number;
  hitRate: number;
  roi: number;
}
export interface WeekdayStats extends TimeStats {
  day: string;
  dayIndex: number;
}
export interface HourSlotStats extends TimeStats {
  timeSlot: string;
  hour: number;
}

export const WEEKDAYS = Object.freeze(['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday']);

function timeStats(totals: Totals | undefined): TimeStats {
  const t = totals ?? new Totals();
  const { betCount, wins, losses, profitLoss, stakes } = t.tally();
  return { bets: betCount, wins, losses, profitLoss, stakes, hitRate: t.share(wins), roi: t.percentOfStakes() };
}

/** The rows the calendar-time figures count, each with its settled time. */
function timedRows(rows: readonly AnalyticsRecord[]): [AnalyticsRecord, Date][] {
  return rows.flatMap((row) => {
    const kind = classifyStatementRow(row);
    const at = timeOf(row.settledDate);
    return kind === null || kind === 'transfer' || at === null ? [] : [[row, new Date(at)] as [AnalyticsRecord, Date]];
  });
}

function bucketTotals(rows: readonly AnalyticsRecord[], bucketOf: (at: Date) => number): Map<number, Totals> {
  const buckets = new Map<number, Totals>();
  for (const [row, at] of timedRows(rows)) {
    const key = bucketOf(at);
    let totals = buckets.get(key);
    if (!totals) buckets.set(key, (totals = new Totals()));
    totals.add(row);
  }
  return buckets;
}

export function dayOfWeekPnl(rows: readonly AnalyticsRecord[]): WeekdayStats[] {
  const buckets = bucketTotals(rows, (at) => at.getDay());
  return WEEKDAYS.map((day, dayIndex) => ({ day, dayIndex, ...timeStats(buckets.get(dayIndex)) }));
}

const slotOf = (at: Date): number => at.getHours() - (at.getHours() % 2);

export function hourlyPnl(rows: readonly AnalyticsRecord[]): HourSlotStats[] {
  const buckets = bucketTotals(rows, slotOf);
  return Array.from({ length: 12 }, (_, i) => {
    const hour = i * 2;
    return { timeSlot: `${pad2(hour)}-${pad2(hour + 2)}`, hour, ...timeStats(buckets.get(hour)) };
  });
}

/** The rows a weekday's figures count (0 for Sunday), in their order. */
export function weekdayRows<T extends AnalyticsRecord>(rows: readonly T[], dayIndex: number): T[] {
  return timedRows(rows).flatMap(([row, at]) => (at.getDay() === dayIndex ? [row as T] : []));
}

/** The rows a two-hour slot's figures count (given by its first hour), in their order. */
export function slotRows<T extends AnalyticsRecord>(rows: readonly T[], hour: number): T[] {
  return timedRows(rows).flatMap(([row, at]) => (slotOf(at) === hour ? [row as T] : []));
}

// ---------------------------------------------------------------- the page's data

export interface AnalyticsKpis {
  numberOfBets: number;
  totalProfit: number;
  totalStakes: number;
  pnl: PnlSummary;
  roi: number;
}

export function kpisOf(rows: readonly AnalyticsRecord[]): AnalyticsKpis {
  const pnl = summarizePnl(rows);
  const trades = rows.filter(isTradeRow);
  const stakes = trades.reduce((sum, row) => sum + micro(stakeOf(row)), 0);
  return {
    numberOfBets: trades.length,
    totalProfit: pnl.net,
    totalStakes: usd(stakes),
    pnl,
    roi: stakes > 0 ? (micro(pnl.net) / stakes) * 100 : 0,
  };
}

export interface AnalyticsData<T extends AnalyticsRecord = AnalyticsRecord> {
  filteredBets: T[];
  kpis: AnalyticsKpis;
  dailyPnL: Map<string, PnlSummary>;
  sportsPnL: SportStats[];
  calculateMarketsPnL: (sportId: unknown) => MarketStats[] | null;
  calculateTeamsPnL: (sportId: unknown, marketName: unknown) => TeamStats[] | null;
  oddsPnL: OddsBandStats[];
  dayOfWeekPnL: WeekdayStats[];
  hourlyPnL: HourSlotStats[];
}

/**
 * Every figure of the page for the archive and a range of day keys. The daily
 * map covers the whole archive, so the calendar can show days outside the range.
 */
export function analyticsData<T extends AnalyticsRecord>(
  records: readonly T[],
  dateFrom: string | null | undefined,
  dateTo: string | null | undefined,
): AnalyticsData<T> {
  const unique = firstOfEachId(records);
  const filteredBets = filterByRange(unique, { dateFrom: dateFrom || null, dateTo: dateTo || null });
  return {
    filteredBets,
    kpis: kpisOf(filteredBets),
    dailyPnL: dailyPnlByDay(unique),
    sportsPnL: sportsPnl(filteredBets),
    calculateMarketsPnL: (sportId) => marketsPnl(filteredBets, sportId),
    calculateTeamsPnL: (sportId, marketName) => teamsPnl(filteredBets, sportId, marketName),
    oddsPnL: oddsPnl(filteredBets),
    dayOfWeekPnL: dayOfWeekPnl(filteredBets),
    hourlyPnL: hourlyPnl(filteredBets),
  };
}

/** Where the archive's complete history starts when it does not reach back to the range's start. */
export function historyStartFor(
  coverage: ActivityCoverage | null | undefined,
  dateFrom: string | null | undefined,
  now: number = Date.now(),
): number | null {
  const { since } = coverageClaim(coverage, now);
  if (since === null) return null;
  const start = dateFrom ? dayStartOf(dateFrom) : null;
  return start !== null && since <= start.getTime() ? null : since;
}

export interface OpenPositions {
  value: number;
  count: number;
}

export function summarizeOpenPositions(result: unknown): OpenPositions | null {
  if (!Array.isArray(result) || (result as { errored?: unknown }).errored) return null;
  let value = 0;
  let count = 0;
  for (const position of result as unknown[]) {
    const p = (position ?? {}) as Record<string, unknown>;
    const size = numberOf(p.size);
    const current = numberOf(p.currentValue);
    if (size === undefined || current === undefined || !(size > 0) || !(current > 0)) continue;
    value += micro(current);
    count += 1;
  }
  return { value: usd(value), count };
}

// ---------------------------------------------------------------- drill-down and lists

export interface OverviewChoice {
  sportId?: unknown;
  marketName?: string | null;
  selectionName?: string | null;
}

/** The records the overview's chart and event list draw: the choice's trades, no plain cash rows. */
export function overviewRows<T extends AnalyticsRecord>(rows: readonly T[], choice: OverviewChoice = {}): T[] {
  const sport = present(choice.sportId) ? Number(choice.sportId) : null;
  return rows.filter((row) => {
    if (sport !== null && sportIdOf(row) !== sport) return false;
    if (choice.marketName && row.marketName !== choice.marketName) return false;
    if (choice.selectionName && (row.selectionName || UNKNOWN_SELECTION) !== choice.selectionName) return false;
    return !(stakeOf(row) === 0 && amountOf(row.odds) === 0 && amountOf(row.profitLoss) !== 0);
  });
}

export type EventOrder = 'newest' | 'pnl' | 'bets';

export interface EventActivity {
  eventId: string | number;
  eventName: string;
  settledDate: string;
  sportId: number;
  profitLoss: number;
  betCount: number;
}

export function groupByEvent(rows: readonly AnalyticsRecord[], order: EventOrder): EventActivity[] {
  const events = new Map<string, { first: AnalyticsRecord; pl: number; count: number }>();
  for (const row of rows) {
    const key = row.eventId ? `id:${String(row.eventId)}` : row.eventName ? `name:${row.eventName}` : 'unknown';
    const event = events.get(key);
    if (event) {
      event.pl += micro(signedPnl(row));
      event.count += 1;
    } else events.set(key, { first: row, pl: micro(signedPnl(row)), count: 1 });
  }
  const list = [...events.values()].map(({ first, pl, count }) => ({
    eventId: first.eventId ?? 0,
    eventName: first.eventName ?? '',
    settledDate: first.settledDate ?? '',
    sportId: sportIdOf(first),
    profitLoss: usd(pl),
    betCount: count,
  }));
  const when = (e: EventActivity) => timeOf(e.settledDate) ?? -Infinity;
  // Array sort is stable: ties stay in order of first appearance.
  if (order === 'newest') list.sort((a, b) => when(b) - when(a) || 0);
  else if (order === 'pnl') list.sort((a, b) => b.profitLoss - a.profitLoss);
  else list.sort((a, b) => b.betCount - a.betCount);
  return list;
}

export interface LegacyBetRow {
  id: string;
  itemDate: string;
  amount: number;
  legacyData: {
    avgPrice: number;
    betSize: number;
    betType: 'B' | 'L';
    fullMarketName: string;
    marketName: string;
    placedDate: string;
    selectionName: string;
  };
}

export interface GroupedBetRow extends LegacyBetRow {
  children: LegacyBetRow[];
  isParent: true;
  sumAmount: number;
  sumStakes: number;
}

export function toLegacyBetRow(record: AnalyticsRecord): LegacyBetRow {
  const marketName = record.marketName ?? '';
  return {
    id: record.id ?? '',
    itemDate: record.settledDate ?? '',
    amount: signedPnl(record),
    legacyData: {
      avgPrice: amountOf(record.odds),
      betSize: stakeOf(record),
      betType: record.side === 'back' ? 'B' : 'L',
      fullMarketName: record.fullMarketName || `${record.eventName ?? ''} / ${marketName}`,
      marketName,
      placedDate: record.placedDate ?? '',
      selectionName: record.selectionName ?? '',
    },
  };
}

export function groupByFullMarketName(rows: readonly LegacyBetRow[]): GroupedBetRow[] {
  const groups = new Map<string, { first: LegacyBetRow; children: LegacyBetRow[] }>();
  for (const row of rows) {
    const key = row.legacyData.fullMarketName;
    const group = groups.get(key);
    if (group) group.children.push(row);
    else groups.set(key, { first: row, children: [row] });
  }
  const grouped: GroupedBetRow[] = [...groups].map(([key, { first, children }]) => ({
    ...first,
    id: key,
    children,
    isParent: true,
    sumAmount: usd(children.reduce((sum, row) => sum + micro(row.amount), 0)),
    sumStakes: usd(children.reduce((sum, row) => sum + micro(row.legacyData.betSize), 0)),
  }));
  const when = (row: LegacyBetRow) => timeOf(row.itemDate) ?? -Infinity;
  return grouped.sort((a, b) => when(b) - when(a) || 0);
}

export type CumulativePoint<T extends LegacyBetRow> = T & { cumulative: number; index: number };

export interface CumulativeSeries<T extends LegacyBetRow> {
  points: CumulativePoint<T>[];
  /** The share of the chart's height above zero, where its colour turns. */
  split: number;
}

export function cumulativeSeries<T extends LegacyBetRow & { sumAmount?: number }>(
  rows: readonly T[],
): CumulativeSeries<T> {
  const when = (row: T) => timeOf(row.legacyData.placedDate) ?? -Infinity;
  const sorted = [...rows].sort((a, b) => when(a) - when(b) || 0);
  let total = 0;
  let highest = -Infinity;
  let lowest = Infinity;
  const points = sorted.map((row, index) => {
    const amount = row.sumAmount ? row.sumAmount : row.amount;
    total += micro(amount);
    highest = Math.max(highest, total);
    lowest = Math.min(lowest, total);
    return { ...row, amount, cumulative: usd(total), index };
  });
  let split = 0;
  if (points.length > 0 && highest > 0) split = lowest >= 0 ? 1 : highest / (highest - lowest);
  return { points, split };
}

// ---------------------------------------------------------------- calendar and labels

/** The weeks of a month (1 to 12), Monday first: day keys, with null for the cells outside it. */
export function monthGrid(year: number, month: number): (string | null)[][] {
  const first = new Date(year, month - 1, 1);
  const lead = (first.getDay() + 6) % 7;
  const days = new Date(year, month, 0).getDate();
  const prefix = `${String(year).padStart(4, '0')}-${pad2(month)}-`;
  const cells: (string | null)[] = [
    ...Array.from({ length: lead }, () => null),
    ...Array.from({ length: days }, (_, i) => `${prefix}${pad2(i + 1)}`),
  ];
  while (cells.length % 7 !== 0) cells.push(null);
  return Array.from({ length: cells.length / 7 }, (_, w) => cells.slice(w * 7, w * 7 + 7));
}

/** The month's net over the days the map holds, or null when it holds none of them. */
export function monthNet(daily: ReadonlyMap<string, PnlSummary>, year: number, month: number): number | null {
  const prefix = `${String(year).padStart(4, '0')}-${pad2(month)}-`;
  let sum: number | null = null;
  for (const [key, summary] of daily) if (key.startsWith(prefix)) sum = (sum ?? 0) + micro(summary.net);
  return sum === null ? null : usd(sum);
}

/** The sidebar's label of a range: a preset's name, or the custom dates in the interface language. */
export function rangeLabel(
  preset: string,
  dateFrom: string | null | undefined,
  dateTo: string | null | undefined,
  presetLabel: (preset: string) => string,
  language: string,
): string {
  if (preset !== 'custom') return presetLabel(preset);
  const format = new Intl.DateTimeFormat(language, { day: 'numeric', month: 'short', year: 'numeric' });
  const from = dayStartOf(dateFrom);
  const to = dayStartOf(dateTo);
  if (from && to) return dateFrom === dateTo ? format.format(from) : `${format.format(from)} – ${format.format(to)}`;
  if (from) return `${format.format(from)} –`;
  if (to) return `– ${format.format(to)}`;
  return presetLabel('allTime');
}
