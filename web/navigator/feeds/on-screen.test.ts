import { describe, expect, it } from 'vitest';
import { createOnScreenTracker } from './on-screen';

describe('the on-screen tracker', () => {
  it('follows the observer, with a 200 px margin, for any card of the event', () => {
    let report: IntersectionObserverCallback = () => undefined;
    let margin = '';
    const observer = { observe: () => undefined, unobserve: () => undefined } as unknown as IntersectionObserver;
    const tracker = createOnScreenTracker((callback, options) => {
      report = callback;
      margin = String(options.rootMargin);
      return observer;
    });
    const grid = {} as Element;
    const list = {} as Element;
    tracker.track(grid, 'e1');
    const untrackList = tracker.track(list, 'e1');
    expect(margin).toBe('200px 0px 200px 0px');
    expect(tracker.isEventOnScreen('e1')).toBe(false);
    const seen = (target: Element, isIntersecting: boolean) =>
      report([{ target, isIntersecting } as IntersectionObserverEntry], observer);
    seen(list, true);
    expect(tracker.isEventOnScreen('e1')).toBe(true);
    seen(list, false);
    seen(grid, true);
    expect(tracker.isEventOnScreen('e1')).toBe(true);
    seen(grid, false);
    expect(tracker.isEventOnScreen('e1')).toBe(false);
    seen(list, true);
    untrackList();
    expect(tracker.isEventOnScreen('e1')).toBe(false);
  });

  it('counts every registered card as on screen without an observer', () => {
    const tracker = createOnScreenTracker(null);
    const untrack = tracker.track({} as Element, 'e2');
    expect([tracker.isEventOnScreen('e2'), tracker.isEventOnScreen('other')]).toEqual([true, false]);
    untrack();
    expect(tracker.isEventOnScreen('e2')).toBe(false);
  });
});
