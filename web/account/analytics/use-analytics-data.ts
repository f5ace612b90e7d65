// The analytics page's figures, each worked out again only when what it is
// made of changes: the archive's records for the daily map (which ignores the
// range), the records and the range for everything else. The drill-down
// lookups remember their last answer, so a re-render of the overview does
// not group the range's rows again.

import memoizeOne from 'memoize-one';
import { useMemo } from 'react';

import {
  dailyPnlByDay,
  dayOfWeekPnl,
  filterByRange,
  firstOfEachId,
  hourlyPnl,
  kpisOf,
  marketsPnl,
  oddsPnl,
  sportsPnl,
  teamsPnl,
  type AnalyticsData,
  type AnalyticsRecord,
} from './computations';

export function useAnalyticsData<T extends AnalyticsRecord>(
  records: readonly T[],
  dateFrom: string | null | undefined,
  dateTo: string | null | undefined,
): AnalyticsData<T> {
  const from = dateFrom || null;
  const to = dateTo || null;
  const unique = useMemo(() => firstOfEachId(records), [records]);
  const filteredBets = useMemo(() => filterByRange(unique, { dateFrom: from, dateTo: to }), [unique, from, to]);
  const kpis = useMemo(() => kpisOf(filteredBets), [filteredBets]);
  const dailyPnL = useMemo(() => dailyPnlByDay(unique), [unique]);
  const sportsPnL = useMemo(() => sportsPnl(filteredBets), [filteredBets]);
  const calculateMarketsPnL = useMemo(
    () => memoizeOne((sportId: unknown) => marketsPnl(filteredBets, sportId)),
    [filteredBets],
  );
  const calculateTeamsPnL = useMemo(
    () => memoizeOne((sportId: unknown, marketName: unknown) => teamsPnl(filteredBets, sportId, marketName)),
    [filteredBets],
  );
  const oddsPnL = useMemo(() => oddsPnl(filteredBets), [filteredBets]);
  const dayOfWeekPnL = useMemo(() => dayOfWeekPnl(filteredBets), [filteredBets]);
  const hourlyPnL = useMemo(() => hourlyPnl(filteredBets), [filteredBets]);
  return useMemo(
    () => ({
      filteredBets,
      kpis,
      dailyPnL,
      sportsPnL,
      calculateMarketsPnL,
      calculateTeamsPnL,
      oddsPnL,
      dayOfWeekPnL,
      hourlyPnL,
    }),
    [filteredBets, kpis, dailyPnL, sportsPnL, calculateMarketsPnL, calculateTeamsPnL, oddsPnL, dayOfWeekPnL, hourlyPnL],
  );
}
