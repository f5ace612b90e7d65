// What the insight window says about a trader: account age, P&L tier, the
// automatic smart-money and bot tags, the user's labels, the holders'
// summary and a wallet's net position over both tokens of a market.

export const DAY_MS = 86_400_000;

export interface Profile {
  pnl: number | null;
  trades: number | null;
  createdAt: number | null;
}

export type AgeGroup = 'recent' | 'older';

export interface AgeBadge {
  text: string;
  group: AgeGroup;
  /** Whole days, months or years, for the title. */
  amount: number;
  unit: 'day' | 'month' | 'year';
}

export const AGE_COLOUR = '#94a3b8';

export function ageDays(createdAt: number | null | undefined, now: number): number | null {
  if (typeof createdAt !== 'number' || !Number.isFinite(createdAt)) return null;
  return Math.max(0, (now - createdAt) / DAY_MS);
}

export function ageBadge(days: number | null): AgeBadge | null {
  if (days === null) return null;
  if (days < 32) return { text: `${Math.round(days)}d`, group: 'recent', amount: Math.floor(days), unit: 'day' };
  if (days < 365)
    return { text: `${Math.round(days / 30)}m`, group: 'older', amount: Math.floor(days / 30), unit: 'month' };
  return { text: '1y+', group: 'older', amount: Math.floor(days / 365), unit: 'year' };
}

/** "Account created 3 months ago". */
export function ageTitle(badge: AgeBadge): string {
  const unit = badge.amount === 1 ? badge.unit : `${badge.unit}s`;
  return `Account created ${badge.amount} ${unit} ago`;
}

export const TIER_COLOURS = ['#b91c1c', '#f87171', '#eab308', '#22c55e', '#15803d', '#a855f7'] as const;

/** The P&L tier 0–5, or null for an unknown P&L. */
export function pnlTier(pnl: number | null | undefined): number | null {
  if (typeof pnl !== 'number' || !Number.isFinite(pnl)) return null;
  if (pnl <= -50_000) return 0;
  if (pnl < -1_000) return 1;
  if (pnl < 1_000) return 2;
  if (pnl < 10_000) return 3;
  if (pnl < 100_000) return 4;
  return 5;
}

export interface TagThresholds {
  smartPnl: number;
  smartTrades: number;
  botTrades: number;
}

export const THRESHOLDS_KEY = 'sonarTagThresholds';
export const DEFAULT_THRESHOLDS: Readonly<TagThresholds> = Object.freeze({
  smartPnl: 100_000,
  smartTrades: 100,
  botTrades: 10_000,
});
const THRESHOLD_RANGES: Record<keyof TagThresholds, [number, number]> = {
  smartPnl: [0, 1e9],
  smartTrades: [0, 1e8],
  botTrades: [1, 1e8],
};

/** Each field rounded and clamped; a missing or invalid one takes its default. */
export function normaliseThresholds(raw: unknown): TagThresholds {
  const bag = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const out = { ...DEFAULT_THRESHOLDS };
  for (const key of Object.keys(THRESHOLD_RANGES) as (keyof TagThresholds)[]) {
    const v = typeof bag[key] === 'string' && bag[key] !== '' ? Number(bag[key]) : bag[key];
    const [lo, hi] = THRESHOLD_RANGES[key];
    if (typeof v === 'number' && Number.isFinite(v)) out[key] = Math.min(hi, Math.max(lo, Math.round(v)));
  }
  return out;
}

export type LabelId = 'blue' | 'amber' | 'pink';

export const LABELS: Readonly<Record<LabelId, { name: string; colour: string; smart: boolean; bot: boolean }>> =
  Object.freeze({
    blue: { name: 'Experienced', colour: '#22c55e', smart: true, bot: false },
    amber: { name: 'Bot', colour: '#9ca3af', smart: false, bot: true },
    pink: { name: 'Recreational', colour: '#b5651d', smart: false, bot: false },
  });

export const isLabelId = (v: unknown): v is LabelId => v === 'blue' || v === 'amber' || v === 'pink';

export interface Tags {
  smart: boolean;
  bot: boolean;
  /** From a label: the chips are then not drawn. */
  fromLabel: boolean;
}

