// Which event cards are on screen (within 200 px of the viewport), so that
// only those are refreshed while live. Without an intersection observer every
// registered card counts as on screen.

import { useEffect, type RefObject } from 'react';

export const ON_SCREEN_MARGIN_PX = 200;

type MakeObserver =
  ((callback: IntersectionObserverCallback, options: IntersectionObserverInit) => IntersectionObserver) | null;

const pageObserver: MakeObserver =
  typeof IntersectionObserver === 'function'
    ? (callback, options) => new IntersectionObserver(callback, options)
    : null;

export function createOnScreenTracker(makeObserver: MakeObserver = pageObserver) {
  const elementsOf = new Map<string, Set<Element>>();
  const onScreen = new Set<Element>();
  let observer: IntersectionObserver | null = null;

  const observe = (): IntersectionObserver | null => {
    if (!makeObserver) return null;
    observer ??= makeObserver(
      (entries) => {
        for (const entry of entries) {
          if (entry.isIntersecting) onScreen.add(entry.target);
          else onScreen.delete(entry.target);
        }
      },
      { rootMargin: `${ON_SCREEN_MARGIN_PX}px 0px ${ON_SCREEN_MARGIN_PX}px 0px` },
    );
    return observer;
  };

  function track(element: Element, eventId: string): () => void {
    let elements = elementsOf.get(eventId);
    if (!elements) elementsOf.set(eventId, (elements = new Set()));
    elements.add(element);
    observe()?.observe(element);
    return () => {
      elements.delete(element);
      if (elements.size === 0) elementsOf.delete(eventId);
      onScreen.delete(element);
      observer?.unobserve(element);
    };
  }

  function isEventOnScreen(eventId: string): boolean {
    const elements = elementsOf.get(eventId);
    if (!elements) return false;
    if (!makeObserver) return true;
    for (const element of elements) if (onScreen.has(element)) return true;
    return false;
  }

  /** Registers the element for the event while mounted. */
  function useTrackOnScreen(ref: RefObject<Element | null>, eventId: string): void {
    useEffect(() => {
      const element = ref.current;
      return element && eventId !== '' ? track(element, eventId) : undefined;
    }, [ref, eventId]);
  }

  return { track, isEventOnScreen, useTrackOnScreen };
}

export const { isEventOnScreen, useTrackOnScreen } = createOnScreenTracker();
