// The stake of a ladder click and the instructions it becomes. The rail
// holds what the trader typed; the runner's stake plan says whether that is
// the cost or the win, and the cost is what the order spends.

import { snapToOrderGrid } from '../ticks';
import { rawStakeOf, stakePlanAmounts, stakeText, type SelectedStake, type StakeSide } from '../stakes';
import type { StoreRunner } from '../ladder-store';

export interface ClickStake {
  /** The rail value as typed. */
  directStake: number;
  /** The plan's stake text as a number (two decimals). */
  stake: number;
  /** What the order spends. */
  cost: number;
}

const positive = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined;

export function clickStake({
  side,
  price,
  selected,
  plan,
}: {
  side: StakeSide;
  price: number;
  selected: SelectedStake | undefined;
  plan: unknown;
}): ClickStake | undefined {
  const directStake = positive(selected?.value);
  if (directStake === undefined) return undefined;
  const text = stakeText(side, price, directStake, plan);
  const stake = text ? Number(text.stake) : directStake;
  const cost = stakePlanAmounts(side, price, directStake, plan)?.cost ?? stake;
  return { directStake, stake, cost };
}

const tokenOf = (route: unknown): string =>
  route && typeof route === 'object' && typeof (route as { tokenId?: unknown }).tokenId === 'string'
    ? (route as { tokenId: string }).tokenId
    : '';

export const hasBothRoutes = (runner: StoreRunner | undefined): boolean =>
  !!runner && tokenOf(runner.backRoute) !== '' && tokenOf(runner.layRoute) !== '';

export type ClickPlacement =
  | {
      kind: 'suspended';
      request: { side: StakeSide; size: number; price: number; selectionId: string; marketId: string };
    }
  | { kind: 'place'; instructions: Record<string, unknown> };

/** What a click at a price for a side sends; nothing without a stake. */
export function clickPlacement({
  side,
  price,
  stake,
  plan,
  suspended,
  runner,
  selectionId,
  marketId,
  orderTick,
  cashoutMode,
  asTyped,
}: {
  side: StakeSide;
  price: number;
  stake: ClickStake | undefined;
  plan: unknown;
  suspended: boolean;
  runner: StoreRunner | undefined;
  selectionId: string;
  marketId: string;
  orderTick: number;
  cashoutMode?: unknown;
  /** `markAsTyped` of the instructions when several hedges are planted. */
  asTyped?: boolean;
}): ClickPlacement | undefined {
  if (!stake) return undefined;
  if (suspended) return { kind: 'suspended', request: { side, size: stake.stake, price, selectionId, marketId } };
  const typed = asTyped ? { asTyped: true } : {};
  if (hasBothRoutes(runner) && stake.cost > 0) {
    const snapped = snapToOrderGrid(price, orderTick);
    const raw = rawStakeOf(side, snapped, stake.directStake, plan, cashoutMode) ?? stake.directStake;
    return {
      kind: 'place',
      instructions: {
        side,
        price: snapped,
        size: stake.cost,
        displayStakeValue: stake.cost,
        selectionId,
        marketId,
        runnerData: runner,
        ...(raw > 0 ? { rawStakeValue: raw } : {}),
        ...(stake.directStake > 0 ? { displayTypedValue: stake.directStake } : {}),
        ...typed,
      },
    };
  }
  return {
    kind: 'place',
    instructions: { side, size: stake.stake, price, selectionId, marketId, runnerData: runner, ...typed },
  };
}
