// @vitest-environment jsdom
// The page's figures are worked out again only when what they are made of
// changes: a re-render with the same archive and range gives the very same
// figures, a new range keeps the daily map (which ignores the range).
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { StatementBet } from '../statement/statement-bet';
import { analyticsData } from './computations';
import { statementRecord } from './test-records';
import { useAnalyticsData } from './use-analytics-data';

process.env.TZ = 'Europe/Berlin';

const rec = statementRecord;
const RECORDS = [
  rec({ type: 'TRADE', side: 'SELL', usdcSize: 12, price: 0.5, size: 24, outcome: 'Yes' }, '2024-05-10T09:00:00Z'),
  rec({ type: 'TRADE', side: 'BUY', usdcSize: 10, price: 0.5, size: 20, outcome: 'Yes' }, '2024-05-09T09:00:00Z'),
  rec({ type: 'MAKER_REBATE', usdcSize: 1 }, '2024-05-08T09:00:00Z'),
];

type Props = { records: readonly StatementBet[]; from: string | null; to: string | null };
const FIGURES = ['filteredBets', 'kpis', 'dailyPnL', 'sportsPnL', 'oddsPnL', 'dayOfWeekPnL', 'hourlyPnL'] as const;

describe('useAnalyticsData', () => {
  it('gives the figures of the computations and keeps each until its inputs change', () => {
    const { result, rerender } = renderHook((p: Props) => useAnalyticsData(p.records, p.from, p.to), {
      initialProps: { records: RECORDS, from: null, to: null } as Props,
    });
    const first = result.current;
    const plain = analyticsData(RECORDS, null, null);
    for (const key of FIGURES) expect(first[key]).toEqual(plain[key]);

    rerender({ records: RECORDS, from: null, to: null });
    expect(result.current).toBe(first);

    // Empty texts are no bound, as none is.
    rerender({ records: RECORDS, from: '' as never, to: null });
    expect(result.current).toBe(first);

    rerender({ records: RECORDS, from: '2024-05-09', to: '2024-05-10' });
    const ranged = result.current;
    expect(ranged.dailyPnL).toBe(first.dailyPnL);
    expect(ranged.filteredBets).not.toBe(first.filteredBets);
    expect(ranged.kpis).toEqual(analyticsData(RECORDS, '2024-05-09', '2024-05-10').kpis);

    rerender({ records: [...RECORDS], from: '2024-05-09', to: '2024-05-10' });
    expect(result.current.dailyPnL).not.toBe(ranged.dailyPnL);
  });

  it('answers the same drill-down question with the same list until the range changes', () => {
    const { result, rerender } = renderHook((p: Props) => useAnalyticsData(p.records, p.from, p.to), {
      initialProps: { records: RECORDS, from: null, to: null } as Props,
    });
    const markets = result.current.calculateMarketsPnL(0);
    expect(markets).toEqual([expect.objectContaining({ marketName: 'Yes', betCount: 2, profitLoss: 2 })]);
    expect(result.current.calculateMarketsPnL(0)).toBe(markets);
    const teams = result.current.calculateTeamsPnL(0, 'Yes');
    expect(result.current.calculateTeamsPnL(0, 'Yes')).toBe(teams);
    expect(result.current.calculateTeamsPnL(0, null)).toBeNull();

    rerender({ records: RECORDS, from: '2024-05-10', to: '2024-05-10' });
    expect(result.current.calculateMarketsPnL(0)).toEqual([
      expect.objectContaining({ marketName: 'Yes', betCount: 1, profitLoss: 12 }),
    ]);
  });
});
