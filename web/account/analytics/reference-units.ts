// The page's analytics figures in the shape and units of the independent
// reference (whole micro-USDC), for the suites that compare the two.

import { expect } from 'vitest';

import type { analyticsFigures } from '../../../tests/reference/account-figures.mjs';
import type { AnalyticsData, PnlSummary } from './computations';

const micro = (usd: number) => Math.round(usd * 1_000_000);

const summaryInMicro = (s: PnlSummary) => ({
  ...s,
  gross: micro(s.gross),
  fees: micro(s.fees),
  rebates: micro(s.rebates),
  rewards: micro(s.rewards),
  net: micro(s.net),
});

interface Counted {
  bets: number;
  wins: number;
  losses: number;
  profitLoss: number;
  stakes: number;
}
const tallyInMicro = (t: Counted) => ({
  bets: t.bets,
  wins: t.wins,
  losses: t.losses,
  profitLoss: micro(t.profitLoss),
  stakes: micro(t.stakes),
});

/** Everything but the ROI, which is compared as a ratio. */
function inReferenceUnits(data: AnalyticsData) {
  return {
    summary: summaryInMicro(data.kpis.pnl),
    kpis: {
      numberOfBets: data.kpis.numberOfBets,
      totalProfit: micro(data.kpis.totalProfit),
      totalStakes: micro(data.kpis.totalStakes),
    },
    daily: Object.fromEntries([...data.dailyPnL].map(([day, s]) => [day, summaryInMicro(s)])),
    odds: data.oddsPnL.map((b) => ({ range: b.range, ...tallyInMicro(b) })),
    weekdays: data.dayOfWeekPnL.map((d) => ({ day: d.day, ...tallyInMicro(d) })),
    slots: data.hourlyPnL.map((h) => ({ hour: h.hour, ...tallyInMicro(h) })),
  };
}

/** Every figure equal to the reference's; the ROI, a ratio, to nine decimals. */
export function expectReferenceFigures(data: AnalyticsData, reference: ReturnType<typeof analyticsFigures>): void {
  const { roi, ...kpis } = reference.kpis;
  expect(inReferenceUnits(data)).toEqual({ ...reference, kpis });
  expect(data.kpis.roi).toBeCloseTo(roi, 9);
}
