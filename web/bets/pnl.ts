// P&L and exposure: what the market pays if each runner wins, what a runner's
// holding is worth at the current prices, the P&L of exiting at each ladder
// price, and what-if values of an order about to be placed. Every amount out
// is dollars to the cent; exchange-style bets are priced in display prices
// (0..1) or decimal odds, told apart by value.

import { MAX_ODDS, MIN_ODDS } from '../ladder/tick-basics';
import { ticks as defaultTicks, type Ticks } from '../ladder/ticks';
import {
  clampDisplayPrice,
  type DisplayPrice,
  type Odds,
  type Shares,
  type TokenPrice,
  type Usd,
} from '../money/units';
import { isBackSide, type BetRecord } from './bet-record';
import {
  bestBackPrice,
  bestLayPrice,
  num,
  tokenPriceOfDisplay,
  type RouteType,
  type RunnerPrices,
} from './conversions';
import { DEFAULT_TAKER_FEE_RATE, takerFee } from './fees';
import type { RunnerInventory } from './inventory';
import { takerCostRate as learnedTakerCostRate } from './taker-cost-rates';

/** Dollars by ladder price, keyed by the price's text. */
export type PriceMap = Record<string, Usd>;
/** Dollars by selection id. */
export type RunnerMap = Record<string, Usd>;
/** The price of an exchange-style bet: a display price below 1, decimal odds above. */
export type BetPrice = DisplayPrice | Odds;

export interface PnlRoute {
  tokenId?: string;
  routeType?: string;
}

export interface PnlRunner extends RunnerPrices {
  selectionId?: string | number;
  id?: string | number;
  runnerInventory?: Partial<RunnerInventory> | null;
  backRoute?: PnlRoute | null;
  layRoute?: PnlRoute | null;
  conditionId?: string;
  tickSize?: number;
  activeOrders?: { matched?: readonly BetRecord[] } | null;
  fullState?: Record<string, unknown> | null;
  state?: Record<string, unknown> | null;
  _binaryIndependent?: boolean;
}

export interface PnlMarket {
  runners?: readonly PnlRunner[] | Readonly<Record<string, PnlRunner>>;
  displayKind?: string;
  winningSelectionId?: string | number | null;
  conditionId?: string;
  marketId?: string;
  feeRate?: number;
  marketGlobal?: { exitPnlTakerPricing?: boolean } | null;
}

export interface StakeQuery {
  odd: number;
  size: number;
  side: string;
  betType: string;
}

export interface PnlDeps {
  ticks: Ticks;
  /** The market model's taker cost rate of the first id that has one. */
  takerCostRate?: (ids: readonly (string | undefined)[]) => number | undefined;
  /** The stake of a what-if bet for its bet type (stake, liability, exposure). */
  stakeOf?: (query: StakeQuery) => number;
}

export interface ExitOptions {
  hedge?: boolean;
  betCommission?: number;
  percentage?: boolean;
  discountRate?: number;
  exitPnlTakerPricing?: boolean;
}

// The nudge keeps a half cent computed as 0.8749999… from rounding down.
const round = (v: number, d: number) => {
  if (!Number.isFinite(v)) return 0;
  const f = 10 ** d;
  const r = Math.round((v + Math.sign(v) * 1e-9) * f) / f;
  return r === 0 ? 0 : r;
};
const r2 = (v: number) => round(v, 2) as Usd;
const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const runnerKey = (r: PnlRunner) => text(r.selectionId) || text(r.id);
const routeType = (route: PnlRoute | null | undefined): RouteType =>
  route?.routeType === 'no_token' ? 'no_token' : 'yes_token';
const isProbability = (p: number) => p > 0 && p < 1;
const commissionFactor = (c = 0, d = 0) => 1 - num(c) * (1 - num(d));

function runnersOf(market: PnlMarket | null | undefined): PnlRunner[] {
  const list = market?.runners;
  if (!list) return [];
  return (Array.isArray(list) ? list : Object.values(list)).filter(
    (r): r is PnlRunner => typeof r === 'object' && r !== null,
  );
}

