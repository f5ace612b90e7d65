// Holdings from fills: the replay of trade-ledger entries of one token
// (average cost, realized P&L, fees) and the runner inventory built from it.

import { clampDisplayPrice, type DisplayPrice, type Shares, type TokenPrice, type Usd } from '../money/units';
import { type BetRecord, toMillis } from './bet-record';
import { clampProbability4, num, tokenPriceOfDisplay } from './conversions';
import { takerFee } from './fees';
import { splitSuperseded } from './bet-list';
import type { LedgerEntry } from './ledger-entry';

export interface RunnerInventory {
  yesShares: Shares;
  noShares: Shares;
  avgYesEntry: TokenPrice;
  avgNoEntry: TokenPrice;
  realizedPnL: Usd;
  feesPaid: Usd;
  positionSide: 'back' | 'lay' | null;
  isHedged: boolean;
  canCashout: boolean;
  _source: string;
  [flag: string]: unknown;
}

const round = (v: number, d: number) => {
  const f = 10 ** d;
  const r = Math.round(v * f) / f;
  return r === 0 ? 0 : r;
};

// The replays below add and scale plain numbers; their results are given
// their units here, where the arithmetic that made them is known.
const asShares = (v: number) => v as Shares;
const asTokenPrice = (v: number) => v as TokenPrice;
const asUsd = (v: number) => v as Usd;

const isValidFill = (e: LedgerEntry) =>
  e.lifecycleStatus !== 'failed' && e.size > 0 && e.rawPrice > 0 && e.rawPrice <= 1;

/**
 * Fills in replay order: one per trade id (the last wins) and no provisional
 * fill that a confirmed report replaced, sorted by time. Ties keep the
 * original order, where a confirmed fill takes the earlier place (and the
 * source) of the provisional twin it replaced. A SELL larger than what was
 * bought so far pulls forward a same-time BUY of another source (or a REST BUY
 * read at least a second apart), so a reordered report does not fake a short
 * sale.
 */
export function orderFills(entries: readonly LedgerEntry[]): LedgerEntry[] {
  const lastIndex = new Map<string, number>();
  entries.forEach((e, i) => lastIndex.set(e.tradeId, i));
  const position = new Map<LedgerEntry, number>();
  entries.forEach((e, i) => {
    if (lastIndex.get(e.tradeId) === i) position.set(e, i);
  });
  const { kept, dropped } = splitSuperseded([...position.keys()]);
  const twinOf = new Map<string, LedgerEntry>();
  for (const d of dropped) if (d._shadowTradeId && !twinOf.has(d._shadowTradeId)) twinOf.set(d._shadowTradeId, d);

  const n = entries.length + 1;
  const sourceOf = new Map<LedgerEntry, unknown>();
  const ranked = kept.map((entry) => {
    const own = position.get(entry) as number;
    const twin = entry._shadowTradeId ? twinOf.get(entry._shadowTradeId) : undefined;
    const base = twin ? Math.min(own, position.get(twin) as number) : own;
    sourceOf.set(entry, twin ? twin._source : entry._source);
    return { entry, key: base + own / n };
  });
  ranked.sort((a, b) => a.entry.ts - b.entry.ts || a.key - b.key);
  const list = ranked.map((r) => r.entry);

  let bought = 0;
  for (let i = 0; i < list.length; i++) {
    const e = list[i] as LedgerEntry;
    if (!isValidFill(e)) continue;
    if (e.side === 'SELL' && e.size > bought + 1e-9) {
      const j = list.findIndex(
        (c, k) =>
          k > i &&
          c.ts === e.ts &&
          c.side === 'BUY' &&
          isValidFill(c) &&
          (sourceOf.get(c) !== sourceOf.get(e) ||
            (c._source === 'rest-clob-trades' && Math.abs((c._receivedAt ?? 0) - (e._receivedAt ?? 0)) >= 1000)),
      );
      if (j > i) {
        list.splice(i, 0, ...list.splice(j, 1));
        i--;
        continue;
      }
    }
    bought = e.side === 'BUY' ? bought + e.size : Math.max(0, bought - e.size);
  }
  return list;
}

