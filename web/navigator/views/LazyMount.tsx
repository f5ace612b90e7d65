// Keeps long boards light: a block far outside its scroll view gives up its
// children and keeps its last height, and mounts them again on its way back.

import { useEffect, useRef, useState, type HTMLAttributes, type ReactNode } from 'react';

export const LAZY_MARGIN_PX = 1_500;

type Callback = (near: boolean) => void;

interface SharedObserver {
  observer: IntersectionObserver;
  callbacks: Map<Element, Callback>;
}

// One observer per scroll root; the viewport's under the key null.
const observers = new Map<Element | null, SharedObserver>();

function scrollRootOf(element: Element): Element | null {
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

function sharedObserver(root: Element | null): SharedObserver | null {
  const held = observers.get(root);
  if (held) return held;
  if (typeof IntersectionObserver === 'undefined') return null;
  const callbacks = new Map<Element, Callback>();
  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) callbacks.get(entry.target)?.(entry.isIntersecting);
    },
    { root, rootMargin: `${LAZY_MARGIN_PX}px 0px ${LAZY_MARGIN_PX}px 0px` },
  );
  const shared = { observer, callbacks };
  observers.set(root, shared);
  return shared;
}

export function LazyMount({
  children,
  style,
  ...attributes
}: HTMLAttributes<HTMLDivElement> & { children?: ReactNode }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [near, setNear] = useState(true);
  const height = useRef(0);
  useEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const root = scrollRootOf(element);
    const shared = sharedObserver(root);
    if (!shared) return undefined;
    shared.callbacks.set(element, (isNear) => {
      if (!isNear) {
        const h = element.getBoundingClientRect().height;
        if (h > 0) height.current = h;
      }
      setNear(isNear);
    });
    shared.observer.observe(element);
    return () => {
      shared.observer.unobserve(element);
      shared.callbacks.delete(element);
      if (shared.callbacks.size === 0) {
        shared.observer.disconnect();
        observers.delete(root);
      }
    };
  }, []);
  if (near)
    return (
      <div ref={ref} style={style} {...attributes}>
        {children}
      </div>
    );
  return <div ref={ref} data-near="false" style={{ ...style, height: height.current }} {...attributes} />;
}