// A runner model's inventory may hold texts or no numbers at all; read here, it gets its units.
function holding(inv: Partial<RunnerInventory> | null | undefined) {
  return {
    yes: Math.max(0, num(inv?.yesShares)) as Shares,
    no: Math.max(0, num(inv?.noShares)) as Shares,
    avgYes: num(inv?.avgYesEntry) as TokenPrice,
    avgNo: num(inv?.avgNoEntry) as TokenPrice,
    realized: num(inv?.realizedPnL) as Usd,
  };
}

/** A bet's price and stake, or null when its price is not positive. */
function betTerms(bet: BetRecord) {
  const p = num(bet.avgPriceMatched ?? bet.price);
  if (!(p > 0)) return null;
  return { p, s: num(bet.sizeMatched ?? bet.size), back: isBackSide(bet.side) };
}

function betOutcome(p: number, s: number, back: boolean, win: boolean): number {
  if (isProbability(p)) {
    if (back) return win ? ((1 - p) * s) / p : -s;
    return win ? -s : (p * s) / (1 - p);
  }
  if (back) return win ? s * (p - 1) : -s;
  return win ? -s * (p - 1) : s;
}

/** What a bet pays (or loses) if the runner of `key` wins. */
export function betPnl(bet: BetRecord, key: string): Usd {
  const t = betTerms(bet);
  if (!t) return 0 as Usd;
  return betOutcome(t.p, t.s, t.back, text(bet.selectionId) === key) as Usd;
}

export interface ExitQuery {
  hedge?: boolean;
  side: string;
  exitOdd: BetPrice;
  entryOdd: BetPrice;
  size: Usd;
}

function exitValue(hedge: boolean, back: boolean, exit: number, entry: number, s: number): number {
  if (!(entry > 0) || !(exit > 0)) return 0;
  if (isProbability(entry)) {
    const shares = s / entry;
    return back ? (exit - entry) * shares : (entry - exit) * shares;
  }
  if (back) return hedge ? (entry / exit - 1) * s : (entry - exit) * s;
  return hedge ? (1 - entry / exit) * s : (exit - entry) * s;
}

/** The P&L of closing a bet of `size` dollars taken at `entryOdd` at the price `exitOdd`. */
export function exitCalculations({ hedge = false, side, exitOdd, entryOdd, size }: ExitQuery): Usd {
  return exitValue(hedge, isBackSide(side), num(exitOdd), num(entryOdd), num(size)) as Usd;
}

const finiteValue = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/**
 * A price map's value at a price, whatever text the map's writer keyed it by:
 * the probability grid writes "0.30", the decimal ladder "2.5", a ladder state
 * its own keys, while the runner's price is the number 0.3.
 */
function priceMapValue(map: Readonly<PriceMap> | null | undefined, price: number): number | undefined {
  if (!map || !Number.isFinite(price)) return undefined;
  const direct = finiteValue(map[String(price)]);
  if (direct !== undefined) return direct;
  for (const key of Object.keys(map)) {
    if (Math.abs(Number(key) - price) < 1e-9) {
      const v = finiteValue(map[key]);
      if (v !== undefined) return v;
    }
  }
  return undefined;
}

function uniformGrid(step: number): string[] {
  const decimals = step < 0.01 ? 3 : 2;
  const n = Math.round(1 / step);
  return Array.from({ length: n - 1 }, (_, i) => ((i + 1) * step).toFixed(decimals));
}

