// Repairs stored runner inventories from the window's trade ledger. The main
// window's reducer runs in a worker without the ledger, so its inventories
// come from REST answers, overlays and matched bets only; every 5 s (and just
// after the ledger changes) this check puts the ledger's view back wherever
// the reconciliation rules would have chosen it.

import type { HeldReading } from './exchange-balance-cache';
import { positionHistoryVerdict } from './history-verdict';
import { gateRestAheadOfLedger, judgeRestEmpty } from './inventory-gates';
import {
  inventoryFlags,
  ledgerInventory,
  type ConsistencyCheck,
  type InventoryFlagStore,
  type TokenKeyedCheck,
} from './inventory-checks';
import {
  isFlatByLedger,
  mirrorInventory,
  newestSellTs,
  peakHolding,
  validFillsOf,
  type RunnerInventory,
} from './inventory';
import type { LedgerEntry } from './ledger-entry';
import type { PositionOverlay } from './position-overlay';
import type { TradeLedger } from './trade-ledger';

const SHARES_TOL = 0.001;
const REALIZED_TOL = 0.05;
const DUST = 0.01;
const RECENT_MS = 60_000;
const DEBOUNCE_MS = 500;

export interface WatchedRunner {
  selectionId?: string;
  id?: string;
  conditionId?: string;
  backRoute?: { tokenId?: string; routeType?: string } | null;
  layRoute?: { tokenId?: string; routeType?: string } | null;
  runnerInventory?: RunnerInventory | null;
  _userPosition?: PositionOverlay | null;
  [field: string]: unknown;
}

export interface WatchedMarket {
  marketId?: string;
  id?: string;
  conditionId?: string;
  displayKind?: string;
  closed?: boolean;
  status?: string;
  runners?: WatchedRunner[] | Record<string, WatchedRunner>;
  [field: string]: unknown;
}

export type ActiveMarkets = Readonly<Record<string, WatchedMarket>>;

