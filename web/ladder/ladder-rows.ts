// The pure machinery behind a painted ladder: column geometry, the row model
// of a runner over its ticks, resting orders grouped by price, the centre
// price, hit tests, scroll arithmetic, the trade-flash tracker and the small
// number formats of the cells. Only the flash tracker keeps state.

import { bets } from '../bets/bets';
import { isCloseOrder } from '../bets/bet-list';
import { isBackSide, isLaySide, type BetRecord, type LifecycleState } from '../bets/bet-record';
import { roundTo, toNumber } from './tick-basics';
import { snapToOrderGrid } from './ticks';

export type ColumnKey = 'history' | 'pnl' | 'lay' | 'center' | 'back' | 'traded';
export type DepthSide = 'lay' | 'back';

export interface LadderColumn {
  key: string;
  x: number;
  width: number;
}

// ---- column geometry ----------------------------------------------------

/**
 * Columns left to right. Uneven weights share the width of n equal columns:
 * each column its rounded share (never below a floor), then the rounding
 * difference settled on the widest columns.
 */
export function layoutLadderColumns(
  keys: readonly string[],
  baseWidth: number,
  weights?: Readonly<Record<string, number>> | null,
): LadderColumn[] {
  const n = keys.length;
  const weightOf = (key: string) => {
    const weight = weights?.[key];
    return typeof weight === 'number' && Number.isFinite(weight) && weight !== 0 ? weight : 1;
  };
  let widths: number[];
  if (!weights || keys.every((key) => weightOf(key) === 1)) {
    widths = keys.map(() => baseWidth);
  } else {
    const total = n * baseWidth;
    const floor = Math.min(18, Math.floor(total / n));
    const sum = keys.reduce((acc, key) => acc + weightOf(key), 0);
    widths = keys.map((key) => Math.max(floor, Math.round((total * weightOf(key)) / sum)));
    let left = total - widths.reduce((a, b) => a + b, 0);
    for (let round = 0; round <= n && left !== 0; round += 1) {
      let widest = -1;
      for (let i = 0; i < n; i += 1) {
        const width = widths[i] as number;
        if (left < 0 && width <= floor) continue;
        if (widest < 0 || width > (widths[widest] as number)) widest = i;
      }
      if (widest < 0) break;
      const change = left > 0 ? left : -Math.min(-left, (widths[widest] as number) - floor);
      widths[widest] = (widths[widest] as number) + change;
      left -= change;
    }
  }
  let x = 0;
  return keys.map((key, i) => {
    const column = { key, x, width: widths[i] as number };
    x += column.width;
    return column;
  });
}

export function totalColumnsWidth(columns: readonly LadderColumn[]): number {
  const last = columns[columns.length - 1];
  return last ? last.x + last.width : 0;
}

// ---- runner shape read here ----------------------------------------------

export interface LadderCell {
  lay?: unknown;
  back?: unknown;
  traded?: unknown;
  ownTraded?: unknown;
}

export interface SidePrices {
  back?: number;
  lay?: number;
}

interface GridLevel {
  price?: unknown;
}

export interface LadderRunner {
  backRoute?: unknown;
  layRoute?: unknown;
  lastPriceTraded?: unknown;
  best?: SidePrices | null;
  highest?: SidePrices | null;
  lowest?: SidePrices | null;
  grid?: {
    highest?: { back?: readonly GridLevel[]; lay?: readonly GridLevel[] } | null;
    lowest?: { back?: readonly GridLevel[]; lay?: readonly GridLevel[] } | null;
  } | null;
  fullState?: Readonly<Record<string, LadderCell | undefined>> | null;
  state?: Readonly<Record<string, LadderCell | undefined>> | null;
  activeOrders?: { unmatched?: readonly BetRecord[] | null } | null;
}

/** The traded store's view of a runner: amounts by ladder price text. */
export interface TradedView {
  byPrice: ReadonlyMap<string, number>;
  total?: number;
  max?: number;
}

