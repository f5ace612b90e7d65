// The page-wide inventory flags and two sampled self-checks. `promote` changes
// the maths that size sells (the token projection of ledger and REST), so the
// console hooks that change flags exist only in non-release builds; a release
// build keeps the defaults.

import { inventoryByToken, inventoryFromLedger, tokenProjectedInventory, type RunnerInventory } from './inventory';
import type { RunnerRoutes, TokenPosition } from './inventory';
import type { LedgerEntry } from './ledger-entry';

export interface InventoryFlags {
  shadow: boolean;
  promote: boolean;
  divergenceSampleRate: number;
}

const DEFAULT_FLAGS: InventoryFlags = { shadow: false, promote: true, divergenceSampleRate: 100 };
const RUNNERS_KEPT = 256;
const SHARES_TOL = 0.001;

export function createInventoryFlags() {
  let flags: InventoryFlags = { ...DEFAULT_FLAGS };
  return {
    flags: (): InventoryFlags => ({ ...flags }),
    get: <K extends keyof InventoryFlags>(name: K): InventoryFlags[K] => flags[name],
    /** False for an unknown name or a value of the wrong kind. */
    setFlag(name: string, value: unknown): boolean {
      if (name === 'shadow' || name === 'promote') {
        if (typeof value !== 'boolean') return false;
        flags = { ...flags, [name]: value };
        return true;
      }
      if (name === 'divergenceSampleRate') {
        const n = typeof value === 'number' ? value : Number(value);
        if (!Number.isFinite(n)) return false;
        flags = { ...flags, divergenceSampleRate: n < 1 ? 1 : Math.floor(n) };
        return true;
      }
      return false;
    },
    reset() {
      flags = { ...DEFAULT_FLAGS };
    },
  };
}

export type InventoryFlagStore = ReturnType<typeof createInventoryFlags>;

/** The window's flags. */
export const inventoryFlags: InventoryFlagStore = createInventoryFlags();

/** The ledger's inventory of a runner in the form the flags select: the token projection while `promote` is on. */
export function ledgerInventory(
  runner: RunnerRoutes,
  entries: readonly LedgerEntry[],
  {
    promote = inventoryFlags.get('promote'),
    feeRate,
    takerCostRate,
  }: { promote?: boolean; feeRate?: number; takerCostRate?: number } = {},
): RunnerInventory {
  const rates = { feeRate, takerCostRate };
  if (!promote) return inventoryFromLedger(runner, entries, rates);
  const byToken = inventoryByToken(entries, rates);
  const positions = new Map(
    [...byToken].map(([token, r]) => [
      token,
      { shares: r.shares, avgPrice: r.avgCost, realizedPnl: r.realized, fees: r.fees },
    ]),
  );
  return tokenProjectedInventory(runner, positions, { source: 'ledger:promoted' });
}

const FIELDS = ['yesShares', 'noShares', 'avgYesEntry', 'avgNoEntry', 'realizedPnL', 'feesPaid'] as const;
const TOL: Record<(typeof FIELDS)[number], number> = {
  yesShares: SHARES_TOL,
  noShares: SHARES_TOL,
  avgYesEntry: 0.0001,
  avgNoEntry: 0.0001,
  realizedPnL: 0.05,
  feesPaid: 0.01,
};

/** The fields where two inventories of one runner differ beyond the check's tolerances. */
export function differingFields(a: RunnerInventory, b: RunnerInventory): string[] {
  const out: string[] = FIELDS.filter((f) => Math.abs((a[f] as number) - (b[f] as number)) > TOL[f]);
  for (const f of ['isHedged', 'canCashout', 'positionSide'] as const) if (a[f] !== b[f]) out.push(f);
  return out;
}

const finiteOrZero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/**
 * The REST answer read plainly: the back token's position as yes, the lay
 * token's as no, the realized P&L of both, as the reducer believes an answer.
 */
export function plainRestInventory(
  runner: RunnerRoutes,
  positions: ReadonlyMap<string, TokenPosition>,
): RunnerInventory {
  const of = (token: string | undefined) => (token ? positions.get(token) : undefined);
  const yes = of(runner.backRoute?.tokenId);
  const no = of(runner.layRoute?.tokenId);
  const shares = (p: TokenPosition | undefined) => Math.max(0, finiteOrZero(p?.shares ?? p?.size));
  const ys = shares(yes);
  const ns = shares(no);
  const realized = finiteOrZero(yes?.realizedPnl ?? yes?.realized) + finiteOrZero(no?.realizedPnl ?? no?.realized);
  return {
    yesShares: ys,
    noShares: ns,
    avgYesEntry: ys > 0 ? Math.max(0, finiteOrZero(yes?.avgPrice ?? yes?.avgCost)) : 0,
    avgNoEntry: ns > 0 ? Math.max(0, finiteOrZero(no?.avgPrice ?? no?.avgCost)) : 0,
    realizedPnL: Math.round(realized * 1e4) / 1e4,
    feesPaid: 0,
    positionSide: ys > 0 && ns > 0 ? null : ys > 0 ? 'back' : ns > 0 ? 'lay' : null,
    isHedged: ys > 0 && ns > 0,
    canCashout: ys > 0 || ns > 0,
    _source: 'rest_positions',
  } as RunnerInventory;
}

