// Taker tiers of the rebate programme: the fixed table, the choice of a
// wallet's record from the tier service's answer, and the view of its tier
// with the progress towards the next one.

import { bagOf, numberOf, type Bag } from './read';

export interface TierRow {
  tier: number;
  name: string;
  threshold: number;
  rebate: number;
  bonus: number;
}

const row = (tier: number, name: string, threshold: number, rebate: number, bonus: number): TierRow =>
  Object.freeze({ tier, name, threshold, rebate, bonus });

export const TIERS: readonly TierRow[] = Object.freeze([
  row(0, 'None', 0, 0, 0),
  row(1, 'Bronze', 2_000, 3, 10),
  row(2, 'Silver', 20_000, 8, 50),
  row(3, 'Gold', 200_000, 18, 250),
  row(4, 'Platinum', 1_000_000, 32, 1_500),
  row(5, 'Diamond', 4_000_000, 44, 7_500),
  row(6, 'Obsidian', 10_000_000, 50, 25_000),
]);

const TOP = TIERS.length - 1;

export interface TierView {
  tier: number;
  name: string;
  rebate: number;
  bonus: number;
  wv30d: number;
  progress: number;
  next: null | {
    tier: number;
    name: string;
    rebate: number;
    bonus: number;
    threshold: number;
    remaining: number;
    reached: boolean;
  };
}

const tierNumberOf = (record: Bag): number | undefined => numberOf(record.tier) ?? numberOf(record.tierLevel);

/** The record of one wallet, or null when the answer does not single one out. */
export function pickTierRecord(answer: unknown, address?: string | null): Bag | null {
  const listed = Array.isArray(answer) ? answer : bagOf(answer)?.tiers;
  const raw: unknown[] = Array.isArray(listed) ? listed : bagOf(answer) ? [answer] : [];
  const candidates = raw.flatMap((item) => {
    const bag = bagOf(item);
    return bag && tierNumberOf(bag) !== undefined ? [bag] : [];
  });
  const only = candidates.length === 1 ? candidates[0] : undefined;
  if (!address) return only ?? null;
  const wanted = address.toLowerCase();
  const match = candidates.find((c) => typeof c.address === 'string' && c.address.toLowerCase() === wanted);
  if (match) return match;
  return only && (only.address === undefined || only.address === null || only.address === '') ? only : null;
}

// The service sometimes names a tier only by its number ("Tier 3").
const NUMBERED_NAME = /^tier\s*\d+$/i;

export function tierView(record: unknown): TierView | null {
  const bag = bagOf(record);
  const number = bag ? tierNumberOf(bag) : undefined;
  if (!bag || number === undefined) return null;
  const tier = Math.min(TOP, Math.max(0, Math.round(number)));
  const current = TIERS[tier] as TierRow;
  const wv30d = numberOf(bag.wv_30d) ?? numberOf(bag.wv30d) ?? 0;
  const given = bag.tier_name ?? bag.tierName;
  const trimmed = typeof given === 'string' ? given.trim() : '';
  const name = trimmed === '' || NUMBERED_NAME.test(trimmed) ? current.name : trimmed;
  const base = { tier, name, rebate: current.rebate, bonus: current.bonus, wv30d };
  const following = TIERS[tier + 1];
  if (!following) return { ...base, progress: 1, next: null };
  const span = following.threshold - current.threshold;
  const progress = span === 0 ? 0 : Math.min(1, Math.max(0, (wv30d - current.threshold) / span));
  const remaining = Math.max(0, following.threshold - wv30d);
  return {
    ...base,
    progress,
    next: {
      tier: following.tier,
      name: following.name,
      rebate: following.rebate,
      bonus: following.bonus,
      threshold: following.threshold,
      remaining,
      reached: remaining === 0,
    },
  };
}

/** The colour of each tier, 0 to 6. */
export const TIER_COLOURS: readonly string[] = Object.freeze([
  '#d6d3d1',
  '#c4844a',
  '#a9b4bf',
  '#e3b341',
  '#6fc3ae',
  '#5bb8ee',
  '#9d7ff0',
]);

/** A tier's colour; any other tier takes tier 0's. */
export const tierColour = (tier: unknown): string =>
  (typeof tier === 'number' && Number.isInteger(tier) ? TIER_COLOURS[tier] : undefined) ?? (TIER_COLOURS[0] as string);

/** The tier colour with an alpha of strength `a` (clamped to 0..1) as two lower-case hex digits. */
export function tierTint(tier: unknown, a: number): string {
  const strength = Number.isFinite(a) ? Math.min(1, Math.max(0, a)) : 0;
  return (
    tierColour(tier) +
    Math.round(strength * 255)
      .toString(16)
      .padStart(2, '0')
  );
}