export type PriceMap = ReadonlyMap<string, number> | Readonly<Record<string, number | undefined>>;

export type Tick = number | string;

const finite = (value: unknown): number | undefined => {
  const n = toNumber(value);
  return Number.isFinite(n) ? n : undefined;
};
const amount = (value: unknown): number => finite(value) ?? 0;
const priceKey = (tick: Tick): string => (typeof tick === 'string' ? tick : String(tick));
const stateOf = (runner: LadderRunner) => runner.fullState ?? runner.state ?? {};
const isPair = (runner: LadderRunner) => Boolean(runner.backRoute) && Boolean(runner.layRoute);
const samePrice = (a: number, b: number | undefined) => b !== undefined && Math.abs(a - b) < 1e-9;

function readPriceMap(map: PriceMap | null | undefined, key: string): number | undefined {
  if (!map) return undefined;
  const value = map instanceof Map ? map.get(key) : (map as Record<string, number | undefined>)[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function tradedAt(cell: LadderCell | undefined, key: string, tradedByPrice: TradedView | null | undefined): number {
  const volume = tradedByPrice ? (tradedByPrice.byPrice.get(key) ?? 0) : amount(cell?.traded);
  return Math.max(amount(volume), amount(cell?.ownTraded));
}

// ---- row model ------------------------------------------------------------

export interface LadderRow {
  price: number;
  lay: number;
  back: number;
  traded: number;
  hasLay: boolean;
  hasBack: boolean;
  isLastTraded: boolean;
  isInsideLay: boolean;
  isInsideBack: boolean;
  isFirst3Lay: boolean;
  isFirst3Back: boolean;
  pnl?: number;
}

export interface LadderRows {
  readonly length: number;
  rowAt(index: number): LadderRow | undefined;
}

const firstThree = (levels: readonly GridLevel[] | undefined): number[] =>
  (levels ?? [])
    .slice(0, 3)
    .map((level) => finite(level?.price))
    .filter((p): p is number => p !== undefined);

interface SideRule {
  insideLay: (price: number) => boolean;
  insideBack: (price: number) => boolean;
  first3Lay: number[];
  first3Back: number[];
}

function sideRuleOf(runner: LadderRunner): SideRule {
  if (isPair(runner)) {
    const lay = finite(runner.best?.lay);
    const back = finite(runner.best?.back);
    return {
      insideLay: (p) => lay !== undefined && p >= lay - 1e-9,
      insideBack: (p) => back !== undefined && p <= back + 1e-9,
      first3Lay: firstThree(runner.grid?.lowest?.lay),
      first3Back: firstThree(runner.grid?.highest?.back),
    };
  }
  const lay = finite(runner.highest?.lay);
  const back = finite(runner.lowest?.back);
  return {
    insideLay: (p) => lay !== undefined && p <= lay + 1e-9,
    insideBack: (p) => back !== undefined && p >= back - 1e-9,
    first3Lay: firstThree(runner.grid?.highest?.lay),
    first3Back: firstThree(runner.grid?.lowest?.back),
  };
}

export interface LadderRowsOptions {
  exitPnLByPrice?: PriceMap | null;
  tradedByPrice?: TradedView | null;
}

/** Rows of a runner over its ticks, each built when first asked for and kept for the life of the set. */
export function buildLadderRows(
  runner: LadderRunner,
  ticks: readonly Tick[],
  options: LadderRowsOptions = {},
): LadderRows {
  const state = stateOf(runner);
  const rule = sideRuleOf(runner);
  const lastTraded = finite(runner.lastPriceTraded);
  const built: (LadderRow | undefined)[] = new Array(ticks.length);
  const inList = (list: number[], price: number) => list.some((p) => samePrice(price, p));

  function build(index: number): LadderRow {
    const tick = ticks[index] as Tick;
    const key = priceKey(tick);
    const price = amount(tick);
    const cell = state[key];
    const lay = amount(cell?.lay);
    const back = amount(cell?.back);
    const row: LadderRow = {
      price,
      lay,
      back,
      traded: tradedAt(cell, key, options.tradedByPrice),
      hasLay: lay > 0,
      hasBack: back > 0,
      isLastTraded: samePrice(price, lastTraded),
      isInsideLay: rule.insideLay(price),
      isInsideBack: rule.insideBack(price),
      isFirst3Lay: inList(rule.first3Lay, price),
      isFirst3Back: inList(rule.first3Back, price),
    };
    const pnl = readPriceMap(options.exitPnLByPrice, key);
    if (pnl !== undefined) row.pnl = pnl;
    return row;
  }

  return {
    length: ticks.length,
    rowAt(index) {
      if (!Number.isInteger(index) || index < 0 || index >= ticks.length) return undefined;
      return (built[index] ??= build(index));
    },
  };
}

export interface LadderTradedTotals {
  tradedSum: number;
  maxTraded: number;
  depthMax?: { lay: number; back: number };
}

export function ladderTradedTotals(
  runner: LadderRunner,
  ticks: readonly Tick[],
  { depth = false, tradedByPrice }: { depth?: boolean; tradedByPrice?: TradedView | null } = {},
): LadderTradedTotals {
  const state = stateOf(runner);
  let tradedSum = 0;
  let maxTraded = 0;
  let lay = 0;
  let back = 0;
  for (const tick of ticks) {
    const key = priceKey(tick);
    const cell = state[key];
    const traded = tradedAt(cell, key, tradedByPrice);
    tradedSum += traded;
    if (traded > maxTraded) maxTraded = traded;
    if (depth && cell) {
      lay = Math.max(lay, amount(cell.lay));
      back = Math.max(back, amount(cell.back));
    }
  }
  const totals: LadderTradedTotals = { tradedSum, maxTraded };
  if (depth) totals.depthMax = { lay, back };
  return totals;
}

// ---- resting orders by price --------------------------------------------

export type PillSideKey = 'back' | 'lay' | 'close';

interface BySide<T> {
  back: T;
  lay: T;
  close: T;
}

export interface RestingOrderGroup {
  bets: BetRecord[];
  state: LifecycleState;
  sides: BySide<number>;
  ourShares: BySide<number>;
  betsBySide: BySide<BetRecord[]>;
  queueAhead: { back?: number; lay?: number };
  sum: number;
}

export interface DisplayRule {
  readonly name: 'stake' | 'cost';
  getDisplayAmount(args: { bet: BetRecord; mode?: 'remaining' | 'matched' | 'total' }): number;
  sumOrdersByOdd(args: { orders: readonly BetRecord[]; center: number }): number;
  isBack(bet: BetRecord): boolean;
  isLay(bet: BetRecord): boolean;
  isCloseOrder(bet: BetRecord): boolean;
}

function displayRule(name: 'stake' | 'cost'): DisplayRule {
  return Object.freeze({
    name,
    getDisplayAmount: ({ bet, mode = 'remaining' }) => bets.getDisplayAmount({ bet, mode, rule: name }),
    sumOrdersByOdd: ({ orders, center }) => bets.sumOrdersByOdd({ orders, center, rule: name }),
    isBack: (bet) => isBackSide(bet.side ?? bet.rawSide),
    isLay: (bet) => isLaySide(bet.side ?? bet.rawSide),
    isCloseOrder,
  } satisfies DisplayRule);
}

/** Amounts shown as exchange stake. */
export const STAKE_RULE: DisplayRule = displayRule('stake');
/** Amounts shown as cost. */
export const COST_RULE: DisplayRule = displayRule('cost');

/** The rule `marketGlobal.showExchangeStakeOnOrders` asks for. */
export const displayRuleOf = (showExchangeStakeOnOrders: unknown): DisplayRule =>
  showExchangeStakeOnOrders === true ? STAKE_RULE : COST_RULE;

// Most severe first.
const STATE_ORDER: readonly LifecycleState[] = ['error', 'pending-cancel', 'pending-match', 'pending-place', 'live'];
const severity = (state: unknown): number => {
  const at = STATE_ORDER.indexOf(state as LifecycleState);
  return at < 0 ? STATE_ORDER.length - 1 : at;
};

const MIN_GROUPED_AMOUNT = 0.005;

export function groupRestingOrdersByPrice(
  runner: LadderRunner,
  rule: DisplayRule,
  { snapTick = 0 }: { snapTick?: number } = {},
): Map<string, RestingOrderGroup> {
  const groups = new Map<string, RestingOrderGroup>();
  for (const order of runner.activeOrders?.unmatched ?? []) {
    const shown = rule.getDisplayAmount({ bet: order, mode: 'remaining' });
    if (!(shown >= MIN_GROUPED_AMOUNT)) continue;
    const price = finite(order._displayPrice ?? order.price);
    if (price === undefined) continue;
    const key = String(snapTick > 0 ? snapToOrderGrid(price, snapTick) : price);
    let group = groups.get(key);
    if (!group) {
      group = {
        bets: [],
        state: 'live',
        sides: { back: 0, lay: 0, close: 0 },
        ourShares: { back: 0, lay: 0, close: 0 },
        betsBySide: { back: [], lay: [], close: [] },
        queueAhead: {},
        sum: 0,
      };
      groups.set(key, group);
    }
    const side: PillSideKey = rule.isCloseOrder(order) ? 'close' : rule.isLay(order) ? 'lay' : 'back';
    group.bets.push(order);
    group.sides[side] += shown;
    group.betsBySide[side].push(order);
    group.ourShares[side] += amount(order.sizeRemaining ?? order.size);
    if (severity(order._lifecycleState) < severity(group.state)) {
      group.state = STATE_ORDER[severity(order._lifecycleState)] as LifecycleState;
    }
  }
  const state = stateOf(runner);
  for (const [key, group] of groups) {
    group.sum = rule.sumOrdersByOdd({ orders: group.bets, center: Number(key) });
    const cell = state[key];
    for (const side of ['back', 'lay'] as const) {
      if (group.ourShares[side] > 0) group.queueAhead[side] = Math.max(0, amount(cell?.[side]) - group.ourShares[side]);
    }
  }
  return groups;
}

// ---- centre ------------------------------------------------------------------

/**
 * A side's best price, or none when the side has no levels: the intake's
 * summary then holds a stand-in beyond the ladder's ends (the first price
 * less 1, the last plus 1), which must not pull the centre off the market.
 */
function bestOfSide(runner: LadderRunner, side: 'back' | 'lay'): number | undefined {
  const price = finite(runner.best?.[side]);
  const lists = [runner.grid?.lowest?.[side], runner.grid?.highest?.[side]].filter((list) => list != null);
  return lists.length > 0 && lists.every((list) => list.length === 0) ? undefined : price;
}

export function ladderCentrePrice(runner: LadderRunner): number | undefined {
  const lay = bestOfSide(runner, 'lay');
  const back = bestOfSide(runner, 'back');
  if (lay !== undefined && back !== undefined) return (lay + back) / 2;
  return lay ?? back ?? finite(runner.lastPriceTraded);
}

export function centreRowIndex(runner: LadderRunner, ticks: readonly Tick[]): number {
  if (ticks.length === 0) return -1;
  const centre = ladderCentrePrice(runner);
  if (centre === undefined) return Math.floor(ticks.length / 2);
  let best = 0;
  let bestDistance = Number.POSITIVE_INFINITY;
  ticks.forEach((tick, i) => {
    const distance = Math.abs(amount(tick) - centre);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

// ---- hit tests -------------------------------------------------------------

export type RowSource = LadderRows | readonly LadderRow[];

const rowOf = (rows: RowSource, index: number): LadderRow | undefined =>
  'rowAt' in rows ? rows.rowAt(index) : (rows as readonly LadderRow[])[index];

export interface HitTestInput {
  x: number;
  y: number;
  scrollTop: number;
  rowHeight: number;
  columns: readonly LadderColumn[];
  rows: RowSource;
}

export interface LadderHit {
  rowIndex: number;
  price: number;
  columnKey: string | undefined;
  side: DepthSide | undefined;
}

export function hitTestLadder({ x, y, scrollTop, rowHeight, columns, rows }: HitTestInput): LadderHit | undefined {
  if (!(rowHeight > 0)) return undefined;
  const rowIndex = Math.floor((y + scrollTop) / rowHeight);
  if (rowIndex < 0 || rowIndex >= rows.length) return undefined;
  const row = rowOf(rows, rowIndex);
  if (!row) return undefined;
  const column = columns.find((c) => c.x <= x && x < c.x + c.width);
  const columnKey = column?.key;
  const side = columnKey === 'lay' || columnKey === 'back' ? columnKey : undefined;
  return { rowIndex, price: row.price, columnKey, side };
}

export interface PillHitInput extends HitTestInput {
  unmatchedByPrice: ReadonlyMap<string, RestingOrderGroup> | null | undefined;
  resolveSide: (order: BetRecord) => DepthSide;
  pillColumn?: string;
}

export interface PillHit {
  price: number;
  side: DepthSide;
  orders: BetRecord[];
}

export function hitTestRestingPill(input: PillHitInput): PillHit | undefined {
  const hit = hitTestLadder(input);
  if (!hit || hit.columnKey !== (input.pillColumn ?? 'center')) return undefined;
  const group = input.unmatchedByPrice?.get(String(hit.price));
  if (!group) return undefined;
  let back: BetRecord[] = [];
  let lay: BetRecord[] = [];
  for (const order of group.bets) (input.resolveSide(order) === 'lay' ? lay : back).push(order);
  if (back.length === 0 && lay.length === 0) {
    back = group.betsBySide.back;
    lay = group.betsBySide.lay;
  }
  if (back.length > 0 && lay.length > 0) {
    const withinRow = input.y + input.scrollTop - hit.rowIndex * input.rowHeight;
    return withinRow < input.rowHeight / 2
      ? { price: hit.price, side: 'back', orders: back }
      : { price: hit.price, side: 'lay', orders: lay };
  }
  if (back.length > 0) return { price: hit.price, side: 'back', orders: back };
  if (lay.length > 0) return { price: hit.price, side: 'lay', orders: lay };
  return undefined;
}

// ---- scrolling ---------------------------------------------------------------

export function centredScrollTop({
  rowIndex,
  rowHeight,
  viewportHeight,
  totalRows,
}: {
  rowIndex: number;
  rowHeight: number;
  viewportHeight: number;
  totalRows: number;
}): number {
  const top = rowIndex * rowHeight - (viewportHeight - rowHeight) / 2;
  return Math.min(Math.max(0, top), Math.max(0, totalRows * rowHeight - viewportHeight));
}

export function visibleRowRange({
  scrollTop,
  viewportHeight,
  rowHeight,
  totalRows,
  overscan = 2,
}: {
  scrollTop: number;
  viewportHeight: number;
  rowHeight: number;
  totalRows: number;
  overscan?: number;
}): { start: number; end: number } {
  if (!(rowHeight > 0)) return { start: 0, end: 0 };
  return {
    start: Math.max(0, Math.floor(scrollTop / rowHeight) - overscan),
    end: Math.min(totalRows, Math.ceil((scrollTop + viewportHeight) / rowHeight) + overscan),
  };
}

export function isWithinWindow(since: number, now: number, window: number): boolean {
  return since > 0 && window > 0 && now - since >= 0 && now - since < window;
}

// ---- trade flashes -----------------------------------------------------------

export interface TradeFlash {
  alpha: number;
  size: number;
}

export interface TradeFlashTracker {
  note(price: number, size: number, now: number): void;
  flashAt(price: number, now: number): TradeFlash | undefined;
  alphaAt(price: number, now: number): number;
  prune(now: number): number;
  active(now: number): boolean;
  clear(): void;
  size(): number;
}

/** Recent trades by price; a trade while the last one still shows adds to its size. */
export function makeTradeFlashTracker({
  durationMs = 750,
  alpha = 1,
}: { durationMs?: number; alpha?: number } = {}): TradeFlashTracker {
  const entries = new Map<string, { until: number; size: number }>();
  const keyOf = (price: number) => String(price);
  const tracker: TradeFlashTracker = {
    note(price, size, now) {
      const key = keyOf(price);
      const held = entries.get(key);
      const carried = held && now < held.until ? held.size : 0;
      entries.set(key, { until: now + durationMs, size: amount(size) + carried });
    },
    flashAt(price, now) {
      const entry = entries.get(keyOf(price));
      return entry && now < entry.until ? { alpha, size: entry.size } : undefined;
    },
    alphaAt: (price, now) => tracker.flashAt(price, now)?.alpha ?? 0,
    prune(now) {
      for (const [key, entry] of entries) if (now >= entry.until) entries.delete(key);
      return entries.size;
    },
    active: (now) => tracker.prune(now) > 0,
    clear: () => entries.clear(),
    size: () => entries.size,
  };
  return tracker;
}

const FLASH_EPSILON = 0.0001;
const near = (a: number, b: number) => Math.abs(a - b) < FLASH_EPSILON;
const probability = (value: unknown): number | undefined => {
  const n = finite(value);
  return n !== undefined && n > 0 && n < 1 ? n : undefined;
};

/** The depth column a trade at a price flashes in: the side that was hit shows on the opposite column. */
export function tradeFlashColumn({
  price,
  row,
  bestBack,
  bestLay,
  lastPriceTraded,
}: {
  price: number;
  row: Pick<LadderRow, 'hasBack' | 'hasLay'> | null | undefined;
  bestBack?: unknown;
  bestLay?: unknown;
  lastPriceTraded?: unknown;
}): DepthSide {
  const back = probability(bestBack);
  const lay = probability(bestLay);
  const hasBack = row?.hasBack === true;
  const hasLay = row?.hasLay === true;
  if (back !== undefined && near(price, back)) return 'lay';
  if (lay !== undefined && near(price, lay)) return 'back';
  if (hasBack && !hasLay) return 'lay';
  if (hasLay && !hasBack) return 'back';
  if (back !== undefined && lay !== undefined && !near(back, lay)) {
    const rising = back < lay;
    if (rising ? price <= back : price >= back) return 'lay';
    if (rising ? price >= lay : price <= lay) return 'back';
    return Math.abs(price - back) <= Math.abs(price - lay) ? 'lay' : 'back';
  }
  const traded = finite(lastPriceTraded);
  if (traded !== undefined && back !== undefined && near(traded, back)) return 'lay';
  if (traded !== undefined && lay !== undefined && near(traded, lay)) return 'back';
  if (hasBack) return 'lay';
  if (hasLay) return 'back';
  return 'lay';
}

// ---- cell formats --------------------------------------------------------------

export function formatPillSum(value: number): string {
  return String(roundTo(value, 2));
}

export function formatLadderPnL(value: number): string {
  const whole = Math.trunc(Math.abs(value));
  return String(String(whole).length <= 4 ? roundTo(value, 2) : roundTo(value, 0));
}

export function ladderFontSize(rowHeight: number): number {
  return Math.max(9, Math.min(18, Math.round(rowHeight * 0.6)));
}

/** Width of the grid lines; a weight of 0 draws none. */
export function gridLineWidth(weight: unknown, rowHeight: number): number {
  let w = typeof weight === 'number' && Number.isFinite(weight) && weight >= 0 ? weight : 1;
  if (w > 3) w = 3;
  if (w === 0) return 0;
  return Math.max(0.5, (rowHeight / 20) * w);
}