export function tagsOf(profile: Profile | null | undefined, label: LabelId | null, t: TagThresholds): Tags {
  if (label) return { smart: LABELS[label].smart, bot: LABELS[label].bot, fromLabel: true };
  const pnl = profile?.pnl;
  const trades = profile?.trades;
  const hasPnl = typeof pnl === 'number' && Number.isFinite(pnl);
  const hasTrades = typeof trades === 'number' && Number.isFinite(trades);
  return {
    // A P&L minimum of 0 asks for none: every known profile passes, losers included.
    smart: hasPnl && hasTrades && (t.smartPnl === 0 || pnl >= t.smartPnl) && trades >= t.smartTrades,
    bot: hasTrades && trades >= t.botTrades,
    fromLabel: false,
  };
}

/**
 * A typed threshold: its digits and dot kept, rounded; null (the field returns
 * to the stored value) when nothing is left or it is below the field's minimum.
 */
export function thresholdInput(field: keyof TagThresholds, typed: string): number | null {
  const kept = typed.replace(/[^0-9.]/g, '');
  const v = kept === '' ? NaN : Math.round(Number(kept));
  return Number.isFinite(v) && v >= THRESHOLD_RANGES[field][0] ? v : null;
}

export interface HolderFilters {
  smart: boolean;
  hideBots: boolean;
  /** Tier indexes (0 to 5) and age groups whose rows are hidden. */
  hiddenTiers: readonly number[];
  hiddenAges: readonly AgeGroup[];
}

export const NO_HOLDER_FILTERS: HolderFilters = Object.freeze({
  smart: false,
  hideBots: false,
  hiddenTiers: [],
  hiddenAges: [],
});

/** Whether a filter needs every row's profile, not only those on screen. */
export const holderFiltersOn = (f: HolderFilters): boolean =>
  f.smart || f.hideBots || f.hiddenTiers.length > 0 || f.hiddenAges.length > 0;

/** Whether a row passes the smart-money, bots and P&L / age filters. */
export function passesHolderFilters(
  profile: Profile | null | undefined,
  label: LabelId | null,
  f: HolderFilters,
  t: TagThresholds,
  now: number,
): boolean {
  const tags = tagsOf(profile, label, t);
  if ((f.smart && !tags.smart) || (f.hideBots && tags.bot)) return false;
  const tier = pnlTier(profile?.pnl);
  if (tier !== null && f.hiddenTiers.includes(tier)) return false;
  const group = ageBadge(ageDays(profile?.createdAt, now))?.group;
  return !(group !== undefined && f.hiddenAges.includes(group));
}

export interface SummaryRow {
  shares: number;
  profile: Profile | null | undefined;
}

export interface HoldersSummary {
  known: number;
  total: number;
  totalPnl: number;
  weightedPnl: number;
  medianPnl: number | null;
  meanPnl: number | null;
  over10k: number;
  tiers: number[];
  recent: number;
  older: number;
}

export function holdersSummary(rows: readonly SummaryRow[], now: number): HoldersSummary {
  const pnls: number[] = [];
  let weighted = 0;
  let shares = 0;
  const tiers = [0, 0, 0, 0, 0, 0];
  let recent = 0;
  let older = 0;
  for (const row of rows) {
    const tier = pnlTier(row.profile?.pnl);
    if (tier === null) continue;
    const group = ageBadge(ageDays(row.profile?.createdAt, now))?.group;
    if (group === 'recent') recent += 1;
    else if (group === 'older') older += 1;
    const pnl = row.profile?.pnl as number;
    tiers[tier] = (tiers[tier] ?? 0) + 1;
    pnls.push(pnl);
    if (Number.isFinite(row.shares)) {
      weighted += pnl * row.shares;
      shares += row.shares;
    }
  }
  const sorted = [...pnls].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  const median =
    sorted.length === 0
      ? null
      : sorted.length % 2 === 1
        ? (sorted[mid] as number)
        : ((sorted[mid - 1] as number) + (sorted[mid] as number)) / 2;
  const total = pnls.reduce((a, b) => a + b, 0);
  return {
    known: pnls.length,
    total: rows.length,
    totalPnl: total,
    weightedPnl: shares > 0 ? weighted / shares : 0,
    medianPnl: median,
    meanPnl: pnls.length > 0 ? total / pnls.length : null,
    over10k: pnls.filter((p) => p >= 10_000).length,
    tiers,
    recent,
    older,
  };
}

