// Opening (or focusing) a runner's charts window and a market's insight
// window: label, title, size and address from the market record and the
// sizes those windows last stored.

import { escapeMarketId, marketIdOf } from '../market-windows/openers';
import { fieldsOf, textOf, type Fields } from '../streams/catalogue/read';
import {
  openAppWindow as shellOpenAppWindow,
  type AppWindow,
  type OpenOptions,
} from '../shell/windows/open-app-window';

export const CHARTS_MARKER = '::::marketChartsView::::';
export const INSIGHT_MARKER = '::::marketInsightView::::';
export const CHARTS_SIZE_KEY = 'chartsWindowSize';
export const INSIGHT_SIZE_KEY = 'insightWindowSize';
const CHARTS_DEFAULT_WIDTH = 560;
const INSIGHT_DEFAULT_WIDTH = 330;

/** The charts window of a market's runner. */
export function chartsWindowLabel(marketId: string, selectionId: string): string {
  return `${escapeMarketId(marketId)}${CHARTS_MARKER}${selectionId}`;
}

export function insightWindowLabel(marketId: string, selectionId: string | null | undefined): string {
  return `${escapeMarketId(marketId)}${INSIGHT_MARKER}${selectionId || 'all'}`;
}

type Reader = Pick<Storage, 'getItem'>;

function storedSize(storage: Reader | null, key: string): { width?: number; height?: number } {
  try {
    const size = fieldsOf(JSON.parse(storage?.getItem(key) ?? 'null'));
    const read = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
    const width = read(size?.width);
    const height = read(size?.height);
    return { ...(width !== undefined ? { width } : {}), ...(height !== undefined ? { height } : {}) };
  } catch {
    return {};
  }
}

function query(pairs: readonly [string, string | null | undefined][]): string {
  return pairs
    .filter(([, v]) => v !== null && v !== undefined && v !== '')
    .map(([k, v]) => `${k}=${encodeURIComponent(v as string)}`)
    .join('&');
}

const runnersOf = (market: Fields | null): Fields[] =>
  Array.isArray(market?.runners) ? (market.runners as unknown[]).map(fieldsOf).filter((r): r is Fields => !!r) : [];

const backToken = (runner: Fields | undefined): string => textOf(fieldsOf(runner?.backRoute)?.tokenId);

export interface ChartsOpenRequest {
  market: unknown;
  selectionId: unknown;
  runnerName?: unknown;
}

export interface InsightOpenRequest extends ChartsOpenRequest {
  tab?: string;
}

export interface ChartOpenerDeps {
  storage: Reader | null;
  openAppWindow: (label: string, options: OpenOptions) => Promise<AppWindow>;
}

export function createChartOpeners(deps: ChartOpenerDeps) {
  /** Opens or focuses the runner's charts window; false without a market or runner id. */
  async function openChartsWindow({ market, selectionId, runnerName }: ChartsOpenRequest): Promise<boolean> {
    const m = fieldsOf(market);
    const marketId = marketIdOf(m);
    const runner = textOf(selectionId);
    if (marketId === '' || runner === '') return false;
    // This model keeps the event's name under `event`; a flat `eventName` is read first.
    const event = (textOf(m?.eventName) || textOf(fieldsOf(m?.event)?.name) || textOf(m?.marketName)).trim();
    const size = storedSize(deps.storage, CHARTS_SIZE_KEY);
    const url = `index.html#/marketCharts?${query([
      ['market', marketId],
      ['runner', runner],
      ['event', event],
      ['name', textOf(runnerName)],
    ])}`;
    await deps.openAppWindow(chartsWindowLabel(marketId, runner), {
      title: event === '' ? 'Chart' : `${event} - Chart`,
      width: size.width !== undefined && size.width > 200 ? size.width : CHARTS_DEFAULT_WIDTH,
      ...(size.height !== undefined && size.height > 150 ? { height: size.height } : {}),
      url,
    });
    return true;
  }

  /** Opens or focuses the market's insight window on a tab ("holders" by default); false without a market id. */
  async function openInsightWindow({
    market,
    selectionId,
    runnerName,
    tab = 'holders',
  }: InsightOpenRequest): Promise<boolean> {
    const m = fieldsOf(market);
    const marketId = marketIdOf(m);
    if (marketId === '') return false;
    const runner = textOf(selectionId);
    const runners = runnersOf(m);
    const selected = runners.find((r) => runner !== '' && (textOf(r.selectionId) || textOf(r.id)) === runner);
    const chosen = selected ?? runners[0];
    const event = (textOf(fieldsOf(m?.event)?.name) || textOf(m?.eventName)).trim();
    const marketName = (textOf(m?.marketName) || textOf(m?.name)).trim();
    const condition = textOf(chosen?.conditionId) || textOf(m?.conditionId);
    const roster = runners
      .filter((r) => textOf(r.conditionId) !== '')
      .map((r) => ({
        i: textOf(r.selectionId) || textOf(r.id),
        n: textOf(r.runnerName) || textOf(r.name),
        c: textOf(r.conditionId),
        y: backToken(r),
      }));
    const size = storedSize(deps.storage, INSIGHT_SIZE_KEY);
    const url = `index.html#/marketInsight?${query([
      ['market', marketId],
      ['runner', runner],
      ['event', event],
      ['mkt', marketName],
      ['name', textOf(runnerName)],
      ['cond', condition],
      ['yes', backToken(chosen)],
      ['roster', roster.length > 0 ? JSON.stringify(roster) : ''],
      ['tab', tab],
    ])}`;
    const title = [event, marketName].filter((p) => p !== '').join(' - ') || 'Top holders';
    await deps.openAppWindow(insightWindowLabel(marketId, runner), {
      title,
      width: size.width !== undefined && size.width > 150 ? size.width : INSIGHT_DEFAULT_WIDTH,
      ...(size.height !== undefined && size.height > 150 ? { height: size.height } : {}),
      url,
    });
    return true;
  }

  return { openChartsWindow, openInsightWindow };
}

function pageStorage(): Reader | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const pageOpeners = createChartOpeners({
  storage: pageStorage(),
  openAppWindow: (label, options) => shellOpenAppWindow(label, options),
});

export const openChartsWindow = pageOpeners.openChartsWindow;
export const openInsightWindow = pageOpeners.openInsightWindow;
