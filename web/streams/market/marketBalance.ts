// The market's balance and per-runner exposure as the market windows show
// them: what the market pays, what cashing out now is worth, and the close
// trade a runner's position would take.

import { bestBackPrice, bestLayPrice } from '../../bets/conversions';
import type { Pnl, PnlMarket, PnlRunner } from '../../bets/pnl';
import type { Usd } from '../../money/units';
import type { BetRecord } from '../../bets/bet-record';
import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import { finite, idText } from '../marketChannel/values';

/** Close orders below this size cannot be placed. */
export const MIN_CLOSE_SHARES = 5;

export interface CloseOrder {
  size: number;
  [field: string]: unknown;
}

export interface ClosePlanQuery {
  marketId: string;
  selectionId: string;
  runnerData: Fields;
  displayPrice: number;
  forceFlatten: true;
}

export interface BalanceDeps {
  pnl: Pnl;
  /** The fee rate recorded for a condition; 0 when unknown. */
  marketFeeRate?: (conditionId: string) => number | undefined;
  /** The close orders that would flatten a runner's position at a price. */
  planCloseOrders?: (query: ClosePlanQuery) => readonly CloseOrder[];
}

export interface BalanceOptions {
  discountRate?: number;
  betCommission?: number;
  hedge?: boolean;
}

export interface RunnerTrade {
  exposure: number;
  trade: Fields | null;
  net: number;
  dust?: { size: number; minSize: number };
}

const round2 = (value: number) => {
  const rounded = Math.round((value + Math.sign(value) * 1e-9) * 100) / 100;
  return rounded === 0 ? 0 : rounded;
};
const num = (value: unknown) => finite(value) ?? 0;
const runnersOf = (market: Fields | null | undefined): Fields[] =>
  Array.isArray(market?.runners) ? (market.runners as unknown[]).map(fieldsOf).filter((r): r is Fields => !!r) : [];
const keyOf = (runner: Fields) => idText(runner.selectionId) || idText(runner.id);
const matchedOf = (runner: Fields): BetRecord[] => {
  const matched = fieldsOf(runner.activeOrders)?.matched;
  return Array.isArray(matched) ? (matched as BetRecord[]) : [];
};
const inventoryOf = (runner: Fields) => fieldsOf(runner.runnerInventory);
const tokenOf = (runner: Fields, key: 'backRoute' | 'layRoute') => idText(fieldsOf(runner[key])?.tokenId);
const isBack = (side: unknown) => {
  const text = textOf(side).toUpperCase();
  return text === 'BACK' || text === 'B' || text === 'BUY';
};

