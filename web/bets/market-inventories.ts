// Inventories across a market's runners: the two runners of a binary made
// consistent (one holding mirrored onto the other), an empty positions read
// applied to every runner, and how much of a runner's overlay a close may use.

import type { BetRecord } from './bet-record';
import type { HeldReading } from './exchange-balance-cache';
import { mirrorInventory, type RunnerInventory } from './inventory';
import type { PositionOverlay } from './position-overlay';
import type { InventoryMarket, InventoryRunner, RunnerInventoryCalculator } from './runner-inventory';

const RECENT_LEDGER_MS = 60_000;
const RECENT_SELL_MS = 60_000;

export interface MarketRunner extends InventoryRunner {
  /** Display intents of the user's orders name this runner. */
  _intentNamed?: boolean;
}

export interface MarketInventoryDeps {
  calculator: RunnerInventoryCalculator;
  /** The last positions read returned an empty list. */
  restKnownEmpty?: () => boolean | 'unknown';
  /** The newest ledger entry time of a runner's tokens, 0 when none. */
  newestLedgerEntry?: (runner: MarketRunner) => number;
  takerFeeRate?: number;
  now?: () => number;
}

const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const round4 = (v: number) => {
  const r = Math.round(v * 1e4) / 1e4;
  return r === 0 ? 0 : r;
};
const sideOf = (b: BetRecord) => {
  const raw = text(b.rawSide).toUpperCase();
  if (raw) return raw;
  return text(b.side).toUpperCase() === 'LAY' ? 'LAY' : 'BACK';
};
const sharesOf = (b: BetRecord) => n0(b.rawSizeMatched ?? b.rawSize ?? b.sizeMatched ?? b.size);
const priceOf = (b: BetRecord) => n0(b.rawPrice ?? b.price);

/** A mirror pair: one holds (almost) no yes while the other's yes equals the first's no. */
function isMirrorPair(a: RunnerInventory, b: RunnerInventory): boolean {
  const pair = (x: RunnerInventory, y: RunnerInventory) =>
    x.yesShares <= 0.1 &&
    y.yesShares > 0.1 &&
    Math.abs(y.yesShares - x.noShares) <= Math.max(0.05, 0.002 * Math.max(y.yesShares, x.noShares));
  return pair(a, b) || pair(b, a);
}

const buysOwnBackToken = (r: MarketRunner) =>
  (r.activeOrders?.matched ?? []).some(
    (b) => (sideOf(b) === 'BUY' || sideOf(b) === 'BACK') && text(b.tokenId) === text(r.backRoute?.tokenId),
  );

/** Both runners' matched bets as one holding of a two-runner binary. */
export function binaryAggregate(runners: readonly MarketRunner[], takerFeeRate = 0) {
  let long = 0;
  let longCost = 0;
  let close = 0;
  let closeValue = 0;
  let fees = 0;
  for (const r of runners) {
    for (const b of r.activeOrders?.matched ?? []) {
      if (text(b._lifecycleStatus).toLowerCase() === 'failed') continue;
      const shares = sharesOf(b);
      const price = priceOf(b);
      if (!(shares > 0)) continue;
      const side = sideOf(b);
      const perShare = n0(b.usdcValue) ? n0(b.usdcValue) / shares : n0(b.fillValue) ? n0(b.fillValue) / shares : price;
      const cost = side === 'LAY' ? 1 - perShare : perShare;
      if (n0(b.feesPaid)) fees += n0(b.feesPaid);
      else if (!n0(b.usdcValue)) fees += takerFeeRate * shares * price * (1 - price);
      if (side === 'SELL') {
        close += shares;
        closeValue += shares * perShare;
      } else {
        long += shares;
        longCost += shares * cost;
      }
    }
  }
  const longAvg = long > 0 ? longCost / long : 0;
  const closeAvg = close > 0 ? closeValue / close : 0;
  return {
    remaining: round4(Math.max(0, long - close)),
    realized: round4(close * (closeAvg - longAvg) - fees),
    fees: round4(fees),
  };
}

const zeroOf = (inv: RunnerInventory, source: string): RunnerInventory => ({
  ...inv,
  yesShares: 0 as RunnerInventory['yesShares'],
  noShares: 0 as RunnerInventory['noShares'],
  avgYesEntry: 0 as RunnerInventory['avgYesEntry'],
  avgNoEntry: 0 as RunnerInventory['avgNoEntry'],
  positionSide: null,
  isHedged: false,
  canCashout: false,
  _source: source,
});

