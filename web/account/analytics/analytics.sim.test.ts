// The analytics figures of the simulator's seeded account, built from the
// rows its data API answers the way the archive builds its records, against
// the independent reference, in a zone with daylight-saving changes.

import { describe, expect, inject, it } from 'vitest';

import { analyticsFigures, pageRow, statementRecords } from '../../../tests/reference/account-figures.mjs';
import { proxyWallet, simRows } from '../statement/sim-account';
import { toStatementBet, uniqueIds, type StatementBet } from '../statement/statement-bet';
import { analyticsData, dayKeyOf, rangeForPreset } from './computations';
import { expectReferenceFigures } from './reference-units';

process.env.TZ = 'Europe/Berlin';

const sims = inject('sims');

describe.skipIf(sims.missing !== null)('analytics of the simulator account', () => {
  it('equals the reference over all time, the last 30 days and its busiest day', async () => {
    const run = sims.onTime!;
    const wallet = await proxyWallet(run.data);
    const rows = (await simRows(run.data, wallet)).map(pageRow);
    expect(rows.length).toBeGreaterThan(100);
    const records = uniqueIds(
      rows.map((row) => toStatementBet(row, wallet)).filter((r): r is StatementBet => r !== null),
    );
    const reference = statementRecords(rows, wallet);

    const newest = Math.max(...records.map((r) => Date.parse(r.settledDate)));
    const last30 = rangeForPreset('last30Days', newest)!;
    const perDay = new Map<string, number>();
    for (const r of records) perDay.set(dayKeyOf(r.settledDate)!, (perDay.get(dayKeyOf(r.settledDate)!) ?? 0) + 1);
    const busiest = [...perDay].sort((a, b) => b[1] - a[1])[0]![0];

    for (const [dateFrom, dateTo] of [
      [null, null],
      [last30.dateFrom, last30.dateTo],
      [busiest, busiest],
    ]) {
      expectReferenceFigures(analyticsData(records, dateFrom, dateTo), analyticsFigures(reference, dateFrom, dateTo));
    }
  });
});