export function createMarketBalance({ pnl, marketFeeRate = () => undefined, planCloseOrders = () => [] }: BalanceDeps) {
  function mapMarketOrders(market: unknown): Record<string, BetRecord[]> {
    const out: Record<string, BetRecord[]> = {};
    for (const runner of runnersOf(fieldsOf(market))) out[keyOf(runner)] = matchedOf(runner);
    return out;
  }

  function calculateMarketBalance(
    marketValue: unknown,
    { discountRate = 0, betCommission = 0.05, hedge = true }: BalanceOptions = {},
  ) {
    const market = (fieldsOf(marketValue) ?? {}) as Fields;
    const pm = market as PnlMarket;
    const runners = runnersOf(market);
    const inventoryRunner = (runner: Fields) => pnl.hasDisplayInventoryRunner(runner as PnlRunner);
    const marketPnL = runners.some(inventoryRunner)
      ? pnl.calculateDisplayMarketPnL(pm)
      : pnl.calculatePnL(mapMarketOrders(market), { betCommission, discountRate, hedge });
    const exitPnL = runners.some((runner) => !inventoryRunner(runner))
      ? pnl.calculateMarketExitPnL(pm, { hedge, betCommission, discountRate })
      : {};
    const original = pnl.findBinaryMirrorOriginalRunnerId(pm);
    const feeRate = num(marketFeeRate(idText(market.conditionId)));
    const byRunner: Record<string, Fields> = {};
    const countedPairs = new Set<string>();
    let profit = 0;
    let cashout = 0;
    let realizedProfit = 0;
    for (const runner of runners) {
      const key = keyOf(runner);
      const runnerPnL = marketPnL[key] ?? (0 as Usd);
      const entry = (
        inventoryRunner(runner)
          ? pnl.calculateDisplayRunnerExposureAndProfit(runner as PnlRunner, runnerPnL, {
              feeRate,
              marketData: pm,
              binaryMirrorOriginalRunnerId: original,
            })
          : pnl.calculateExposureAndProfit(runner as PnlRunner, exitPnL[key] ?? {}, runnerPnL)
      ) as Fields;
      byRunner[key] = entry;
      if (pnl.isBinaryMirrorRunner(runner as PnlRunner, pm, original)) continue;
      const back = tokenOf(runner, 'backRoute');
      const lay = tokenOf(runner, 'layRoute');
      if (back !== '' || lay !== '') {
        // The two runners of one question route to the same two tokens: that holding counts once.
        const pair = [back, lay].sort().join('|');
        if (countedPairs.has(pair)) continue;
        countedPairs.add(pair);
      }
      profit += num(entry.runnerBalance);
      realizedProfit += num(entry.realized);
      if (num(entry.exposure) !== 0) cashout += num(entry.stakeLiability) + num(entry.runnerBalance);
    }
    return { byRunner, profit, cashout, realizedProfit, openMark: round2(profit - realizedProfit), marketPnL };
  }

  function positionOf(runner: Fields): { exposure: number; net: number } {
    const inventory = inventoryOf(runner);
    const source = textOf(inventory?._source);
    if ((source.startsWith('rest_positions') && !source.includes('mirror')) || source.startsWith('ledger')) {
      const value = round2(
        num(inventory?.yesShares) * num(inventory?.avgYesEntry) - num(inventory?.noShares) * num(inventory?.avgNoEntry),
      );
      return { exposure: value, net: value };
    }
    let exposure = 0;
    let net = 0;
    for (const bet of matchedOf(runner)) {
      const sign = isBack(bet.side) ? 1 : -1;
      const size = num(bet.sizeMatched ?? bet.size);
      exposure += size * num(bet.avgPriceMatched ?? bet.price) * sign;
      net += size * sign;
    }
    return { exposure, net };
  }

  function tradeOf(market: Fields, runner: Fields): RunnerTrade {
    const inventory = inventoryOf(runner);
    const position = positionOf(runner);
    const exposure = Math.abs(position.exposure) < 0.01 ? 0 : position.exposure;
    const plain = { exposure: round2(exposure), trade: null, net: round2(position.net) };
    // A position that cannot be cashed out has no close trade, whatever its exposure.
    if (inventory?.canCashout !== true) return plain;
    const side = inventory.positionSide;
    const hedged = inventory.isHedged === true;
    const exitPrice = hedged
      ? (bestBackPrice(runner) ?? bestLayPrice(runner))
      : side === 'back'
        ? bestBackPrice(runner)
        : side === 'lay'
          ? bestLayPrice(runner)
          : undefined;
    if (exitPrice === undefined) return plain;
    const yes = num(inventory.yesShares) * num(inventory.avgYesEntry);
    const no = num(inventory.noShares) * num(inventory.avgNoEntry);
    const value = round2(hedged ? yes + no : side === 'back' ? yes : -no);
    const orders = planCloseOrders({
      marketId: idText(market.marketId ?? market.id),
      selectionId: keyOf(runner),
      runnerData: runner,
      displayPrice: exitPrice,
      forceFlatten: true,
    });
    const placeable = orders.filter((order) => num(order.size) >= MIN_CLOSE_SHARES);
    if (placeable.length > 0) {
      return {
        exposure: value,
        net: value,
        trade: {
          price: exitPrice,
          bestPrice: exitPrice,
          size: placeable.reduce((sum, order) => sum + num(order.size), 0),
          isValid: true,
          side: 'sell',
          closeOrder: placeable[0],
          closeOrders: placeable,
        },
      };
    }
    const total = orders.reduce((sum, order) => sum + num(order.size), 0);
    if (total > 0 && total < MIN_CLOSE_SHARES)
      return { exposure: value, net: value, trade: null, dust: { size: total, minSize: MIN_CLOSE_SHARES } };
    return { exposure: value, net: value, trade: null };
  }

  function calculateExposureAndTrade(marketValue: unknown): Record<string, RunnerTrade> {
    const market = (fieldsOf(marketValue) ?? {}) as Fields;
    const runners = runnersOf(market);
    const out: Record<string, RunnerTrade> = {};
    const binary = market.displayKind === 'binary_two_runner';
    const original = binary ? pnl.findBinaryMirrorOriginalRunnerId(market as PnlMarket) : null;
    for (const runner of runners) {
      const key = keyOf(runner);
      const inventory = inventoryOf(runner);
      // The mirror runner of a binary shows the same holding from the other side: it is shown once.
      const mirror =
        binary &&
        inventory?._binaryIndependent !== true &&
        (original !== null ? key !== original : inventory?.positionSide === 'lay');
      out[key] = mirror ? { exposure: 0, trade: null, net: 0 } : tradeOf(market, runner);
    }
    return out;
  }

  function calculateTrades({ marketTrade, marketBalance }: { marketTrade?: unknown; marketBalance?: unknown }) {
    const trades = fieldsOf(marketTrade);
    const none = { show: false, value: null };
    if (!trades || Object.keys(trades).length === 0) return none;
    const profit = num(fieldsOf(marketBalance)?.profit);
    if (round2(profit) === 0) return none;
    const valid = Object.values(trades).some((entry) => fieldsOf(fieldsOf(entry)?.trade)?.isValid === true);
    return valid ? { show: true, value: profit } : none;
  }

  return { mapMarketOrders, calculateMarketBalance, calculateExposureAndTrade, calculateTrades };
}