export function createMarketInventories(deps: MarketInventoryDeps) {
  const now = deps.now ?? Date.now;

  /** Every runner's inventory, then the market-wide rules. Returns runners with `runnerInventory` set. */
  function applyMarketInventories<R extends MarketRunner>(
    runners: readonly R[],
    market: InventoryMarket & { displayKind?: string; feeRate?: number },
  ): R[] {
    const feeRate = n0(market.feeRate);
    const out = runners.map((r) => ({
      ...r,
      runnerInventory: deps.calculator.calculateRunnerInventory(r, { feeRate, market }),
    }));
    const inv = (i: number) => (out[i] as R).runnerInventory as RunnerInventory;
    const restEmpty = deps.restKnownEmpty?.() === true;
    const fromLedger = (i: number) => text(inv(i)._source).startsWith('ledger');

    if (market.displayKind === 'binary_two_runner' && out.length === 2) {
      const independent = out.every((r) => buysOwnBackToken(r)) && !isMirrorPair(inv(0), inv(1));
      const flag = () => out.forEach((r, i) => (r.runnerInventory = { ...inv(i), _binaryIndependent: true }));
      if (out.some((_, i) => fromLedger(i))) {
        if (independent) flag();
        else
          out.forEach((r, i) => {
            const x = inv(i);
            if (x.yesShares <= 0 && x.noShares > 0) r.runnerInventory = { ...x, _mirrorNoShares: true };
          });
        return out;
      }
      const restYes = (i: number) => n0(out[i]?._userPosition?.yesShares);
      const restAny = (i: number) => restYes(i) + n0(out[i]?._userPosition?.noShares);
      const primary = [
        out.findIndex((_, i) => restYes(i) > 0.001),
        out.findIndex((r) => r._intentNamed === true),
        out.findIndex((_, i) => restAny(i) > 0),
        out.findIndex((_, i) => inv(i).positionSide === 'back'),
        0,
      ].find((i) => i >= 0) as number;
      if ((restYes(0) > 0.001 && restYes(1) > 0.001) || independent) {
        flag();
        return out;
      }
      if (restEmpty) {
        const agg = binaryAggregate(out, deps.takerFeeRate ?? feeRate);
        if (agg.remaining < 0.5) {
          out.forEach((r, i) => {
            r.runnerInventory = {
              ...zeroOf(inv(i), i === primary ? 'binary_2runner:aggregate:rest-empty' : 'binary_2runner:mirror'),
              realizedPnL: agg.realized as RunnerInventory['realizedPnL'],
              feesPaid: agg.fees as RunnerInventory['feesPaid'],
            };
          });
          return out;
        }
      }
      const other = 1 - primary;
      (out[other] as R).runnerInventory = mirrorInventory(inv(primary));
      return out;
    }

    if (restEmpty) {
      const at = now();
      out.forEach((r, i) => {
        const x = inv(i);
        if (!(x.yesShares > 0 || x.noShares > 0)) return;
        if (at - (deps.newestLedgerEntry?.(r) ?? 0) <= RECENT_LEDGER_MS) return;
        r.runnerInventory = zeroOf(x, 'rest_positions:empty-confirmed');
      });
    }
    return out;
  }

  return { applyMarketInventories };
}

export type OverlayShareReason =
  | 'q9z9'
  | 'no-overlay'
  | 'mirror-source'
  | 'optimistic-source'
  | 'recent-sell-yes'
  | 'recent-sell-no'
  | 'rest-judged-stale-yes'
  | 'rest-judged-stale-no'
  | 'clamped-to-exchange'
  | 'overlay-as-is';

export interface OverlayShareDeps {
  restKnownEmpty?: () => boolean | 'unknown';
  readHeldBalance?: (token: string, options?: { trustRememberedFlat?: boolean }) => HeldReading | null;
}

/** How many of the overlay's shares of one side a close may use. */
export function overlaySharesFor(
  runner: InventoryRunner,
  sharesKey: 'yesShares' | 'noShares',
  { now = Date.now(), forClose = false }: { now?: number; forClose?: boolean } = {},
  deps: OverlayShareDeps = {},
): { shares: number; reason: OverlayShareReason } {
  if (deps.restKnownEmpty?.() === true) return { shares: 0, reason: 'q9z9' };
  const pos: PositionOverlay | null | undefined = runner._userPosition;
  if (!pos) return { shares: 0, reason: 'no-overlay' };
  const source = text(pos._source);
  if (source.includes('mirror')) return { shares: 0, reason: 'mirror-source' };
  if (source.startsWith('ws-optimistic')) return { shares: 0, reason: 'optimistic-source' };
  const yes = sharesKey === 'yesShares';
  const inv = runner.runnerInventory;
  const sellTs = n0(yes ? inv?._restRecentSellTsYes : inv?._restRecentSellTsNo);
  if (sellTs && now - sellTs <= RECENT_SELL_MS)
    return { shares: 0, reason: yes ? 'recent-sell-yes' : 'recent-sell-no' };
  if (yes ? inv?._restJudgedStaleYes : inv?._restJudgedStaleNo)
    return { shares: 0, reason: yes ? 'rest-judged-stale-yes' : 'rest-judged-stale-no' };
  const shares = n0(pos[sharesKey]);
  const token = text((yes ? runner.backRoute : runner.layRoute)?.tokenId);
  const reading = token ? deps.readHeldBalance?.(token, { trustRememberedFlat: !forClose }) : null;
  if (reading?.state === 'confirmed' && typeof reading.shares === 'number' && !(forClose && reading.rememberedFlat))
    return { shares: Math.min(shares, Math.max(0, reading.shares)), reason: 'clamped-to-exchange' };
  return { shares, reason: 'overlay-as-is' };
}