/**
 * The token-keyed check: each path's two forms side by side, the ledger's
 * (plain replay and token projection of the per-token replay) and REST's
 * (plain conversion and token projection of the positions), sampled every
 * `divergenceSampleRate`-th call while `shadow` is on, or when forced.
 * Counts only; it changes nothing.
 */
export function createTokenKeyedCheck(flags: InventoryFlagStore = inventoryFlags) {
  let calls = 0;
  let runs = 0;
  let divergences = 0;
  const perField = new Map<string, number>();
  const perPath = new Map<string, number>();
  const perRunner = new Map<string, number>();

  const sampled = (force: boolean) => {
    calls++;
    return force || (flags.get('shadow') && calls % flags.get('divergenceSampleRate') === 0);
  };
  function record(runnerKey: string, path: 'ledger' | 'rest', fields: string[]): string[] {
    runs++;
    if (fields.length) {
      divergences++;
      for (const f of fields) perField.set(f, (perField.get(f) ?? 0) + 1);
      perPath.set(path, (perPath.get(path) ?? 0) + 1);
      perRunner.delete(runnerKey);
      perRunner.set(runnerKey, fields.length);
      while (perRunner.size > RUNNERS_KEPT) perRunner.delete(perRunner.keys().next().value as string);
    }
    return fields;
  }

  return {
    check(
      runnerKey: string,
      runner: RunnerRoutes,
      entries: readonly LedgerEntry[],
      { force = false, feeRate }: { force?: boolean; feeRate?: number } = {},
    ): string[] | null {
      if (!sampled(force)) return null;
      return record(
        runnerKey,
        'ledger',
        differingFields(
          ledgerInventory(runner, entries, { promote: false, feeRate }),
          ledgerInventory(runner, entries, { promote: true, feeRate }),
        ),
      );
    },
    /** The REST path: one runner's positions (by token) read plainly and by token projection. */
    checkRest(
      runnerKey: string,
      runner: RunnerRoutes,
      positions: ReadonlyMap<string, TokenPosition>,
      { force = false }: { force?: boolean } = {},
    ): string[] | null {
      if (!sampled(force)) return null;
      return record(
        runnerKey,
        'rest',
        differingFields(
          plainRestInventory(runner, positions),
          tokenProjectedInventory(runner, positions, { source: 'rest_positions' }),
        ),
      );
    },
    summary() {
      return {
        runs,
        divergences,
        divergenceRate: runs ? Math.round((divergences / runs) * 1e6) / 1e6 : 0,
        perField: Object.fromEntries(perField),
        perPath: Object.fromEntries(perPath),
        perRunner: Object.fromEntries(perRunner),
      };
    },
    resetStats() {
      calls = runs = divergences = 0;
      perField.clear();
      perPath.clear();
      perRunner.clear();
    },
  };
}

export type TokenKeyedCheck = ReturnType<typeof createTokenKeyedCheck>;

/** The window's token-keyed check: the watchdog's ledger path and the REST snapshots count into it. */
export const tokenKeyedCheck: TokenKeyedCheck = createTokenKeyedCheck(inventoryFlags);

const SOURCE_RANK: Record<string, number> = { chain: 5, sticky: 4, 'ledger-estimate': 3, rest: 2, flat: 1 };

interface SideInputs {
  prior: number;
  ledger: number | null;
  rest: number | null;
  ledgerHasSells: boolean;
}

/** One side's reconciled shares and where they came from. */
function reconcileShares({ prior, ledger, rest, ledgerHasSells }: SideInputs): { shares: number; source: string } {
  const candidate =
    ledger !== null
      ? { shares: ledger, source: 'ledger-estimate' }
      : rest !== null
        ? { shares: rest, source: 'rest' }
        : null;
  if (prior > SHARES_TOL) {
    if (ledgerHasSells) return candidate ?? { shares: 0, source: 'flat' };
    if (!candidate || candidate.shares < prior - SHARES_TOL) return { shares: prior, source: 'sticky' };
    return candidate;
  }
  return candidate ?? { shares: 0, source: 'flat' };
}

export interface ConsistencyInputs {
  prior: RunnerInventory;
  /** The ledger's expected inventory, null when the ledger has no entries for the runner. */
  ledger: RunnerInventory | null;
  ledgerHasSells: { yes: boolean; no: boolean };
  rest: {
    yesShares?: number;
    noShares?: number;
    avgYesEntry?: number;
    avgNoEntry?: number;
    realizedPnl?: number;
  } | null;
}

