// What a ladder derives from its settings, market and runner before painting:
// ticks and rows, columns, theme, price texts, and the model snapshot a paint
// draws from (rebuilt at most once per refresh interval).

import { DEFAULT_LADDER_COLUMNS, isPlainObject, type JsonObject } from '../settings/defaults';
import { resolvePriceDisplayType } from '../settings/normalize';
import { pnl as defaultPnl, type PriceMap } from '../bets/pnl';
import {
  columnBoldFlags,
  columnFontOverrides,
  columnWidthWeights,
  flashOpacityOf,
  fontStack,
  pillColumnOf,
} from './fonts';
import {
  buildLadderRows,
  displayRuleOf,
  groupRestingOrdersByPrice,
  ladderTradedTotals,
  type ColumnKey,
  type LadderRows,
  type RestingOrderGroup,
  type TradedView,
} from './ladder-rows';
import { ladderTheme, lookOfOptions, type LadderTheme } from './looks';
import { displayOddsWithType } from './price-format';
import {
  isOnOrderGrid,
  resolveDisplayTickSize,
  resolveOrderGridTick,
  ticks as defaultTicks,
  tickViewOf,
  type TickView,
} from './ticks';
import type { StoreMarket, StoreRunner } from './ladder-store';

const section = (settings: unknown, name: string): JsonObject => {
  const value = isPlainObject(settings) ? settings[name] : undefined;
  return isPlainObject(value) ? value : {};
};

const COLUMN_KEYS: ReadonlySet<string> = new Set(['history', 'pnl', 'lay', 'center', 'back', 'traded']);

/** The active columns with "sell"/"buy" read as "lay"/"back", unknown keys dropped, the default when empty. */
export function ladderColumnKeys(active: unknown): ColumnKey[] {
  const read = (list: readonly unknown[]) =>
    list
      .map((k) => (k === 'sell' ? 'lay' : k === 'buy' ? 'back' : k))
      .filter((k): k is ColumnKey => typeof k === 'string' && COLUMN_KEYS.has(k))
      .filter((k, i, all) => all.indexOf(k) === i);
  const keys = Array.isArray(active) ? read(active) : [];
  return keys.length ? keys : read(DEFAULT_LADDER_COLUMNS);
}

/** "cents" in a crypto up/down market unless `crypto.priceView` is "standard"; else the user's format. */
export function effectivePriceDisplayType(settings: unknown, isCryptoUpDown: boolean): string {
  if (isCryptoUpDown && section(settings, 'crypto').priceView !== 'standard') return 'cents';
  return resolvePriceDisplayType(section(settings, 'global'));
}

export interface LadderViewSettings {
  rowHeight: number;
  refreshMs: number;
  inverted: boolean;
  swapSides: boolean;
  shadeByDepth: boolean;
  boldCells: boolean;
  highlightFirst3: boolean;
  pnlInPercentage: boolean;
  flashOnTrade: boolean;
  flashOpacity: number;
  shortenNumbers: boolean;
  autoScroll: boolean;
  gridWeight: unknown;
  view: TickView;
  centsFold: boolean;
  columns: ColumnKey[];
  widths: Record<string, number> | undefined;
  bold: Record<string, boolean> | undefined;
  fonts: ReturnType<typeof columnFontOverrides>;
  fontFamily: string;
  pillColumn: string;
  rule: ReturnType<typeof displayRuleOf>;
  theme: LadderTheme;
  exitPnlTakerPricing: boolean;
}

