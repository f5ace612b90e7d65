// A developer's console check: own fills that show on two runners of one
// market at once. In a binary pair a fill belongs on one runner; when the
// display intent of its order is still known the second copy is a display
// fault, otherwise it is the expected mirror shown while the intent is gone.
// It reads the runners' bet lists and the intent store and changes nothing.

import { fieldsOf, firstPresent, present, textOf, type Fields } from '../catalogue/read';

export const SPURIOUS = 'SPURIOUS — intent recoverable, should be single-runner';
export const MIRROR_FALLBACK = 'mirror-fallback — intent missing (expected)';
export const DIAGNOSTIC_NAME = '__pmMirrorDivergence';

export interface CopyRecord {
  runner: unknown;
  selectionId: string;
  source: unknown;
  side: unknown;
  price: unknown;
  takerOrderId: unknown;
  intentRunner: unknown;
}

export interface DivergenceRow {
  marketId: string;
  kind: 'matched' | 'unmatched';
  fillId: string;
  runnerCount: number;
  classification: typeof SPURIOUS | typeof MIRROR_FALLBACK;
  intentRunner: unknown;
  copies: CopyRecord[];
}

export interface DivergenceReport {
  rows: DivergenceRow[];
  spurious: DivergenceRow[];
}

export type LookupDisplayIntent = (ref: string) => unknown;

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function fillIdOf(bet: Fields): string {
  for (const key of ['orderId', 'tradeId', '_rawTradeId', 'betId', 'id']) {
    const id = textOf(bet[key]);
    if (id !== '') return id;
  }
  return '';
}

function copyOf(runner: Fields, bet: Fields): CopyRecord {
  return {
    runner: firstPresent(runner.runnerName, runner.selectionId) ?? null,
    selectionId: textOf(runner.selectionId),
    source: firstPresent(bet._source) ?? null,
    side: firstPresent(bet.side, bet.rawSide) ?? null,
    price: firstPresent(bet.price, bet.avgPriceMatched) ?? null,
    takerOrderId: firstPresent(bet.takerOrderId, bet._userMakerOrderId) ?? null,
    intentRunner: firstPresent(fieldsOf(bet._displayIntent)?.displayRunnerId) ?? null,
  };
}

/** The fills of the map that show on more than one runner of their market. */
export function findMirrorDivergence(markets: unknown, lookupDisplayIntent: LookupDisplayIntent): DivergenceReport {
  const rows: DivergenceRow[] = [];
  const map = fieldsOf(markets);
  for (const [marketId, marketValue] of Object.entries(map ?? {})) {
    const runners = listOf(fieldsOf(marketValue)?.runners);
    for (const kind of ['matched', 'unmatched'] as const) {
      const groups = new Map<string, CopyRecord[]>();
      for (const runnerValue of runners) {
        const runner = fieldsOf(runnerValue);
        if (!runner) continue;
        for (const betValue of listOf(fieldsOf(runner.activeOrders)?.[kind])) {
          const bet = fieldsOf(betValue);
          const fillId = bet ? fillIdOf(bet) : '';
          if (!bet || fillId === '') continue;
          const copies = groups.get(fillId) ?? [];
          copies.push(copyOf(runner, bet));
          groups.set(fillId, copies);
        }
      }
      for (const [fillId, copies] of groups) {
        const runnerCount = new Set(copies.map((c) => c.selectionId).filter((id) => id !== '')).size;
        if (runnerCount < 2) continue;
        const taker = copies.map((c) => textOf(c.takerOrderId)).find((id) => id !== '');
        let intent: Fields | null = null;
        try {
          intent = fieldsOf(lookupDisplayIntent(taker ?? fillId));
        } catch {
          intent = null;
        }
        const intentRunner = present(intent?.displayRunnerId) ? intent?.displayRunnerId : null;
        rows.push({
          marketId,
          kind,
          fillId,
          runnerCount,
          classification: intentRunner === null ? MIRROR_FALLBACK : SPURIOUS,
          intentRunner,
          copies,
        });
      }
    }
  }
  return { rows, spurious: rows.filter((row) => row.classification.startsWith('SPURIOUS')) };
}

/**
 * Installs the console function once per page, bound to the holder of the
 * window's map (or to a map handed over as it is). Later installs do nothing.
 */
export function installMirrorDivergence(
  source: { current: unknown } | unknown,
  lookupDisplayIntent: LookupDisplayIntent,
  {
    target = typeof window === 'undefined' ? null : (window as unknown as object),
    warn = (message: string, rows: unknown) => console.warn(message, rows),
  }: { target?: object | null; warn?: (message: string, rows: unknown) => void } = {},
): void {
  if (!target || Object.hasOwn(target, DIAGNOSTIC_NAME)) return;
  const isHolder = (value: unknown): value is { current: unknown } =>
    typeof value === 'object' && value !== null && 'current' in value;
  Object.defineProperty(target, DIAGNOSTIC_NAME, {
    value: (): DivergenceReport => {
      const report = findMirrorDivergence(isHolder(source) ? source.current : source, lookupDisplayIntent);
      if (report.spurious.length > 0) warn('[pmMirrorDivergence] SPURIOUS duplicate pills:', report.spurious);
      return report;
    },
    writable: false,
    configurable: true,
    enumerable: false,
  });
}