export interface WatchdogDeps {
  getActiveMarkets: () => ActiveMarkets | null | undefined;
  setActiveMarkets: (markets: Record<string, WatchedMarket>) => void;
  getFeeRate?: (market: WatchedMarket) => number | undefined;
  getTakerCostRate?: (market: WatchedMarket) => number | undefined;
  intervalMs?: number;
  ledger: TradeLedger;
  getWallet: () => string | null | undefined;
  /** The exchange's balance of a token, remembered flats not trusted. */
  readHeldBalance?: (token: string) => HeldReading | null;
  requestHeldRefresh?: (token: string, reason: string) => void;
  /** The last positions read was empty; "unknown" until one was read. */
  restKnownEmpty?: () => boolean | 'unknown';
  hasPage?: () => boolean;
  now?: () => number;
  flags?: InventoryFlagStore;
  tokenKeyed?: TokenKeyedCheck | null;
  consistency?: ConsistencyCheck | null;
  timers?: {
    setInterval(fn: () => void, ms: number): unknown;
    clearInterval(handle: unknown): void;
    setTimeout(fn: () => void, ms: number): unknown;
    clearTimeout(handle: unknown): void;
  };
  logger?: Pick<Console, 'error'>;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const isRestSource = (s: unknown) => text(s).startsWith('rest_positions') && !text(s).includes('mirror');
const runnerList = (m: WatchedMarket): WatchedRunner[] =>
  Array.isArray(m.runners) ? m.runners : m.runners ? Object.values(m.runners) : [];

function agrees(a: RunnerInventory | null | undefined, b: RunnerInventory): boolean {
  if (!a) return false;
  return (
    Math.abs(num(a.yesShares) - b.yesShares) <= SHARES_TOL &&
    Math.abs(num(a.noShares) - b.noShares) <= SHARES_TOL &&
    Math.abs(num(a.avgYesEntry) - b.avgYesEntry) <= SHARES_TOL &&
    Math.abs(num(a.avgNoEntry) - b.avgNoEntry) <= SHARES_TOL &&
    Math.abs(num(a.realizedPnL) - b.realizedPnL) <= REALIZED_TOL
  );
}

export function createInventoryCheck(deps: WatchdogDeps) {
  const now = deps.now ?? Date.now;
  const flags = deps.flags ?? inventoryFlags;

  /** One runner: the repaired inventory, or null when it stays. */
  function repair(market: WatchedMarket, runner: WatchedRunner, wallet: string, marketKey: string, at: number) {
    const yes = text(runner.backRoute?.tokenId);
    const no = text(runner.layRoute?.tokenId);
    const key = (text(runner.conditionId) || marketKey).toLowerCase();
    const entries = deps.ledger.getEntries({ wallet, marketKey: key });
    const of = (token: string) => (token ? entries.filter((e) => e.tokenId === token) : []);
    const yesEntries = of(yes);
    const noEntries = of(no);
    if (yesEntries.length + noEntries.length === 0) return null;
    const mine = [...yesEntries, ...noEntries];
    const feeRate = deps.getFeeRate?.(market) ?? num(market.feeRate);
    const takerCostRate = deps.getTakerCostRate?.(market);
    const runnerKey = `${key}:${text(runner.selectionId) || text(runner.id)}`;
    deps.tokenKeyed?.check(runnerKey, runner, mine, { feeRate });
    const expected = ledgerInventory(runner, mine, { promote: flags.get('promote'), feeRate, takerCostRate });
    const current = runner.runnerInventory ?? null;
    const position = runner._userPosition ?? null;
    const held = (token: string) => (token ? (deps.readHeldBalance?.(token) ?? null) : null);
    const restEmpty = deps.restKnownEmpty?.() ?? 'unknown';
    const closed = market.closed === true || text(market.status).toUpperCase() === 'CLOSED';
    const restShares = {
      yes: num(position?.yesShares ?? current?.yesShares),
      no: num(position?.noShares ?? current?.noShares),
    };
    const judgeEmpty = () =>
      judgeRestEmpty({
        rest: restShares,
        ledger: { yes: expected.yesShares, no: expected.noShares },
        entries: { yes: yesEntries, no: noEntries },
        exchange: { yes: held(yes), no: held(no) },
        tokens: { yes, no },
        now: at,
        marketClosed: closed,
        fillsLeaveNoHoldingYes: isFlatByLedger(mine, yes),
        fillsLeaveNoHoldingNo: isFlatByLedger(mine, no),
        requestReread: deps.requestHeldRefresh,
      });
    const verdictOf = (token: string, shares: number) =>
      positionHistoryVerdict({
        entries: mine,
        token,
        side: token === yes ? 'yes' : 'no',
        restShares: shares,
        position,
        now: at,
      });

    // 3. A REST-based inventory stays where the rules would have given REST the say.
    let verdicts: { yes: ReturnType<typeof verdictOf>; no: ReturnType<typeof verdictOf> } | null = null;
    if (current && isRestSource(current._source)) {
      if (restShares.yes < DUST && restShares.no < DUST) {
        if (judgeEmpty().believe) return null;
      } else {
        verdicts = { yes: verdictOf(yes, restShares.yes), no: verdictOf(no, restShares.no) };
        const gate = gateRestAheadOfLedger({
          rest: restShares,
          ledger: { yes: expected.yesShares, no: expected.noShares },
          history: verdicts,
          exchange: { yes: held(yes), no: held(no) },
          entries: { yes: yesEntries, no: noEntries },
          peak: { yes: peakHolding(mine, yes), no: peakHolding(mine, no) },
          restKnownEmpty: restEmpty,
          now: at,
        });
        if (gate.yieldToRest) return null;
      }
    }
    // 4. A matched-bets replay beside an empty answer that the ledger agrees with.
    if (current && text(current._source).startsWith('matched_bets') && restShares.yes < DUST && restShares.no < DUST) {
      const same =
        Math.abs(num(current.yesShares) - expected.yesShares) <= SHARES_TOL &&
        Math.abs(num(current.noShares) - expected.noShares) <= SHARES_TOL;
      const recent = mine.some((e: LedgerEntry) => at - e.ts <= RECENT_MS);
      if (same && (recent || judgeEmpty().believe)) return null;
    }
    deps.consistency?.check({
      prior: current ?? expected,
      ledger: expected,
      ledgerHasSells: { yes: newestSellTs(mine, yes) > 0, no: newestSellTs(mine, no) > 0 },
      rest: position,
    });
    // 5. Agreement within the tolerances.
    if (agrees(current, expected)) return null;

    // 6. The ledger's inventory, marked as the watchdog's.
    const repaired: RunnerInventory = {
      ...expected,
      _source: `${expected._source}:watchdog`,
      _restRecentSellTsYes: newestSellTs(mine, yes) || undefined,
      _restRecentSellTsNo: newestSellTs(mine, no) || undefined,
    };
    if (position && isRestSource(position._source)) {
      verdicts ??= { yes: verdictOf(yes, restShares.yes), no: verdictOf(no, restShares.no) };
      if (verdicts.yes?.explains && restShares.yes - expected.yesShares > 1) repaired._restJudgedStaleYes = true;
      if (verdicts.no?.explains && restShares.no - expected.noShares > 1) repaired._restJudgedStaleNo = true;
    }
    for (const k of ['_restRecentSellTsYes', '_restRecentSellTsNo'] as const)
      if (repaired[k] === undefined) delete repaired[k];
    return repaired;
  }

  /** One pass over every active market; synchronous from the read to the write. */
  function check(): { checked: number; patched: number } {
    const none = { checked: 0, patched: 0 };
    if (deps.hasPage && !deps.hasPage()) return none;
    const wallet = text(deps.getWallet()).toLowerCase();
    if (!wallet || !deps.ledger.isHydrated()) return none;
    const markets = deps.getActiveMarkets();
    if (!markets || Object.keys(markets).length === 0) return none;
    const at = now();
    let checked = 0;
    let patched = 0;
    const next: Record<string, WatchedMarket> = { ...markets };
    for (const [id, market] of Object.entries(markets)) {
      const marketKey = (text(market.conditionId) || text(market.marketId) || id).toLowerCase();
      const runners = runnerList(market);
      const repaired = runners.map((r) => {
        checked++;
        return repair(market, r, wallet, marketKey, at);
      });
      if (repaired.every((r) => r === null)) continue;
      const updated = runners.map((r, i) => (repaired[i] ? { ...r, runnerInventory: repaired[i] } : r));
      patched += repaired.filter(Boolean).length;

      // 7. In a two-runner binary the primary keeps its inventory and the other mirrors it.
      if (market.displayKind === 'binary_two_runner' && updated.length === 2) {
        const inv = (r: WatchedRunner) => r.runnerInventory ?? null;
        const restYes = updated.findIndex((r) => isRestSource(inv(r)?._source) && num(inv(r)?.yesShares) > SHARES_TOL);
        const ledgerYes = updated.findIndex(
          (r) => text(inv(r)?._source).startsWith('ledger') && num(inv(r)?.yesShares) > SHARES_TOL,
        );
        const back = updated.findIndex((r) => inv(r)?.positionSide === 'back');
        const primary = [restYes, ledgerYes, back, 0].find((i) => i >= 0) as number;
        const source = inv(updated[primary] as WatchedRunner);
        if (source) {
          const other = 1 - primary;
          const mirrored = mirrorInventory(source);
          mirrored._source = 'ledger:watchdog-mirror';
          updated[other] = { ...(updated[other] as WatchedRunner), runnerInventory: mirrored };
        }
      }
      next[id] = {
        ...market,
        runners: Array.isArray(market.runners)
          ? updated
          : Object.fromEntries(Object.keys(market.runners ?? {}).map((k, i) => [k, updated[i] as WatchedRunner])),
      };
    }
    if (patched > 0) deps.setActiveMarkets(next);
    return { checked, patched };
  }

  return { check };
}

const globalTimers = {
  setInterval: (fn: () => void, ms: number) => setInterval(fn, ms),
  clearInterval: (h: unknown) => clearInterval(h as ReturnType<typeof setInterval>),
  setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** Starts the watchdog: a check every `intervalMs` and once more 500 ms after the last ledger change. */
export function startInventoryWatchdog(deps: WatchdogDeps): () => void {
  const timers = deps.timers ?? globalTimers;
  const logger = deps.logger ?? console;
  const { check } = createInventoryCheck(deps);
  const guarded = () => {
    try {
      check();
    } catch (err) {
      logger.error('[inventoryWatchdog] check threw:', err instanceof Error ? err.message : String(err));
    }
  };
  const interval = timers.setInterval(guarded, deps.intervalMs ?? 5_000);
  let debounce: unknown = null;
  const unsubscribe = deps.ledger.subscribe(() => {
    if (debounce !== null) timers.clearTimeout(debounce);
    debounce = timers.setTimeout(() => {
      debounce = null;
      guarded();
    }, DEBOUNCE_MS);
  });
  return () => {
    timers.clearInterval(interval);
    if (debounce !== null) timers.clearTimeout(debounce);
    debounce = null;
    unsubscribe();
  };
}
