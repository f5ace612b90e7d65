// What a ladder needs from around it, in one context: the window's market
// store, its market window, settings, services and the page clock. Market
// windows and the harness page build it from their own providers.

import { createContext, useContext } from 'react';

import type { PaintClock } from '../paint-scheduler';
import type { ActiveMarketsStore, LadderMarket, LadderServices } from '../ladder-store';
import type { TargetPriceStore } from '../ladder-scroll';
import type { FontLoader } from '../fonts';
import type { SelectedStake } from '../stakes';

export interface LadderEnvironment {
  store: ActiveMarketsStore;
  market: LadderMarket;
  settings: Record<string, unknown>;
  updateSettings: (path: string, value: unknown) => void;
  services: LadderServices;
  isMainWindow: boolean;
  clock: PaintClock;
  /** Wall-clock milliseconds, the time base of the store's update stamps. */
  wallNow?: () => number;
  targetPrices: TargetPriceStore;
  /** The window that receives the closing event and visibility changes. */
  page: Pick<Window, 'addEventListener' | 'removeEventListener'> & { devicePixelRatio?: number };
  fonts?: FontLoader;
  /** Notices of the ladder's gestures, shown in this window (muted by `global.blockMarketErrors`). */
  notices?: { error(text: string): void; info(text: string): void };
  /** The stake a runner's ladder trades when no runner panel gives one. */
  selectedStake?: (selectionId: string) => SelectedStake | undefined;
  /** The runner's stake plan ("stake", "liability", ...). */
  stakePlanOf?: (selectionId: string) => unknown;
  /** The market P&L per runner now (the what-if of a hovered cell starts from it). */
  marketPnL?: () => Readonly<Record<string, unknown>>;
  /** Called after every body paint (the harness counts them). */
  onPaint?: (selectionId: string) => void;
}

export const LadderEnvironmentContext = createContext<LadderEnvironment | null>(null);
LadderEnvironmentContext.displayName = 'LadderEnvironmentContext';

export function useLadderEnvironment(): LadderEnvironment {
  const value = useContext(LadderEnvironmentContext);
  if (!value) throw new Error('useLadderEnvironment must be used within a LadderEnvironmentContext provider');
  return value;
}