/** The inventory the sources agree on, by the ranks chain > sticky > ledger estimate > REST > flat. */
export function reconciledInventory({ prior, ledger, ledgerHasSells, rest }: ConsistencyInputs) {
  const side = (k: 'yes' | 'no') => {
    const sharesKey = k === 'yes' ? 'yesShares' : 'noShares';
    const avgKey = k === 'yes' ? 'avgYesEntry' : 'avgNoEntry';
    const { shares, source } = reconcileShares({
      prior: (prior[sharesKey] as number) || 0,
      ledger: ledger ? (ledger[sharesKey] as number) : null,
      rest: rest && typeof rest[sharesKey] === 'number' ? (rest[sharesKey] as number) : null,
      ledgerHasSells: ledgerHasSells[k],
    });
    const avgs = [ledger?.[avgKey], rest?.[avgKey], prior[avgKey]].map((v) => (typeof v === 'number' && v > 0 ? v : 0));
    const avg = shares < SHARES_TOL ? 0 : (avgs.find((v) => v > 0) ?? 0);
    return { shares, source, avg, pending: shares >= SHARES_TOL && avg === 0 };
  };
  const yes = side('yes');
  const no = side('no');
  const realized = ledger?.realizedPnL ?? prior.realizedPnL ?? rest?.realizedPnl ?? 0;
  return {
    yesShares: yes.shares,
    noShares: no.shares,
    avgYesEntry: yes.avg,
    avgNoEntry: no.avg,
    realizedPnL: realized,
    feesPaid: ledger?.feesPaid ?? prior.feesPaid ?? 0,
    isHedged: yes.shares > SHARES_TOL && no.shares > SHARES_TOL,
    canCashout: yes.shares >= 5 || no.shares >= 5,
    positionSide:
      yes.shares > SHARES_TOL && no.shares > SHARES_TOL
        ? null
        : yes.shares > SHARES_TOL
          ? 'back'
          : no.shares > SHARES_TOL
            ? 'lay'
            : null,
    sharesSource: (SOURCE_RANK[yes.source] ?? 0) >= (SOURCE_RANK[no.source] ?? 0) ? yes.source : no.source,
    avgStatus: yes.pending || no.pending ? 'pending' : 'ok',
    _source: 'reconciled',
  };
}

/** The consistency check of the sources: counts where the stored inventory differs from the reconciled one. */
export function createConsistencyCheck() {
  let enabled = false;
  let sampleRate = 100;
  let calls = 0;
  let runs = 0;
  let divergences = 0;
  return {
    enable(rate = 100) {
      enabled = true;
      sampleRate = Number.isFinite(rate) && rate >= 1 ? Math.floor(rate) : 1;
    },
    disable() {
      enabled = false;
    },
    reset() {
      calls = runs = divergences = 0;
    },
    /** The notes of a divergence, [] when the inventory agrees, null when not sampled. */
    check(inputs: ConsistencyInputs): string[] | null {
      calls++;
      if (!enabled || calls % sampleRate !== 0) return null;
      runs++;
      const r = reconciledInventory(inputs);
      const { prior } = inputs;
      const notes: string[] = [];
      if (Math.abs(r.yesShares - prior.yesShares) > SHARES_TOL || Math.abs(r.noShares - prior.noShares) > SHARES_TOL)
        notes.push('shares');
      if (r.avgStatus === 'pending') notes.push('reconciled-avg-pending');
      else if (
        Math.abs(r.avgYesEntry - prior.avgYesEntry) > SHARES_TOL ||
        Math.abs(r.avgNoEntry - prior.avgNoEntry) > SHARES_TOL
      )
        notes.push('avg');
      if (Math.abs(r.realizedPnL - prior.realizedPnL) > 0.05) notes.push('realized');
      if (notes.some((n) => n !== 'reconciled-avg-pending')) divergences++;
      return notes;
    },
    summary() {
      return {
        enabled,
        sampleRate,
        runs,
        divergences,
        divergenceRate: runs ? Math.round((divergences / runs) * 1e6) / 1e6 : 0,
        recentDivergences: [] as unknown[],
      };
    },
  };
}

export type ConsistencyCheck = ReturnType<typeof createConsistencyCheck>;

/**
 * Installs `__pmTokenKeyed` and `__pmInvShadow` on the page for inspection
 * from the console; nothing in a release build. Returns the uninstaller.
 */
export function installInventoryHooks(
  target: Record<string, unknown>,
  {
    release,
    flags = inventoryFlags,
    tokenKeyed,
    shadow,
    validate,
  }: {
    release: boolean;
    flags?: InventoryFlagStore;
    tokenKeyed: TokenKeyedCheck;
    shadow: { enable(rate?: number): void; disable(): void; reset(): void; summary(): unknown };
    validate?: (args?: unknown) => unknown;
  },
): () => void {
  if (release) return () => undefined;
  target.__pmTokenKeyed = {
    flags: flags.flags,
    setFlag: flags.setFlag,
    reset: flags.reset,
    validate: (args?: unknown) => validate?.(args),
    summary: tokenKeyed.summary,
    resetStats: tokenKeyed.resetStats,
  };
  target.__pmInvShadow = shadow;
  return () => {
    delete target.__pmTokenKeyed;
    delete target.__pmInvShadow;
  };
}
