// Price-target events as gamma lists them.

import { coinById, targetSlugs, type Bounds, type CoinId, type PeriodId } from '../catalogue';

const iso = (ms: number): string => new Date(ms).toISOString();

/** A level market: "↑ $150k"-style title by default, else only its question. */
export function levelMarket(id: string, title: string, o: { question?: string; yes?: number; closed?: boolean } = {}) {
  return {
    id,
    conditionId: `0x${id}`,
    groupItemTitle: title,
    question: o.question ?? `Will it reach ${title}?`,
    clobTokenIds: [`${id}-yes`, `${id}-no`],
    outcomes: ['Yes', 'No'],
    outcomePrices: [String(o.yes ?? 0.4), String(1 - (o.yes ?? 0.4))],
    active: true,
    closed: o.closed ?? false,
  };
}

export interface TargetEventOptions {
  slug?: string;
  title?: string;
  end?: number;
  version?: 'v2';
  markets?: unknown[];
}

export function targetEvent(coinId: CoinId, periodId: PeriodId, bounds: Bounds, o: TargetEventOptions = {}) {
  const coin = coinById(coinId);
  if (!coin) throw new Error(coinId);
  const slug = o.slug ?? targetSlugs(coin, periodId, bounds)[0] ?? '';
  return {
    id: `ev-${slug}`,
    slug,
    title: o.title ?? `What price will ${coin.name} hit?`,
    seriesSlug: coin.targetSeries[periodId],
    startDate: iso(bounds.start),
    endDate: iso(o.end ?? bounds.end),
    closed: false,
    ...(o.version ? { version: o.version } : {}),
    markets: o.markets ?? [levelMarket(`${slug}-up`, '↑ $150k'), levelMarket(`${slug}-down`, '↓ $80k')],
  };
}
