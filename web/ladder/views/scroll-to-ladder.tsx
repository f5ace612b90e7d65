// A window's request to scroll one of its ladders to a price: order pills set
// it, the market window scrolls the matching ladder.

import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';

export interface ScrollToOdd {
  selectionId: string;
  odd: number;
}

export interface ScrollToLadderValue {
  scrollToOdd: ScrollToOdd | null;
  setScrollToOdd: (target: ScrollToOdd | null) => void;
}

const ScrollToLadderContext = createContext<ScrollToLadderValue | null>(null);
ScrollToLadderContext.displayName = 'ScrollToLadderContext';

/** Inside another provider it shares the outer one, so a window's side panel and its ladders hear the same requests. */
export function ScrollToLadderProvider({ children }: { children?: ReactNode }) {
  const outer = useContext(ScrollToLadderContext);
  const [scrollToOdd, setScrollToOdd] = useState<ScrollToOdd | null>(null);
  const value = useMemo(() => ({ scrollToOdd, setScrollToOdd }), [scrollToOdd]);
  if (outer) return <>{children}</>;
  return <ScrollToLadderContext.Provider value={value}>{children}</ScrollToLadderContext.Provider>;
}

export function useScrollToLadder(): ScrollToLadderValue {
  const value = useContext(ScrollToLadderContext);
  if (!value) throw new Error('useScrollToLadder must be used within a ScrollToLadderProvider');
  return value;
}

const NO_SCROLL: ScrollToLadderValue = Object.freeze({ scrollToOdd: null, setScrollToOdd: () => undefined });

/** For views that may sit outside a provider: there a pill's click scrolls nothing. */
export const useScrollToLadderLenient = (): ScrollToLadderValue => useContext(ScrollToLadderContext) ?? NO_SCROLL;
