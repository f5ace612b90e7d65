// The inventory the market reducer stores on a runner: from the ledger where
// this thread has one and the rules trust it, from the REST answer (or the
// overlay) where it is believed, else from the runner's matched bets.

import type { BetRecord } from './bet-record';
import type { HeldReading } from './exchange-balance-cache';
import { positionHistoryVerdict, type HistoryVerdict } from './history-verdict';
import { gateRestAheadOfLedger, judgeRestEmpty, type RestAheadResult } from './inventory-gates';
import { inventoryFlags, ledgerInventory, type InventoryFlagStore } from './inventory-checks';
import { isFlatByLedger, matchedBetsInventory, newestSellTs, peakHolding, type RunnerInventory } from './inventory';
import type { LedgerEntry } from './ledger-entry';
import { isOptimistic, isRestForm, type PositionOverlay } from './position-overlay';
import type { TradeLedger } from './trade-ledger';

const DUST = 0.01;
const ONE_SHARE = 1;
const FRESH_FILL_MS = 15_000;
const EXPIRY_STEPS = [15_000, 60_000, 180_000];
const ENTRY_CACHE_KEYS = 256;

export interface InventoryRunner {
  selectionId?: string;
  conditionId?: string;
  backRoute?: { tokenId?: string; routeType?: string } | null;
  layRoute?: { tokenId?: string; routeType?: string } | null;
  runnerInventory?: RunnerInventory | null;
  _userPosition?: PositionOverlay | null;
  activeOrders?: { matched?: readonly BetRecord[] | null } | null;
}

export interface InventoryMarket {
  conditionId?: string;
  marketId?: string;
  closed?: boolean;
  status?: string;
}

export interface RunnerInventoryDeps {
  /** The page's ledger; null in the reducer's worker. */
  ledger?: TradeLedger | null;
  getWallet?: () => string | null | undefined;
  readHeldBalance?: (token: string, options?: { trustRememberedFlat?: boolean }) => HeldReading | null;
  requestHeldRefresh?: (token: string, reason: string) => void;
  balanceVersion?: () => number;
  restKnownEmpty?: () => boolean | 'unknown';
  takerCostRate?: (market: InventoryMarket) => number | undefined;
  flags?: InventoryFlagStore;
  now?: () => number;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const fin = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const round4 = (v: number) => {
  const r = Math.round(v * 1e4) / 1e4;
  return r === 0 ? 0 : r;
};
const betMillis = (b: BetRecord) => {
  const ts = Number(b.timestamp);
  if (Number.isFinite(ts) && ts > 0) return ts > 1e12 ? ts : ts * 1000;
  const placed = typeof b.placedDate === 'number' ? b.placedDate : Date.parse(text(b.placedDate));
  return Number.isFinite(placed) ? (placed > 1e12 ? placed : placed * 1000) : 0;
};
const betToken = (b: BetRecord) => text(b.tokenId) || text(b._rawTokenId);
const betSide = (b: BetRecord) =>
  text(b.rawSide).toUpperCase() || (text(b.side).toUpperCase() === 'LAY' ? 'SELL' : 'BUY');
const betShares = (b: BetRecord) => n0(b.rawSizeMatched ?? b.rawSize ?? b.sizeMatched ?? b.size);

const entryIds = (e: LedgerEntry) => [e.tradeId, e._shadowTradeId, e._rawTradeId, e._clobTradeId];

/**
 * An optimistic overlay's shares as the gates judge them: per side its REST
 * base plus the pending fills the ledger holds and does not report failed;
 * the overlay's own shares on a side without a base.
 */
export function judgedOverlayShares(
  overlay: PositionOverlay,
  entries: readonly LedgerEntry[],
): { yes: number; no: number } {
  const confirmed = new Set<string>();
  for (const e of entries)
    if (e.lifecycleStatus !== 'failed')
      for (const id of entryIds(e)) if (typeof id === 'string' && id) confirmed.add(id);
  const side = (key: 'yesShares' | 'noShares', base: unknown) => {
    if (typeof base !== 'number' || !Number.isFinite(base)) return n0(overlay[key]);
    let shares = Math.max(0, base);
    for (const fill of overlay._pendingFills ?? [])
      if (fill.sharesKey === key && [fill.id, fill.streamId].some((id) => !!id && confirmed.has(id)))
        shares += fin(fill.change);
    return Math.max(0, shares);
  };
  return { yes: side('yesShares', overlay._restBaseYes), no: side('noShares', overlay._restBaseNo) };
}

/** Position fields compared for the cache; the exchange-confirmed flat marks do not count. */
function samePosition(a: PositionOverlay | null | undefined, b: PositionOverlay | null | undefined) {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    if (k === '_exchangeConfirmedFlatYes' || k === '_exchangeConfirmedFlatNo') continue;
    if (a[k] !== b[k]) return false;
  }
  return true;
}

