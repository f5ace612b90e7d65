// Whether the page is visible, and how many times it came back after a long
// absence; the intake marks every market stale on each such return.

import { useEffect, useState } from 'react';

export interface PageVisibilityOptions {
  staleAfterMs?: number;
  observeVisible?: boolean;
  /** Injected in tests. */
  now?: () => number;
  doc?: Document | undefined;
}

export interface PageVisibility {
  visible?: boolean;
  staleReturns: number;
}

const currentDocument = (): Document | undefined => (typeof document === 'undefined' ? undefined : document);

export function usePageVisibility({
  staleAfterMs = 30_000,
  observeVisible = true,
  now = Date.now,
  doc = currentDocument(),
}: PageVisibilityOptions = {}): PageVisibility {
  const [visible, setVisible] = useState(() => !doc?.hidden);
  const [staleReturns, setStaleReturns] = useState(0);

  useEffect(() => {
    if (!doc) return undefined;
    let hiddenAt: number | null = doc.hidden ? now() : null;
    const onChange = () => {
      if (doc.hidden) {
        hiddenAt = now();
        if (observeVisible) setVisible(false);
        return;
      }
      if (observeVisible) setVisible(true);
      const away = hiddenAt === null ? 0 : now() - hiddenAt;
      hiddenAt = null;
      if (away >= staleAfterMs) setStaleReturns((count) => count + 1);
    };
    doc.addEventListener('visibilitychange', onChange);
    return () => doc.removeEventListener('visibilitychange', onChange);
  }, [doc, now, observeVisible, staleAfterMs]);

  return observeVisible ? { visible, staleReturns } : { staleReturns };
}