export interface ReplayRates {
  feeRate?: number;
  takerCostRate?: number;
}

export function replayLedgerFills(entries: readonly LedgerEntry[], rates: ReplayRates = {}) {
  let shares = 0;
  let avg = 0;
  let realized = 0;
  let fees = 0;
  for (const e of orderFills(entries)) {
    if (!isValidFill(e)) continue;
    const usdc = e.usdcValue ?? 0;
    const fillValue = e.fillValue ?? 0;
    const cost = usdc > 0 ? usdc / e.size : fillValue > 0 ? fillValue / e.size : e.rawPrice;
    let fee = 0;
    if (!(typeof e._source === 'string' && e._source.startsWith('inferred')) && !(usdc > 0)) {
      if ((e.feesPaidServer ?? 0) > 0) fee = e.feesPaidServer as number;
      else {
        const perShare = fillValue > 0 ? fillValue / e.size : NaN;
        const price = perShare > 0 && perShare < 1 ? perShare : e.rawPrice;
        const rate = rates.takerCostRate ?? ((e.feeRate ?? 0) > 0 ? e.feeRate : rates.feeRate);
        fee = takerFee(asShares(e.size), asTokenPrice(price), rate, e.traderSide);
      }
    }
    fees += fee;
    if (e.side === 'BUY') {
      const next = shares + e.size;
      avg = (shares * avg + e.size * cost + fee) / next;
      shares = next;
    } else {
      const closed = Math.min(e.size, shares);
      if (closed > 0 && avg > 0) realized += closed * (cost - avg);
      const basis = e._unledgeredBasis;
      if (typeof basis === 'number' && basis > 0 && basis < 1) realized += (e.size - closed) * (cost - basis);
      realized -= fee;
      shares = Math.max(0, shares - e.size);
      if (shares <= 0.001) {
        shares = 0;
        avg = 0;
      }
    }
  }
  return {
    shares: asShares(round(shares, 6)),
    avgCost: asTokenPrice(round(avg, 6)),
    realized: asUsd(round(realized, 6)),
    fees: asUsd(round(fees, 6)),
  };
}

export interface RouteRef {
  tokenId?: string;
  routeType?: string;
}

export interface RunnerRoutes {
  backRoute?: RouteRef | null;
  layRoute?: RouteRef | null;
}

const sideOfShares = (yes: number, no: number, over = 0): 'back' | 'lay' | null =>
  yes > over && no > over ? null : yes > over ? 'back' : no > over ? 'lay' : null;

export function inventoryFromLedger(
  runner: RunnerRoutes,
  entries: readonly LedgerEntry[],
  rates: ReplayRates = {},
): RunnerInventory {
  const of = (token?: string) => replayLedgerFills(token ? entries.filter((e) => e.tokenId === token) : [], rates);
  const yes = of(runner.backRoute?.tokenId);
  const no = of(runner.layRoute?.tokenId);
  return {
    yesShares: yes.shares,
    noShares: no.shares,
    avgYesEntry: yes.avgCost,
    avgNoEntry: no.avgCost,
    realizedPnL: asUsd(round(yes.realized + no.realized, 4)),
    feesPaid: asUsd(round(yes.fees + no.fees, 6)),
    positionSide: sideOfShares(yes.shares, no.shares),
    isHedged: yes.shares > 0 && no.shares > 0,
    canCashout: yes.shares > 0 || no.shares > 0,
    _source: 'ledger',
  };
}

export type TokenReplay = ReturnType<typeof replayLedgerFills>;

/** The replay of every token in the entries; tokens with nothing held, realized or paid are left out. */
export function inventoryByToken(entries: readonly LedgerEntry[], rates: ReplayRates = {}): Map<string, TokenReplay> {
  const byToken = new Map<string, LedgerEntry[]>();
  for (const e of entries) {
    if (!e.tokenId) continue;
    const list = byToken.get(e.tokenId) ?? [];
    list.push(e);
    byToken.set(e.tokenId, list);
  }
  const out = new Map<string, TokenReplay>();
  for (const [token, list] of byToken) {
    const r = replayLedgerFills(list, rates);
    if (r.shares !== 0 || r.realized !== 0 || r.fees !== 0) out.set(token, r);
  }
  return out;
}

