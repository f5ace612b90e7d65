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