export function makePnl({ ticks, takerCostRate = learnedTakerCostRate, stakeOf = ({ size }) => size }: PnlDeps) {
  const hasDisplayInventoryRunner = (runner: PnlRunner | null | undefined): boolean =>
    Boolean(runner?.runnerInventory && (runner.backRoute?.tokenId || runner.layRoute?.tokenId));

  function findBinaryMirrorOriginalRunnerId(market: PnlMarket): string | null {
    for (const runner of runnersOf(market)) {
      const id = runnerKey(runner);
      const named = (runner.activeOrders?.matched ?? []).some(
        (b) =>
          !b._displayIntent?._isCloseOrder &&
          b._displayIntent?.displayRunnerId !== undefined &&
          text(b._displayIntent.displayRunnerId) === id,
      );
      if (named) return id;
    }
    return null;
  }

  function isBinaryMirrorRunner(
    runner: PnlRunner,
    market: PnlMarket,
    originalRunnerId?: string | null,
    strict = false,
  ): boolean {
    if (market?.displayKind !== 'binary_two_runner') return false;
    if (!strict && (runner._binaryIndependent || runner.runnerInventory?._binaryIndependent)) return false;
    const original = originalRunnerId ?? findBinaryMirrorOriginalRunnerId(market);
    if (original) return runnerKey(runner) !== original;
    const runners = runnersOf(market);
    if (strict && runners.length >= 2 && !runners.some((r) => r.runnerInventory?.positionSide === 'lay')) {
      return runners[0] !== undefined && runnerKey(runners[0]) !== runnerKey(runner);
    }
    return runner.runnerInventory?.positionSide === 'lay';
  }

  function settledValue(runner: PnlRunner, winner: string): Usd {
    const h = holding(runner.runnerInventory);
    const wins = runnerKey(runner) === winner;
    return r2(
      h.realized +
        (wins ? (1 - h.avgYes) * h.yes : -h.avgYes * h.yes) +
        (wins ? -h.avgNo * h.no : (1 - h.avgNo) * h.no),
    );
  }

  function calculateDisplayMarketPnL(market: PnlMarket): RunnerMap {
    const runners = runnersOf(market);
    const original = findBinaryMirrorOriginalRunnerId(market);
    const counted = runners.filter((r) => !isBinaryMirrorRunner(r, market, original, true));
    const totalFor = (winner: string) => r2(counted.reduce((sum: number, r) => sum + settledValue(r, winner), 0));
    const out: RunnerMap = {};
    const settled = text(market.winningSelectionId);
    for (const r of runners) out[runnerKey(r)] = totalFor(settled || runnerKey(r));
    return out;
  }

  const rateIds = (runner: PnlRunner, market?: PnlMarket | null) => [
    runner.conditionId,
    market?.conditionId,
    market?.marketId,
  ];

  function calculateDisplayRunnerExposureAndProfit(
    runner: PnlRunner,
    runnerPnL: Usd,
    {
      feeRate,
      marketData,
      binaryMirrorOriginalRunnerId,
    }: { feeRate?: number; marketData?: PnlMarket | null; binaryMirrorOriginalRunnerId?: string | null } = {},
  ) {
    const none = 0 as Usd;
    const zero = { exposure: none, stakeLiability: none, runnerBalance: none, realized: none, runnerPnL, trade: null };
    if (marketData && isBinaryMirrorRunner(runner, marketData, binaryMirrorOriginalRunnerId, true)) return zero;
    const h = holding(runner.runnerInventory);
    const yesStake = h.yes * h.avgYes;
    const noStake = h.no * h.avgNo;
    const rate = takerCostRate(rateIds(runner, marketData)) ?? num(feeRate);
    let gains = 0;
    let fees = 0;
    const sell = (shares: Shares, avg: TokenPrice, display: number | undefined, route: PnlRoute | null | undefined) => {
      if (!(shares > 0) || display === undefined) return;
      const exit = tokenPriceOfDisplay(clampDisplayPrice(display), routeType(route));
      gains += (exit - avg) * shares;
      if (rate > 0) fees += takerFee(shares, exit, rate, 'TAKER');
    };
    sell(h.yes, h.avgYes, bestBackPrice(runner), runner.backRoute);
    sell(h.no, h.avgNo, bestLayPrice(runner), runner.layRoute ?? { routeType: 'no_token' });
    return {
      exposure: r2(yesStake - noStake),
      stakeLiability: r2(yesStake + noStake),
      runnerBalance: r2(gains - fees + h.realized),
      realized: r2(h.realized),
      runnerPnL,
      trade: null,
    };
  }

  function exitPrices(runner: PnlRunner): string[] {
    const tick = runner.tickSize;
    if (typeof tick === 'number' && isProbability(tick)) {
      return ticks.createDisplayProbabilityTicks({ tickSize: tick, withFixed: true, view: 'fullRange' }).map(String);
    }
    const keys = Object.keys(runner.fullState ?? runner.state ?? {}).filter(
      (k) => k.trim() !== '' && Number.isFinite(Number(k)),
    );
    if (keys.length > 0) return keys;
    return uniformGrid(tick === 0.001 ? 0.001 : 0.01);
  }

  function calculateExitPnL(
    bets: readonly BetRecord[],
    { hedge = false, betCommission = 0, percentage = false, discountRate = 0 }: ExitOptions = {},
  ): PriceMap {
    // A bet record's price and size are plain numbers: display price or odds, and dollars.
    const valid = (bets ?? []).filter((b) => betTerms(b) !== null);
    if (valid.length === 0) return {};
    const anyProbability = valid.some((b) => isProbability((betTerms(b) as { p: number }).p));
    const prices = anyProbability
      ? uniformGrid(valid.some((b) => num(b.tickSize) === 0.001) ? 0.001 : 0.01)
      : (ticks.default as readonly number[]).map(String);
    const totalSize = valid.reduce((sum, b) => sum + (betTerms(b) as { s: number }).s, 0);
    const factor = commissionFactor(betCommission, discountRate);
    const out: PriceMap = {};
    for (const price of prices) {
      let sum = 0;
      for (const b of valid) {
        const t = betTerms(b) as { p: number; s: number };
        sum += exitValue(hedge, isBackSide(b.side), Number(price), t.p, t.s);
      }
      if (sum > 0) sum *= factor;
      if (percentage && totalSize > 0) sum /= totalSize;
      out[price] = r2(sum);
    }
    return out;
  }

  function calculateMarketExitPnL(market: PnlMarket, options: ExitOptions = {}): Record<string, PriceMap> {
    const pricing = options.exitPnlTakerPricing ?? market?.marketGlobal?.exitPnlTakerPricing;
    const out: Record<string, PriceMap> = {};
    for (const runner of runnersOf(market)) {
      const key = runnerKey(runner);
      if (!hasDisplayInventoryRunner(runner)) {
        out[key] = calculateExitPnL(runner.activeOrders?.matched ?? [], options);
        continue;
      }
      const rate =
        pricing !== false ? (takerCostRate(rateIds(runner, market)) ?? DEFAULT_TAKER_FEE_RATE) : num(market.feeRate);
      const h = holding(runner.runnerInventory);
      const map: PriceMap = {};
      if (!(h.yes > 0) && !(h.no > 0)) {
        if (h.realized !== 0) for (const price of exitPrices(runner)) map[price] = r2(h.realized);
        out[key] = map;
        continue;
      }
      const both = Math.min(h.yes, h.no);
      const yesAlone = (h.yes - both) as Shares;
      const noAlone = (h.no - both) as Shares;
      for (const price of exitPrices(runner)) {
        const p = clampDisplayPrice(Number(price));
        const yesPrice = tokenPriceOfDisplay(p, routeType(runner.backRoute));
        const noPrice = tokenPriceOfDisplay(p, runner.layRoute ? routeType(runner.layRoute) : 'no_token');
        const fees = takerFee(yesAlone, yesPrice, rate, 'TAKER') + takerFee(noAlone, noPrice, rate, 'TAKER');
        map[price] = r2((yesPrice - h.avgYes) * h.yes + (noPrice - h.avgNo) * h.no - fees + h.realized);
      }
      out[key] = map;
    }
    return out;
  }

  function calculatePnL(
    betsByRunner: Readonly<Record<string, readonly BetRecord[]>>,
    { betCommission = 0, discountRate = 0 }: ExitOptions = {},
  ): RunnerMap {
    const keys = Object.keys(betsByRunner ?? {});
    const all = keys.flatMap((k) => betsByRunner[k] ?? []);
    const factor = commissionFactor(betCommission, discountRate);
    const out: RunnerMap = {};
    for (const key of keys) {
      const v = all.reduce((sum: number, bet) => sum + betPnl(bet, key), 0);
      out[key] = r2(v > 0 ? v * factor : v);
    }
    return out;
  }

  interface WhatIfBet {
    odd: number;
    size: number;
    side: string;
    currentRunnerId: string;
    betType?: string;
    betCommission?: number;
  }

  function applyBet(
    map: Readonly<Record<string, number>>,
    { odd, size, side, currentRunnerId, betType = 'stake' }: WhatIfBet,
  ): Record<string, number> {
    const stake = num(stakeOf({ odd: num(odd), size: num(size), side, betType }));
    const bet: BetRecord = { price: num(odd), size: stake, side, selectionId: currentRunnerId };
    const out: Record<string, number> = {};
    for (const key of Object.keys(map ?? {})) out[key] = num(map[key]) + betPnl(bet, key);
    return out;
  }

  const rounded = (map: Readonly<Record<string, number>>, factor = 1) =>
    Object.fromEntries(Object.entries(map).map(([k, v]) => [k, r2(v > 0 ? v * factor : v)])) as RunnerMap;

  function calculateExposureAndProfit(runner: PnlRunner, priceMap: Readonly<PriceMap>, runnerPnL: Usd) {
    const matched = runner?.activeOrders?.matched ?? [];
    const none = 0 as Usd;
    const zero = { exposure: none, stakeLiability: none, runnerBalance: none, runnerPnL, trade: null };
    if (matched.length === 0) return zero;
    let exposure = 0;
    let stake = 0;
    for (const bet of matched) {
      const t = betTerms(bet);
      if (!t) continue;
      exposure += (t.back ? 1 : -1) * t.s * t.p;
      stake += (t.back ? 1 : -1) * t.s;
    }
    // The map was built on the ladder its bets imply (as calculateExitPnL
    // chooses it); only on the decimal ladder does a price outside the odds
    // range read as the shortest odds.
    const decimal = !matched.some((b) => {
      const t = betTerms(b);
      return t !== null && isProbability(t.p);
    });
    const at = (price: number | undefined) => {
      if (price === undefined) return undefined;
      const p = decimal && (price < 1 || price > MAX_ODDS) ? MIN_ODDS : price;
      return priceMapValue(priceMap, p);
    };
    const values = [at(runner.lowest?.back), at(runner.highest?.lay)].filter((v): v is number => v !== undefined);
    return {
      exposure: Math.abs(exposure) < 0.01 ? none : r2(Math.abs(exposure)),
      stakeLiability: r2(Math.abs(stake)),
      runnerBalance: values.length ? r2(Math.min(...values)) : none,
      runnerPnL,
      trade: null,
    };
  }

  return Object.freeze({
    hasDisplayInventoryRunner,
    deriveRidivedazaRunnerExposure(inventory: Partial<RunnerInventory> | null | undefined) {
      const h = holding(inventory);
      return {
        backShares: h.yes,
        backAvgPrice: h.avgYes,
        backStake: round(h.yes * h.avgYes, 4) as Usd,
        layShares: h.no,
        layAvgPrice: h.avgNo,
        layStake: round(h.no * h.avgNo, 4) as Usd,
        netYesShares: round(h.yes - h.no, 4) as Shares,
        ifWinsPnl: r2(h.yes * (1 - h.avgYes) - h.no * h.avgNo),
        ifLosesPnl: r2(h.no * (1 - h.avgNo) - h.yes * h.avgYes),
      };
    },
    findBinaryMirrorOriginalRunnerId,
    isBinaryMirrorRunner,
    calculateDisplayMarketPnL,
    calculateDisplayRunnerExposureAndProfit,
    calculateMarketExitPnL,
    calculatePnL,
    calculateWhatIf: (map: Readonly<Record<string, number>>, bet: WhatIfBet) => rounded(applyBet(map, bet)),
    calculateWhatIfMultipleRunners(map: Readonly<Record<string, number>>, bets: readonly WhatIfBet[]) {
      const applied = (bets ?? []).reduce((m, b) => applyBet(m, b), { ...map });
      return rounded(applied, 1 - num(bets?.[0]?.betCommission));
    },
    exitCalculations,
    calculateExitPnL,
    calculateExposureAndProfit,
  });
}

export type Pnl = ReturnType<typeof makePnl>;

export const pnl: Pnl = makePnl({ ticks: defaultTicks });