const validFillCache = new WeakMap<readonly LedgerEntry[], Map<string, LedgerEntry[]>>();

/** A token's valid BUY and SELL fills in replay order, cached per entry list and token. */
export function validFillsOf(entries: readonly LedgerEntry[], token: string): LedgerEntry[] {
  let perToken = validFillCache.get(entries);
  if (!perToken) {
    perToken = new Map();
    validFillCache.set(entries, perToken);
  }
  let fills = perToken.get(token);
  if (!fills) {
    fills = orderFills(entries.filter((e) => e.tokenId === token)).filter(
      (e) => isValidFill(e) && (e.side === 'BUY' || e.side === 'SELL'),
    );
    perToken.set(token, fills);
  }
  return fills;
}

/** The most the ledger ever held of a token at once. */
export function peakHolding(entries: readonly LedgerEntry[], token: string): Shares {
  let running = 0;
  let peak = 0;
  for (const e of validFillsOf(entries, token)) {
    running += e.side === 'BUY' ? e.size : -e.size;
    if (running <= 0.001) running = 0;
    peak = Math.max(peak, running);
  }
  return asShares(round(peak, 6));
}

export function isFlatByLedger(entries: readonly LedgerEntry[], token: string): boolean {
  const fills = validFillsOf(entries, token);
  if (fills.length === 0) return false;
  const net = fills.reduce((sum, e) => sum + (e.side === 'BUY' ? e.size : -e.size), 0);
  return net <= 0.01;
}