/** One position row of a wallet, as the data API's positions read gives it. */
export interface HeldPosition {
  side: 'back' | 'lay';
  asset: string;
  outcome: string;
  shares: number;
  avgPrice: number | null;
  curPrice: number | null;
  currentValue: number | null;
  cost: number | null;
  cashPnl: number | null;
  realizedPnl: number | null;
  redeemable: boolean;
}

export interface NetPosition {
  /** False when either side holds under 0.5 shares: only `realized` is meaningful then. */
  both: boolean;
  realized: number | null;
  pairs: number;
  netSide: 'back' | 'lay' | null;
  netShares: number;
  worth: number | null;
  paid: number | null;
  pnl: number | null;
  pnlPct: number | null;
  resolved: boolean;
  ifBackWins: number | null;
  ifLayWins: number | null;
  worstCase: number | null;
  backOutcome: string;
  layOutcome: string;
}

interface SideSum {
  shares: number;
  value: number | null;
  cost: number | null;
  price: number | null;
  outcome: string;
}

function sideSum(list: readonly HeldPosition[]): SideSum {
  let shares = 0;
  let value: number | null = 0;
  let cost: number | null = 0;
  let price: number | null = null;
  let outcome = '';
  for (const p of list) {
    shares += p.shares;
    value = value === null || p.currentValue === null ? null : value + p.currentValue;
    cost = cost === null || p.cost === null ? null : cost + p.cost;
    if (price === null && p.curPrice !== null) price = p.curPrice;
    if (outcome === '' && p.outcome !== '') outcome = p.outcome;
  }
  if (price === null && value !== null && shares > 0) price = value / shares;
  return { shares, value, cost, price, outcome };
}

export function netPosition(open: readonly HeldPosition[], closed: readonly HeldPosition[] = []): NetPosition {
  const back = sideSum(open.filter((p) => p.side === 'back'));
  const lay = sideSum(open.filter((p) => p.side === 'lay'));
  const openAssets = new Set(open.map((p) => p.asset));
  const realizedParts = [...open, ...closed.filter((p) => !openAssets.has(p.asset))]
    .map((p) => p.realizedPnl)
    .filter((v): v is number => v !== null && Number.isFinite(v));
  const realizedSum = realizedParts.reduce((a, b) => a + b, 0);
  const realized = realizedParts.length === 0 || Math.abs(realizedSum) < 1 ? null : realizedSum;
  const base: NetPosition = {
    both: false,
    realized,
    pairs: 0,
    netSide: null,
    netShares: 0,
    worth: null,
    paid: null,
    pnl: null,
    pnlPct: null,
    resolved: open.some((p) => p.redeemable),
    ifBackWins: null,
    ifLayWins: null,
    worstCase: null,
    backOutcome: back.outcome,
    layOutcome: lay.outcome,
  };
  if (back.shares < 0.5 || lay.shares < 0.5) return base;
  const pairs = Math.min(back.shares, lay.shares);
  const diff = Math.abs(back.shares - lay.shares);
  const flat = diff < 0.5;
  const netSide = flat ? null : back.shares > lay.shares ? 'back' : 'lay';
  const netShares = flat ? 0 : diff;
  const netPrice = netSide === 'back' ? back.price : netSide === 'lay' ? lay.price : null;
  const worth = flat ? pairs : netPrice === null ? null : pairs + netShares * netPrice;
  const paid = back.cost === null || lay.cost === null ? null : back.cost + lay.cost;
  const pnl = worth === null || paid === null ? null : worth - paid;
  const settled = paid !== null && !base.resolved;
  return {
    ...base,
    both: true,
    pairs,
    netSide,
    netShares,
    worth,
    paid,
    pnl,
    pnlPct: pnl === null || paid === null || paid === 0 ? null : (pnl / paid) * 100,
    ifBackWins: settled ? back.shares - (paid as number) : null,
    ifLayWins: settled ? lay.shares - (paid as number) : null,
    worstCase: settled ? pairs - (paid as number) : null,
  };
}
