// The hovered depth cell of a ladder and the market P&L it would lead to.
// One hover store per ladder; one what-if store per window, shared by its
// ladders and the P&L strips that show the arrows.

import type { StakeSide } from '../stakes';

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