export function newestSellTs(entries: readonly LedgerEntry[], token: string): number {
  let newest = 0;
  for (const e of entries) {
    if (e.tokenId === token && e.side === 'SELL' && e.lifecycleStatus !== 'failed' && e.ts > newest) newest = e.ts;
  }
  return newest;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

function fillTime(bet: BetRecord): number {
  const ts = num(bet.timestamp ?? bet._tradeTimestamp);
  if (ts > 0) return toMillis(ts);
  const parsed = Date.parse(text(bet.placedDate ?? bet._placedDate));
  return Number.isNaN(parsed) ? 0 : parsed;
}

/**
 * Holdings from the runner's matched bets, for when neither the ledger nor
 * REST positions decide. Fees come from the market's fee rate.
 */
export function matchedBetsInventory(
  runner: RunnerRoutes,
  matched: readonly BetRecord[],
  feeRate: number,
): RunnerInventory {
  const backToken = runner.backRoute?.tokenId;
  const layToken = runner.layRoute?.tokenId;
  const bets = matched
    .filter((b) => b._lifecycleStatus !== 'failed')
    .map((bet) => ({ bet, at: fillTime(bet), id: text(bet.orderId) || text(bet.betId) }))
    .sort((a, b) => a.at - b.at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const held = { yes: 0, no: 0 };
  const cost = { yes: 0, no: 0 };
  let realized = 0;
  let fees = 0;
  for (const { bet } of bets) {
    const shares = num(bet.rawSizeMatched ?? bet.rawSize ?? bet.sizeMatched ?? bet.size);
    if (!(shares > 0)) continue;
    const side = text(bet.rawSide).toUpperCase() || 'BUY';
    const displayLay = text(bet._displaySide ?? bet.side).toLowerCase() === 'lay';
    const token = text(bet.tokenId) || text(bet._rawTokenId) || (displayLay ? layToken : backToken);
    const key = token && token === backToken ? 'yes' : token && token === layToken ? 'no' : null;
    if (!key) continue;
    const route = key === 'yes' ? runner.backRoute : runner.layRoute;
    const rawPrice = num(bet.rawPrice);
    const price =
      rawPrice > 0
        ? clampProbability4(rawPrice)
        : tokenPriceOfDisplay(
            clampDisplayPrice(num(bet._displayPrice ?? bet.price ?? bet.avgPriceMatched)),
            route?.routeType === 'no_token' ? 'no_token' : 'yes_token',
          );
    const fee = takerFee(asShares(shares), price, feeRate, bet.traderSide ?? bet._traderSide);
    fees += fee;
    if (side === 'SELL') {
      const before = held[key];
      const closed = Math.min(shares, before);
      if (closed > 0 && before > 0) realized += round((price - cost[key] / before) * closed, 4);
      realized -= fee;
      const after = round(Math.max(0, before - shares), 4);
      cost[key] = after > 0 && before > 0 ? (cost[key] * after) / before : 0;
      held[key] = after;
    } else {
      held[key] += shares;
      cost[key] += shares * price + fee;
    }
  }
  const avg = (k: 'yes' | 'no') => asTokenPrice(held[k] > 0 ? round(cost[k] / held[k], 4) : 0);
  return {
    yesShares: asShares(held.yes),
    noShares: asShares(held.no),
    avgYesEntry: avg('yes'),
    avgNoEntry: avg('no'),
    realizedPnL: asUsd(round(realized, 4)),
    feesPaid: asUsd(round(fees, 6)),
    positionSide: sideOfShares(held.yes, held.no),
    isHedged: held.yes > 0 && held.no > 0,
    canCashout: held.yes > 0 || held.no > 0,
    _source: 'matched_bets_replay',
  };
}

export interface TokenPosition {
  shares?: number;
  size?: number;
  avgPrice?: number;
  avgCost?: number;
  curPrice?: number;
  realizedPnl?: number;
  realized?: number;
  fees?: number;
  feesPaid?: number;
  cashPnl?: number;
}

export interface ProjectedSide {
  tokenId: string;
  shares: Shares;
  avgPrice: TokenPrice;
  curPrice: TokenPrice | null;
  displayAvgPrice: DisplayPrice;
  displayCurPrice: DisplayPrice | null;
  stake: Usd;
  /** What the shares pay if their outcome wins: a dollar each. */
  payout: Usd;
  liability: Usd;
  unrealized: Usd | null;
  realized: Usd;
  fees: Usd;
  cashPnl: Usd;
  cashOutable: boolean;
}

export interface ProjectedInventory extends RunnerInventory {
  yes: ProjectedSide | null;
  no: ProjectedSide | null;
  unrealizedPnL: Usd | null;
}

export const MIN_CASHOUT_SHARES = 5 as Shares;
const HEDGE_SHARES = 0.5;

const finiteOr = (v: unknown, fallback: number | null) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
};

/** A runner's inventory from per-token positions (REST positions or a per-token ledger replay). */
export function tokenProjectedInventory(
  runner: RunnerRoutes,
  positions: ReadonlyMap<string, TokenPosition> | Readonly<Record<string, TokenPosition>>,
  {
    minCashoutShares = MIN_CASHOUT_SHARES,
    source = 'token-projected',
  }: { minCashoutShares?: Shares; source?: string } = {},
): ProjectedInventory {
  const lookup = (token: string): TokenPosition | undefined =>
    positions instanceof Map
      ? positions.get(token)
      : Object.hasOwn(positions, token)
        ? (positions as Record<string, TokenPosition>)[token]
        : undefined;
  const project = (route: RouteRef | null | undefined, lay: boolean): ProjectedSide | null => {
    const token = route?.tokenId;
    const pos = token ? lookup(token) : undefined;
    if (!token || !pos) return null;
    const shares = round(finiteOr(pos.shares ?? pos.size, 0) as number, 8);
    if (shares < 0.000001) return null;
    const avgPrice = round(finiteOr(pos.avgPrice ?? pos.avgCost, 0) as number, 6);
    const cur = finiteOr(pos.curPrice, null);
    const curPrice = cur === null ? null : round(cur, 6);
    const shown = (p: number) => (lay ? round(1 - p, 6) : p) as DisplayPrice;
    const stake = round(shares * avgPrice, 6);
    return {
      tokenId: token,
      shares: asShares(shares),
      avgPrice: asTokenPrice(avgPrice),
      curPrice: curPrice === null ? null : asTokenPrice(curPrice),
      displayAvgPrice: shown(avgPrice),
      displayCurPrice: curPrice === null ? null : shown(curPrice),
      stake: asUsd(stake),
      payout: asUsd(shares),
      liability: asUsd(round(Math.max(0, shares - stake), 6)),
      unrealized: curPrice === null ? null : asUsd(round((curPrice - avgPrice) * shares, 6)),
      realized: asUsd(finiteOr(pos.realizedPnl ?? pos.realized, 0) as number),
      fees: asUsd(finiteOr(pos.fees ?? pos.feesPaid, 0) as number),
      cashPnl: asUsd(finiteOr(pos.cashPnl, 0) as number),
      cashOutable: shares >= minCashoutShares,
    };
  };
  const empty: ProjectedInventory = {
    yesShares: asShares(0),
    noShares: asShares(0),
    avgYesEntry: asTokenPrice(0),
    avgNoEntry: asTokenPrice(0),
    realizedPnL: asUsd(0),
    feesPaid: asUsd(0),
    positionSide: null,
    isHedged: false,
    canCashout: false,
    _source: source,
    yes: null,
    no: null,
    unrealizedPnL: null,
  };
  if (!runner.backRoute?.tokenId || !runner.layRoute?.tokenId) return empty;
  const yes = project(runner.backRoute, false);
  const no = project(runner.layRoute, true);
  const yesShares = yes?.shares ?? asShares(0);
  const noShares = no?.shares ?? asShares(0);
  const held = [yes, no].filter((s): s is ProjectedSide => s !== null);
  const unrealizedPnL =
    held.length === 0 || held.some((s) => s.unrealized === null)
      ? null
      : asUsd(
          round(
            held.reduce((sum, s) => sum + (s.unrealized as number), 0),
            6,
          ),
        );
  return {
    ...empty,
    yesShares,
    noShares,
    avgYesEntry: yes?.avgPrice ?? asTokenPrice(0),
    avgNoEntry: no?.avgPrice ?? asTokenPrice(0),
    realizedPnL: asUsd(
      round(
        held.reduce((sum, s) => sum + s.realized, 0),
        6,
      ),
    ),
    feesPaid: asUsd(
      round(
        held.reduce((sum, s) => sum + s.fees, 0),
        6,
      ),
    ),
    positionSide: sideOfShares(yesShares, noShares, HEDGE_SHARES),
    isHedged: yesShares > HEDGE_SHARES && noShares > HEDGE_SHARES,
    canCashout: Boolean(yes?.cashOutable || no?.cashOutable),
    yes,
    no,
    unrealizedPnL,
  };
}

/**
 * The same holding seen from the other runner of a two-runner binary, whose
 * yes token is this runner's no token.
 */
export function mirrorInventory(
  inventory: RunnerInventory,
  { fallbackSource = 'rest_positions', suffix = 'mirror-derived' }: { fallbackSource?: string; suffix?: string } = {},
): RunnerInventory {
  const yesShares = inventory.noShares;
  const noShares = inventory.yesShares;
  const mirrored: RunnerInventory = {
    yesShares,
    noShares,
    avgYesEntry: inventory.avgNoEntry,
    avgNoEntry: inventory.avgYesEntry,
    realizedPnL: inventory.realizedPnL,
    feesPaid: inventory.feesPaid,
    positionSide: inventory.positionSide === 'back' ? 'lay' : inventory.positionSide === 'lay' ? 'back' : null,
    isHedged: inventory.isHedged,
    canCashout: inventory.canCashout,
    _source: `${inventory._source || fallbackSource}:${suffix}`,
  };
  if (inventory._restRecentSellTsNo !== undefined) mirrored._restRecentSellTsYes = inventory._restRecentSellTsNo;
  if (inventory._restRecentSellTsYes !== undefined) mirrored._restRecentSellTsNo = inventory._restRecentSellTsYes;
  if (!mirrored.isHedged && yesShares <= 0.1 && noShares > 0.1) mirrored._mirrorNoShares = true;
  return mirrored;
}