interface CacheSlot {
  key: string;
  position: PositionOverlay | null | undefined;
  expiry: number;
  result: RunnerInventory;
}

export function createRunnerInventory(deps: RunnerInventoryDeps = {}) {
  const now = deps.now ?? Date.now;
  const flags = deps.flags ?? inventoryFlags;
  const resultCache = new WeakMap<object, CacheSlot>();
  const entryCache = new Map<string, { version: number; entries: LedgerEntry[] }>();

  function ledgerEntries(wallet: string, conditionId: string, tokens: string[]): LedgerEntry[] {
    const ledger = deps.ledger as TradeLedger;
    const scope = { wallet, marketKey: conditionId };
    const version = ledger.getVersion(scope);
    const key = `${wallet}|${conditionId}|${tokens.join('|')}`;
    const hit = entryCache.get(key);
    if (hit && hit.version === version) return hit.entries;
    const entries = tokens.flatMap((tokenId) => ledger.getEntriesForToken({ ...scope, tokenId }));
    entryCache.delete(key);
    entryCache.set(key, { version, entries });
    while (entryCache.size > ENTRY_CACHE_KEYS) entryCache.delete(entryCache.keys().next().value as string);
    return entries;
  }

  function expiryOf(times: readonly number[], at: number): number {
    let earliest = Infinity;
    for (const t of times) for (const step of EXPIRY_STEPS) if (t + step > at) earliest = Math.min(earliest, t + step);
    return earliest;
  }

  function fromRest(
    runner: InventoryRunner,
    answer: PositionOverlay,
    feeRate: number,
    matched: readonly BetRecord[],
    marks: Record<string, unknown>,
    judgedOverlay: boolean,
  ): RunnerInventory | null {
    const at = now();
    const yes = text(runner.backRoute?.tokenId);
    const no = text(runner.layRoute?.tokenId);
    const ys = n0(answer.yesShares);
    const ns = n0(answer.noShares);
    const allZero =
      ys === 0 && ns === 0 && !n0(answer.avgYesEntry) && !n0(answer.avgNoEntry) && fin(answer.realizedPnl) <= 0;
    const live = matched.filter((b) => text(b._lifecycleStatus).toLowerCase() !== 'failed');
    if (allZero && live.length) {
      const newest = Math.max(...live.map(betMillis));
      if (at - newest < FRESH_FILL_MS && !live.some((b) => betSide(b) === 'SELL')) return null;
      const nets = { yes: 0, no: 0 };
      for (const b of live) {
        const key = betToken(b) === yes ? 'yes' : betToken(b) === no ? 'no' : null;
        if (key) nets[key] += betSide(b) === 'SELL' ? -betShares(b) : betShares(b);
      }
      const verdict = judgeRestEmpty({
        rest: { yes: 0, no: 0 },
        ledger: nets,
        entries: { yes: [], no: [] },
        exchange: { yes: null, no: null },
        tokens: { yes, no },
        now: at,
        sellKeepsLedger: false,
      });
      if (!verdict.believe) return null;
    }
    if (live.length && !judgedOverlay) {
      // A side REST still shows after the matched bets closed it is stale.
      for (const [side, token, shares] of [
        ['Yes', yes, ys],
        ['No', no, ns],
      ] as const) {
        if (!(shares > DUST) || !token) continue;
        if ((marks._historyKeeps as Set<string> | undefined)?.has(side)) continue;
        const mine = live.filter((b) => betToken(b) === token).sort((a, b) => betMillis(a) - betMillis(b));
        let running = 0;
        let complete = true;
        let peak = 0;
        for (const b of mine) {
          running += betSide(b) === 'SELL' ? -betShares(b) : betShares(b);
          if (running < -DUST) complete = false;
          peak = Math.max(peak, running);
        }
        const ledgerCount = deps.ledger
          ? ((marks._ledgerCount as Record<string, number> | undefined)?.[token] ?? 0)
          : 0;
        if (mine.length && running < DUST && complete && peak <= shares + ONE_SHARE && ledgerCount <= mine.length) {
          return { ...matchedBetsInventory(runner, matched, feeRate), [`_restJudgedStale${side}`]: true };
        }
      }
      // Every side the matched bets touch is closed out by a SELL, and REST shows nothing elsewhere.
      const net = (token: string) =>
        live
          .filter((b) => betToken(b) === token)
          .reduce((s, b) => s + (betSide(b) === 'SELL' ? -betShares(b) : betShares(b)), 0);
      const touched = (token: string) => !!token && live.some((b) => betToken(b) === token);
      const sides = [
        ['Yes', yes, ys],
        ['No', no, ns],
      ] as const;
      if (
        (ys > DUST || ns > DUST) &&
        live.some((b) => betSide(b) === 'SELL') &&
        sides.every(([, token, shares]) => (touched(token) ? Math.abs(net(token)) <= DUST : shares <= DUST))
      ) {
        const stale: RunnerInventory = matchedBetsInventory(runner, matched, feeRate);
        for (const [side, , shares] of sides) if (shares > DUST) stale[`_restJudgedStale${side}`] = true;
        return stale;
      }
      if ((ys > DUST && !n0(answer.avgYesEntry)) || (ns > DUST && !n0(answer.avgNoEntry))) return null;
    }
    const previous = runner.runnerInventory;
    let realized = fin(answer.realizedPnl);
    const prev = fin(previous?.realizedPnL);
    const freshFill = live.some((b) => at - betMillis(b) < FRESH_FILL_MS);
    if (
      freshFill &&
      prev !== 0 &&
      Math.abs(prev) > Math.abs(realized) + 0.005 &&
      (realized === 0 || Math.sign(prev) === Math.sign(realized))
    )
      realized = prev;
    const out: RunnerInventory = {
      yesShares: ys as RunnerInventory['yesShares'],
      noShares: ns as RunnerInventory['noShares'],
      avgYesEntry: n0(answer.avgYesEntry) as RunnerInventory['avgYesEntry'],
      avgNoEntry: n0(answer.avgNoEntry) as RunnerInventory['avgNoEntry'],
      realizedPnL: round4(realized) as RunnerInventory['realizedPnL'],
      feesPaid: 0 as RunnerInventory['feesPaid'],
      positionSide: ys > 0 && ns > 0 ? null : ys > 0 ? 'back' : ns > 0 ? 'lay' : null,
      isHedged: ys > 0 && ns > 0,
      canCashout: ys > 0 || ns > 0,
      _source: 'rest_positions',
    };
    for (const [k, v] of Object.entries(marks))
      if (k !== '_ledgerCount' && k !== '_historyKeeps' && v !== undefined) out[k] = v;
    return out;
  }

  function compute(runner: InventoryRunner, feeRate: number, market: InventoryMarket): RunnerInventory {
    const at = now();
    const matched = runner.activeOrders?.matched ?? [];
    const yes = text(runner.backRoute?.tokenId);
    const no = text(runner.layRoute?.tokenId);
    const wallet = text(deps.getWallet?.()).toLowerCase();
    const conditionId = (text(runner.conditionId) || text(market.conditionId)).toLowerCase();
    const position = runner._userPosition ?? null;
    const marks: Record<string, unknown> = { _historyKeeps: new Set<string>() };
    let restPosition: PositionOverlay | null = position;
    let judgedOverlay = false;
    let failedIds = new Set<string>();

    const ledger = deps.ledger;
    if (ledger && ledger.isHydrated() && wallet && conditionId && (yes || no)) {
      const entries = ledgerEntries(wallet, conditionId, [yes, no].filter(Boolean));
      failedIds = new Set(
        entries
          .filter((e) => e.lifecycleStatus === 'failed')
          .flatMap(entryIds)
          .filter((x): x is string => !!x),
      );
      marks._ledgerCount = {
        [yes]: entries.filter((e) => e.tokenId === yes).length,
        [no]: entries.filter((e) => e.tokenId === no).length,
      };
      if (entries.length) {
        const lInv = ledgerInventory(runner, entries, {
          promote: flags.get('promote'),
          feeRate,
          takerCostRate: deps.takerCostRate?.(market),
        });
        const of = (t: string) => entries.filter((e) => e.tokenId === t);
        const held = (t: string) => (t ? (deps.readHeldBalance?.(t, { trustRememberedFlat: false }) ?? null) : null);
        const closed = market.closed === true || text(market.status).toUpperCase() === 'CLOSED';
        const gateFor = (rest: { yes: number; no: number }) => {
          const verdict = (t: string, s: number): HistoryVerdict | null =>
            positionHistoryVerdict({
              entries,
              token: t,
              side: t === yes ? 'yes' : 'no',
              restShares: s,
              position,
              now: at,
            });
          const history = { yes: verdict(yes, rest.yes), no: verdict(no, rest.no) };
          const gate = gateRestAheadOfLedger({
            rest,
            ledger: { yes: lInv.yesShares, no: lInv.noShares },
            history,
            exchange: { yes: held(yes), no: held(no) },
            entries: { yes: of(yes), no: of(no) },
            peak: { yes: peakHolding(entries, yes), no: peakHolding(entries, no) },
            restKnownEmpty: deps.restKnownEmpty?.() ?? 'unknown',
            now: at,
          });
          return { gate, history };
        };
        const yieldPosition = (source: PositionOverlay, gate: RestAheadResult): PositionOverlay => {
          const out: PositionOverlay = { ...source };
          for (const [side, sharesKey, avgKey, ledgerShares, ledgerAvg, token] of [
            ['Yes', 'yesShares', 'avgYesEntry', lInv.yesShares, lInv.avgYesEntry, yes],
            ['No', 'noShares', 'avgNoEntry', lInv.noShares, lInv.avgNoEntry, no],
          ] as const) {
            const gated = side === 'Yes' ? gate.yesGated : gate.noGated;
            const r = n0(source[sharesKey]);
            // REST's side stands because the history could not explain it: no later rule may call it stale.
            if (gated) (marks._historyKeeps as Set<string>).add(side);
            if (!gated && Math.abs(r - ledgerShares) > ONE_SHARE) {
              out[sharesKey] = ledgerShares;
              out[avgKey] = ledgerAvg;
              marks[`_restJudgedStale${side}`] = true;
              if (r > ledgerShares) marks[`_restRecentSellTs${side}`] = newestSellTs(entries, token) || undefined;
            }
          }
          return out;
        };

        if (position && isRestForm(position)) {
          const rest = { yes: n0(position.yesShares), no: n0(position.noShares) };
          if (rest.yes < DUST && rest.no < DUST) {
            const verdict = judgeRestEmpty({
              rest,
              ledger: { yes: lInv.yesShares, no: lInv.noShares },
              entries: { yes: of(yes), no: of(no) },
              exchange: { yes: held(yes), no: held(no) },
              tokens: { yes, no },
              now: at,
              marketClosed: closed,
              fillsLeaveNoHoldingYes: isFlatByLedger(entries, yes),
              fillsLeaveNoHoldingNo: isFlatByLedger(entries, no),
              requestReread: deps.requestHeldRefresh,
            });
            if (!verdict.believe) return lInv;
          } else {
            if (rest.yes > DUST && lInv.yesShares < DUST && yes) deps.requestHeldRefresh?.(yes, 'divergence');
            if (rest.no > DUST && lInv.noShares < DUST && no) deps.requestHeldRefresh?.(no, 'divergence');
            const { gate, history } = gateFor(rest);
            if (!gate.yieldToRest) {
              const out: RunnerInventory = { ...lInv, _exchangeUnconfirmed: gate.syncing };
              const ys = newestSellTs(entries, yes);
              const ns = newestSellTs(entries, no);
              if (ys) out._restRecentSellTsYes = ys;
              if (ns) out._restRecentSellTsNo = ns;
              if (history.yes?.explains && rest.yes - lInv.yesShares > ONE_SHARE) out._restJudgedStaleYes = true;
              if (history.no?.explains && rest.no - lInv.noShares > ONE_SHARE) out._restJudgedStaleNo = true;
              return out;
            }
            restPosition = yieldPosition(position, gate);
          }
        } else if (
          position &&
          isOptimistic(position) &&
          (position._restBaseYes !== undefined || position._restBaseNo !== undefined)
        ) {
          // Fills the ledger has not confirmed (or reports failed) are not evidence against it.
          const judged = judgedOverlayShares(position, entries);
          const { gate } = gateFor(judged);
          if (!gate.yieldToRest) return lInv;
          restPosition = yieldPosition({ ...position, yesShares: judged.yes, noShares: judged.no }, gate);
          judgedOverlay = true;
          marks.judgedOverlay = true;
        } else return lInv;
      }
    }

    if (restPosition) {
      const believed = fromRest(runner, restPosition, feeRate, matched, marks, judgedOverlay);
      if (believed) return believed;
    }
    const live = matched.map((b) =>
      [b.tradeId, b._shadowTradeId, b._clobTradeId, b._rawTradeId].some((id) => id && failedIds.has(id))
        ? { ...b, _lifecycleStatus: 'failed' }
        : b,
    );
    return matchedBetsInventory(runner, live, feeRate);
  }

  /** The runner's inventory; reused while nothing it depends on changed. */
  function calculateRunnerInventory(
    runner: InventoryRunner,
    { feeRate = 0, market = {} }: { feeRate?: number; market?: InventoryMarket } = {},
  ): RunnerInventory {
    const at = now();
    const matched = runner.activeOrders?.matched;
    const wallet = text(deps.getWallet?.()).toLowerCase();
    const conditionId = (text(runner.conditionId) || text(market.conditionId)).toLowerCase();
    const version =
      deps.ledger && wallet && conditionId ? deps.ledger.getVersion({ wallet, marketKey: conditionId }) : 0;
    const closed = market.closed === true || text(market.status).toUpperCase() === 'CLOSED';
    const key = [
      text(runner.backRoute?.tokenId),
      text(runner.layRoute?.tokenId),
      feeRate,
      version,
      deps.balanceVersion?.() ?? 0,
      closed,
      deps.ledger?.isHydrated() ?? false,
      wallet,
    ].join('|');
    const slot = matched ? resultCache.get(matched) : undefined;
    if (slot && slot.key === key && at < slot.expiry && samePosition(slot.position, runner._userPosition))
      return slot.result;
    let result: RunnerInventory;
    try {
      result = compute(runner, feeRate, market);
    } catch {
      result = matchedBetsInventory(runner, matched ?? [], feeRate);
    }
    if (matched) {
      const times = matched.map(betMillis);
      if (deps.ledger && wallet && conditionId)
        for (const t of [runner.backRoute?.tokenId, runner.layRoute?.tokenId])
          if (t)
            times.push(
              ...deps.ledger.getEntriesForToken({ wallet, marketKey: conditionId, tokenId: t }).map((e) => e.ts),
            );
      resultCache.set(matched, { key, position: runner._userPosition, expiry: expiryOf(times, at), result });
    }
    return result;
  }

  return { calculateRunnerInventory };
}

export type RunnerInventoryCalculator = ReturnType<typeof createRunnerInventory>;