const numberOr = (value: unknown, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

export function ladderViewSettings(settings: unknown): LadderViewSettings {
  const mg = section(settings, 'marketGlobal');
  const global = section(settings, 'global');
  const columns = section(settings, 'ladderColumns');
  const look = typeof mg.ladderLook === 'string' ? mg.ladderLook : 'dark-v2';
  const theme = ladderTheme(
    { look, invertedColors: mg.invertedColorsInLadder === true, brighterBorders: mg.oldLadderNoBorder === true },
    isPlainObject(mg.ladderSkin) ? mg.ladderSkin : undefined,
  );
  const fontByLook = isPlainObject(mg.ladderFontByLook) ? mg.ladderFontByLook : {};
  const fontId = fontByLook[lookOfOptions({ look })] || mg.ladderFont;
  return {
    rowHeight: Math.min(36, Math.max(10, numberOr(mg.ladderRowHeight, 20))),
    refreshMs: numberOr(mg.ladderRefreshMs, 33),
    inverted: mg.invertedValuesInLadder === true,
    swapSides: mg.invertedColorsInLadder === true,
    shadeByDepth: theme.depthBars === true || mg.dataCellColouring !== false,
    boldCells: mg.boldLadderCells === true,
    highlightFirst3: mg.justHighlight3BestPrices === true,
    pnlInPercentage: mg.pnlInPercentage === true,
    flashOnTrade: mg.flashOnTrade !== false,
    flashOpacity: flashOpacityOf(mg.flashOpacity),
    shortenNumbers: mg.shortenNumbers === true,
    autoScroll: global.enableAutoScroll === true,
    gridWeight: mg.ladderGridWeight ?? 1,
    view: tickViewOf(mg),
    centsFold: mg.force99TickLadder === true,
    columns: ladderColumnKeys(columns.active),
    widths: columnWidthWeights(columns.width),
    bold: columnBoldFlags(columns.bold),
    fonts: columnFontOverrides(columns.font, columns.fontSize),
    fontFamily: fontStack(fontId),
    pillColumn: pillColumnOf(mg.restingOrderColumn, ladderColumnKeys(columns.active)),
    rule: displayRuleOf(mg.showExchangeStakeOnOrders),
    theme,
    exitPnlTakerPricing: mg.exitPnlTakerPricing !== false,
  };
}

export interface LadderTicks {
  runnerTick: number;
  displayTick: number;
  orderTick: number;
  /** The display grid, descending (ascending when inverted), with the extra order rows. */
  prices: number[];
  subCent: boolean;
  /** Whether resting orders off the display grid get rows of their own. */
  wantsOffGrid: boolean;
}

export function ladderTicks({
  runnerTickSize,
  marketTickSize,
  centsFold,
  view,
  inverted,
  offGridKey = '',
  getLadderTicks = defaultTicks.getLadderTicks,
}: {
  runnerTickSize?: number;
  marketTickSize?: number;
  centsFold: boolean;
  view: TickView;
  inverted: boolean;
  offGridKey?: string;
  getLadderTicks?: typeof defaultTicks.getLadderTicks;
}): LadderTicks {
  const runnerTick =
    typeof runnerTickSize === 'number' && runnerTickSize > 0 ? runnerTickSize : numberOr(marketTickSize, 0.01);
  const displayTick = resolveDisplayTickSize(runnerTick, { centsFold });
  const orderTick = resolveOrderGridTick(runnerTick, { centsFold });
  const grid = getLadderTicks({ tickSize: displayTick, view }) as readonly number[];
  const fullOrderGrid =
    view === 'fullRange' ? (getLadderTicks({ tickSize: orderTick, view: 'fullRange' }) as readonly number[]) : grid;
  // A folded market still trades on its own finer tick: its orders there need rows.
  const finerOwnTick = resolveDisplayTickSize(runnerTick) < displayTick;
  const wantsOffGrid = orderTick !== displayTick || grid.length < fullOrderGrid.length || finerOwnTick;
  const extra = wantsOffGrid
    ? offGridKey
        .split(',')
        .map(Number)
        .filter((p) => p > 0 && p < 1 && !grid.some((g) => Math.abs(g - p) < 1e-9))
    : [];
  const prices = [...grid, ...extra].sort((a, b) => (inverted ? a - b : b - a));
  return { runnerTick, displayTick, orderTick, prices, subCent: displayTick < 0.01, wantsOffGrid };
}

/** The price text the painters use. */
export function priceFormatter({
  displayType,
  runnerTick,
  displayTick,
  orderTick,
  view,
}: {
  displayType: string;
  runnerTick: number;
  displayTick: number;
  orderTick: number;
  view: TickView;
}): (price: number) => string {
  return (price) => {
    const truncated = displayTick < 0.01 || (orderTick < 0.01 && !isOnOrderGrid(price, 0.01));
    const options = truncated ? { maxSigFigs: true, view } : { view };
    return displayOddsWithType(price, displayType, runnerTick, options) ?? String(price);
  };
}

/** The cost of the position, for P&L in percent. */
export function pnlDivisor(runner: StoreRunner | undefined): number {
  const inv = runner?.runnerInventory;
  const yes = numberOr(inv?.yesShares, 0);
  const no = numberOr(inv?.noShares, 0);
  const cost = (yes > 0 ? yes * numberOr(inv?.avgYesEntry, 0) : 0) + (no > 0 ? no * numberOr(inv?.avgNoEntry, 0) : 0);
  if (cost > 0) return cost;
  const first = runner?._firstMatchedBet;
  return first ? numberOr(first.price, 0) * numberOr(first.size, 0) : 0;
}

export interface LadderModel {
  at: number;
  rowAt: LadderRows['rowAt'];
  totalRows: number;
  unmatchedByPrice: Map<string, RestingOrderGroup>;
  pnlDivisor: number;
  wom: { back?: number; lay?: number } | undefined;
  lastPriceTraded: number | undefined;
  bestBack: number | undefined;
  bestLay: number | undefined;
  history: number[] | undefined;
  marketStatus: string | undefined;
  tradedSum: number;
  maxTraded: number;
  depthMax: { lay: number; back: number } | null;
}

const finiteOr = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export const EXIT_PNL_CACHE_MS = 2_000;

export interface ModelInput {
  now: number;
  market: StoreMarket | undefined;
  runner: StoreRunner | undefined;
  selectionId: string;
  prices: readonly number[];
  ticks: LadderTicks;
  view: LadderViewSettings;
  definitions?: Record<string, unknown>;
  /** The market model's traded volume by display row, when the traded column shows. */
  tradedView?: (runner: StoreRunner, tick: number) => TradedView | undefined;
}

type ExitPnL = (market: StoreMarket, definitions: Record<string, unknown>) => Record<string, PriceMap>;

function exitFingerprint(input: ModelInput): string {
  const inv = input.runner?.runnerInventory;
  const d = input.definitions ?? {};
  return [
    inv?.yesShares,
    inv?.noShares,
    inv?.avgYesEntry,
    inv?.avgNoEntry,
    inv?.realizedPnl,
    input.market?.feeRate,
    input.ticks.displayTick,
    d.hedge,
    d.betCommission,
    d.discountRate,
    input.view.exitPnlTakerPricing,
  ].join('|');
}

/** Builds models for one ladder, keeping its exit-P&L cache. */
export function createLadderModelBuilder({
  exitPnL = (market, definitions) =>
    defaultPnl.calculateMarketExitPnL(market as never, definitions as never) as Record<string, PriceMap>,
}: { exitPnL?: ExitPnL } = {}) {
  let cache: { at: number; key: string; map: PriceMap | undefined } | null = null;

  return function build(input: ModelInput): LadderModel {
    const { runner, market, view, ticks, prices, now } = input;
    let exit: PriceMap | undefined;
    if (view.columns.includes('pnl') && runner?.runnerInventory && market) {
      const key = exitFingerprint(input);
      if (cache && cache.key === key && now - cache.at < EXIT_PNL_CACHE_MS && now >= cache.at) exit = cache.map;
      else {
        try {
          exit = exitPnL(market, { ...(input.definitions ?? {}), exitPnlTakerPricing: view.exitPnlTakerPricing })[
            input.selectionId
          ];
        } catch {
          exit = undefined;
        }
        cache = { at: now, key, map: exit };
      }
    }
    const empty: StoreRunner = {};
    const source = runner ?? empty;
    const traded =
      view.columns.includes('traded') && runner ? input.tradedView?.(runner, ticks.displayTick) : undefined;
    const rows = buildLadderRows(source, prices, { exitPnLByPrice: exit ?? null, tradedByPrice: traded ?? null });
    const totals = ladderTradedTotals(source, prices, { depth: view.shadeByDepth, tradedByPrice: traded ?? null });
    return {
      at: now,
      rowAt: rows.rowAt,
      totalRows: rows.length,
      unmatchedByPrice: groupRestingOrdersByPrice(source, view.rule, { snapTick: ticks.orderTick }),
      pnlDivisor: pnlDivisor(runner),
      wom: source.wom,
      lastPriceTraded: typeof source.lastPriceTraded === 'number' ? source.lastPriceTraded : undefined,
      bestBack: finiteOr(source.best?.back),
      bestLay: finiteOr(source.best?.lay),
      history: source.lastTradedHistory,
      marketStatus: market?.status,
      tradedSum: totals.tradedSum,
      maxTraded: totals.maxTraded,
      depthMax: totals.depthMax ?? null,
    };
  };
}

export type LadderModelBuilder = ReturnType<typeof createLadderModelBuilder>;
