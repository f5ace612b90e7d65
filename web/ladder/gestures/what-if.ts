// The hovered depth cell of a ladder and the market P&L it would lead to.
// One hover store per ladder; one what-if store per window, shared by its
// ladders and the P&L strips that show the arrows.

import { buyOrderFromDisplay } from '../../bets/close-legs';
import { crossesBook } from '../../bets/conversions';
import { takerFee } from '../../bets/fees';
import type { Shares, TokenPrice } from '../../money/units';
import type { StoreRunner } from '../ladder-store';
import { rawStakeOf, type SelectedStake, type StakeSide } from '../stakes';
import { clickStake } from './click-stake';

export interface Hover {
  odd: number;
  side: StakeSide;
}

export interface HoverStore {
  get(): Hover | null;
  /** Stores the hover; the same one again notifies nobody. */
  setHover(hover: Hover | null): void;
  subscribe(listener: () => void): () => void;
}

export function createHoverStore(): HoverStore {
  let current: Hover | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    setHover(hover) {
      if (current === hover || (current && hover && current.odd === hover.odd && current.side === hover.side)) return;
      current = hover ? { ...hover } : null;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export interface WhatIf {
  /** The selection id whose hover produced the values. */
  hoverSource: string | null;
  pnls: Readonly<Record<string, number>>;
}

export type WhatIfUpdate = WhatIf | ((current: WhatIf) => WhatIf);

export interface WhatIfStore {
  get(): WhatIf;
  setWhatIfPnL(update: WhatIfUpdate): void;
  subscribe(listener: () => void): () => void;
}

export const EMPTY_WHAT_IF: WhatIf = Object.freeze({ hoverSource: null, pnls: Object.freeze({}) });

function sameWhatIf(a: WhatIf, b: WhatIf): boolean {
  if (a === b) return true;
  if (a.hoverSource !== b.hoverSource) return false;
  const keys = Object.keys(a.pnls);
  return keys.length === Object.keys(b.pnls).length && keys.every((k) => Object.is(a.pnls[k], b.pnls[k]));
}

export function createWhatIfStore(log: (text: string, error: unknown) => void = console.error): WhatIfStore {
  let current: WhatIf = EMPTY_WHAT_IF;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    setWhatIfPnL(update) {
      const next = typeof update === 'function' ? update(current) : update;
      if (!next || sameWhatIf(current, next)) return;
      current = next;
      for (const listener of [...listeners]) {
        try {
          listener();
        } catch (error) {
          log('whatIfPnLStore subscriber error:', error);
        }
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** Stands in where a ladder is given no store. */
export const noWhatIfStore: WhatIfStore = Object.freeze({
  get: () => EMPTY_WHAT_IF,
  setWhatIfPnL: () => {},
  subscribe: () => () => {},
});

/** Leaving a ladder clears the store only when that ladder produced what it holds. */
export const clearWhatIfOf =
  (selectionId: string) =>
  (current: WhatIf): WhatIf =>
    current.hoverSource === selectionId ? EMPTY_WHAT_IF : current;

// ---- what a hovered cell would do to the market ---------------------------------------

const finiteOr0 = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const round2 = (v: number) => Math.round(v * 100) / 100;

export interface WhatIfForHoverInput {
  hover: Hover;
  selectionId: string;
  marketId: string;
  runner: StoreRunner | undefined;
  marketRunners: readonly StoreRunner[];
  marketPnL: Readonly<Record<string, unknown>>;
  selected: SelectedStake | undefined;
  plan: unknown;
  cashoutMode?: unknown;
  /** Stakes are marked as typed (several hedges planted). */
  asTyped: boolean;
  hedgeCancelsResting: boolean;
  minContracts: number;
  takerFeeRate: number;
  /** The smart-routed close a click on this cell would place, as P&L per runner; null when it places none. */
  smartRoutedClose(args: Record<string, unknown>): Record<string, number> | null;
  calculateWhatIf(
    map: Readonly<Record<string, number>>,
    bet: { odd: number; size: number; side: string; currentRunnerId: string; betType?: string },
  ): Record<string, number>;
}

/**
 * The market P&L per runner after the order a click on the hovered cell
 * would send: a close of the held token when the click would sell it, else
 * a buy of the side's token (with the taker fee when it crosses the book),
 * else the plain stake arithmetic. Null without a stake.
 */
export function whatIfForHover(input: WhatIfForHoverInput): Record<string, number> | null {
  const { hover, runner } = input;
  const stake = clickStake({ side: hover.side, price: hover.odd, selected: input.selected, plan: input.plan });
  if (!stake) return null;
  if (runner) {
    const raw =
      rawStakeOf(hover.side, hover.odd, stake.directStake, input.plan, input.cashoutMode) ?? stake.directStake;
    try {
      const closed = input.smartRoutedClose({
        marketPnL: input.marketPnL,
        runnerData: runner,
        selectionId: input.selectionId,
        marketId: input.marketId,
        displaySide: hover.side,
        displayPrice: hover.odd,
        displayStakeValue: stake.cost,
        rawStakeValue: raw,
        marketRunners: input.marketRunners,
        hedgeCancelsResting: input.hedgeCancelsResting,
        minContracts: input.minContracts,
        takerFeeRate: input.takerFeeRate,
        asTyped: input.asTyped,
      });
      if (closed) return closed;
    } catch {
      /* fall through to the plain buy */
    }
    const order = buyOrderFromDisplay({
      marketId: input.marketId,
      selectionId: input.selectionId,
      runnerData: runner as never,
      displaySide: hover.side,
      displayPrice: hover.odd,
      displayStakeValue: stake.cost,
      displayTypedValue: stake.directStake,
    });
    if (order && order.size > 0) {
      const s = order.size;
      const q = order.price;
      const fee = crossesBook(hover.side, hover.odd, runner as never)
        ? takerFee(s as Shares, q as TokenPrice, input.takerFeeRate)
        : 0;
      const out: Record<string, number> = {};
      for (const [id, value] of Object.entries(input.marketPnL)) {
        const wins = hover.side === 'back' ? id === input.selectionId : id !== input.selectionId;
        const p = finiteOr0(value);
        out[id] = round2(wins ? p + s * (1 - q) - fee : p - s * q - fee);
      }
      return out;
    }
  }
  const numeric: Record<string, number> = {};
  for (const [id, value] of Object.entries(input.marketPnL)) numeric[id] = finiteOr0(value);
  return input.calculateWhatIf(numeric, {
    odd: hover.odd,
    side: hover.side,
    currentRunnerId: input.selectionId,
    size: stake.directStake,
    betType: typeof input.plan === 'string' ? input.plan : undefined,
  });
}

export const WHAT_IF_SAME_KEY_MS = 120;

/**
 * Recomputes the what-if on the next frame after the hover changed (at once
 * in a hidden page), skips a same key within 120 ms, and stores the result
 * with this runner as its source. A hover that goes clears only what this
 * runner put there.
 */
export function createHoverWhatIf(deps: {
  selectionId: string;
  hover: HoverStore;
  setWhatIfPnL(update: WhatIfUpdate): void;
  clock: {
    now(): number;
    isHidden(): boolean;
    requestAnimationFrame(run: () => void): unknown;
    cancelAnimationFrame(handle: unknown): void;
  };
  /** Everything else the result depends on (typed mode, stake, stake plan, cash-out mode). */
  key(): string;
  compute(hover: Hover): Record<string, number> | null;
}) {
  let frame: unknown = null;
  let last = { key: '', at: -Infinity };

  function run() {
    frame = null;
    const hover = deps.hover.get();
    if (!hover) {
      last = { key: '', at: -Infinity };
      deps.setWhatIfPnL(clearWhatIfOf(deps.selectionId));
      return;
    }
    const key = `${hover.odd}|${hover.side}|${deps.key()}`;
    const now = deps.clock.now();
    if (key === last.key && now - last.at < WHAT_IF_SAME_KEY_MS) return;
    last = { key, at: now };
    let pnls: Record<string, number> | null = null;
    try {
      pnls = deps.compute(hover);
    } catch {
      pnls = null;
    }
    deps.setWhatIfPnL(pnls ? { hoverSource: deps.selectionId, pnls } : clearWhatIfOf(deps.selectionId));
  }

  const unsubscribe = deps.hover.subscribe(() => {
    if (deps.clock.isHidden()) {
      if (frame !== null) deps.clock.cancelAnimationFrame(frame);
      run();
      return;
    }
    if (frame === null) frame = deps.clock.requestAnimationFrame(run);
  });

  return {
    dispose() {
      unsubscribe();
      if (frame !== null) deps.clock.cancelAnimationFrame(frame);
      frame = null;
    },
  };
}
