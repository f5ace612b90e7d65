// One row that scrolls sideways, with an arrow on each side that still has more to see.

import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

const EDGE_PX = 1;
const STEP_SHARE = 0.8;

export function HorizontalScroller({ children, className = '' }: { children: ReactNode; className?: string }) {
  const row = useRef<HTMLDivElement | null>(null);
  const [more, setMore] = useState({ left: false, right: false });
  const update = useCallback(() => {
    const el = row.current;
    if (!el) return;
    const left = el.scrollLeft > EDGE_PX;
    const right = el.scrollWidth - el.clientWidth - el.scrollLeft > EDGE_PX;
    setMore((was) => (was.left === left && was.right === right ? was : { left, right }));
  }, []);
  useEffect(() => {
    update();
    const el = row.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(update);
    observer.observe(el);
    return () => observer.disconnect();
  }, [update]);
  const scroll = (direction: -1 | 1) => {
    const el = row.current;
    if (!el) return;
    el.scrollBy({ left: direction * Math.round(el.clientWidth * STEP_SHARE), behavior: 'smooth' });
  };
  return (
    <div className={`zv-scroller ${className}`}>
      {more.left && (
        <button
          type="button"
          className="zv-scroll-arrow"
          aria-label="Scroll left"
          title="Scroll left"
          onClick={() => scroll(-1)}
        >
          ‹
        </button>
      )}
      <div ref={row} className="zv-scroller-row" onScroll={update}>
        {children}
      </div>
      {more.right && (
        <button
          type="button"
          className="zv-scroll-arrow"
          aria-label="Scroll right"
          title="Scroll right"
          onClick={() => scroll(1)}
        >
          ›
        </button>
      )}
    </div>
  );
}
