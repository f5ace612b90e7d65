// Types of the account-figures reference, for the interface's tests.
export type Row = Record<string, unknown>;
export function pageRow(apiRow: Row): Row;
export function micro(value: unknown): number | null;
export function stampMs(stamp: unknown): number | null;
export function statementRecords(rows: readonly unknown[], account: string): Record<string, unknown>[];
export function cashEffects(rows: readonly Row[]): { type: string; micro: number }[];
export function netCash(rows: readonly Row[]): number;
export function rewardWindow(
  rows: readonly Row[],
  nowS: number,
): {
  entries: { type: string; usdcSize: number; timestamp: number; transactionHash: string }[];
  keys: string[];
  count: number;
  micro: number;
};
export function rebateTotals(
  rows: readonly Row[],
  nowMs: number,
): { takerTotal: number; taker30d: number; makerTotal: number; maker30d: number };
export function tierProgress(tier: number, volume: number): { progressPpm: number; remaining: number };
export function marketNetTotals(rows: readonly Row[]): Record<string, { micro: number; count: number }>;
export function shownPositionCount(apiRows: readonly Row[]): number;
export interface ReferencePnl {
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
export interface ReferenceTally {
  bets: number;
  wins: number;
  losses: number;
  profitLoss: number;
  stakes: number;
}
export function pnlSummary(records: readonly Record<string, unknown>[]): ReferencePnl;
export function analyticsFigures(
  records: readonly Record<string, unknown>[],
  dateFrom?: string | null,
  dateTo?: string | null,
): {
  summary: ReferencePnl;
  kpis: { numberOfBets: number; totalProfit: number; totalStakes: number; roi: number };
  daily: Record<string, ReferencePnl>;
  odds: (ReferenceTally & { range: string })[];
  weekdays: (ReferenceTally & { day: string })[];
  slots: (ReferenceTally & { hour: number })[];
};
