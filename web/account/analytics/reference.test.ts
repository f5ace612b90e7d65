// The analytics figures over four months of generated statement rows, every
// figure against the independent reference. The months hold the autumn clock
// change of the pinned zone, so a day of 25 hours is among them.

import { describe, expect, it } from 'vitest';

import { analyticsFigures, statementRecords } from '../../../tests/reference/account-figures.mjs';
import { toStatementBet, type StatementBet } from '../statement/statement-bet';
import { analyticsData } from './computations';
import { expectReferenceFigures } from './reference-units';

process.env.TZ = 'Europe/Berlin';

const DAY_S = 86_400;
const FIRST_DAY_S = Date.UTC(2024, 8, 15) / 1000;
const DAYS = 120;
// Token prices whose odds land in every band, 2.00 exactly among them.
const PRICES = [0.95, 0.85, 0.7, 0.5, 0.45, 0.3, 0.15, 0.05, 0.01];
const CASH_TYPES = [
  'SPLIT',
  'MERGE',
  'REDEEM',
  'MAKER_REBATE',
  'TAKER_REBATE',
  'REWARD',
  'YIELD',
  'DEPOSIT',
  'WITHDRAWAL',
];

/** Data-API rows of the generated account, newest first: a fixed pseudo-random walk. */
function accountRows(): Record<string, unknown>[] {
  let state = 20240915;
  const next = (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const rows: Record<string, unknown>[] = [];
  for (let day = 0; day < DAYS; day++) {
    const count = next(5);
    for (let i = 0; i < count; i++) {
      const timestamp = FIRST_DAY_S + day * DAY_S + next(DAY_S);
      const usdcSize = (1 + next(250_000_000)) / 1_000_000;
      const base = { timestamp, transactionHash: `0x${(rows.length + 1).toString(16)}`, conditionId: `c${next(12)}` };
      if (next(3) > 0) {
        const price = PRICES[next(PRICES.length)] ?? 0.5;
        const fee = next(3);
        rows.push({
          ...base,
          type: 'TRADE',
          side: next(2) ? 'BUY' : 'SELL',
          usdcSize,
          price,
          size: Number((usdcSize / price).toFixed(4)),
          title: `Event ${next(6)}`,
          outcome: next(2) ? 'Yes' : 'No',
          ...(fee === 0 ? { fees_paid: (next(900_000) / 1_000_000).toFixed(6) } : {}),
          ...(fee === 1 ? { feeRateBps: 100 * next(4), trader_side: next(4) ? 'TAKER' : 'MAKER' } : {}),
        });
      } else rows.push({ ...base, type: CASH_TYPES[next(CASH_TYPES.length)], usdcSize });
    }
  }
  return rows.reverse();
}

const rows = accountRows();
const records = rows.map((row) => toStatementBet(row, 'acct')).filter((r): r is StatementBet => r !== null);

describe('analytics figures against the reference', () => {
  it('covers what the comparison means to exercise', () => {
    const reference = analyticsFigures(statementRecords(rows, 'acct'));
    expect(records).toHaveLength(rows.length);
    expect(reference.odds.map((b) => b.range)).toHaveLength(8);
    expect(reference.weekdays.every((d) => d.bets > 0)).toBe(true);
    expect(reference.slots.every((s) => s.bets > 0)).toBe(true);
    expect(reference.summary.feesListed).toBeGreaterThan(0);
    expect(reference.summary.feesNotListed).toBeGreaterThan(0);
    expect(reference.summary.rebates).not.toBe(0);
    expect(reference.summary.rewards).not.toBe(0);
    expect(reference.daily['2024-10-27']).toBeDefined();
  });

  it.each([
    ['all time', null, null],
    ['a fortnight over the clock change', '2024-10-20', '2024-11-02'],
    ['the 25-hour day', '2024-10-27', '2024-10-27'],
    ['from a start only', '2024-12-01', null],
  ])('%s', (_, dateFrom, dateTo) => {
    const reference = analyticsFigures(statementRecords(rows, 'acct'), dateFrom, dateTo);
    expectReferenceFigures(analyticsData(records, dateFrom, dateTo), reference);
  });
});
