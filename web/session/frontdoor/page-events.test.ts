import { describe, expect, it } from 'vitest';
import { emitPageEvent, emitTiming, PAGE_EVENTS } from './page-events';

function recorder() {
  const target = new EventTarget();
  const seen: [string, unknown][] = [];
  for (const name of Object.values(PAGE_EVENTS)) {
    target.addEventListener(name, (event) => seen.push([name, (event as CustomEvent).detail]));
  }
  return { target, seen };
}

describe('page events', () => {
  it.each<[string, unknown, unknown]>([
    ['pm-order-latency', 12.6, { ms: 13, timedOut: true }],
    ['pm-sign-latency', 3.14159, { ms: 3.1 }],
    ['pm-clob-ping', 0, { ms: 0 }],
  ])('sends %s with its rounded timing', (name, ms, detail) => {
    const { target, seen } = recorder();
    const extra = name === 'pm-order-latency' ? { timedOut: true, ms: 'caller value is replaced' } : {};
    emitTiming(name as never, ms, extra, target);
    expect(seen).toEqual([[name, detail]]);
  });

  it.each([-1, Number.NaN, Number.POSITIVE_INFINITY, '5', undefined])('sends nothing for the timing %s', (ms) => {
    const { target, seen } = recorder();
    emitTiming(PAGE_EVENTS.clobPing, ms, {}, target);
    expect(seen).toEqual([]);
  });

  it('never throws, even when a listener or the target fails', () => {
    const failing = {
      dispatchEvent: () => {
        throw new Error('gone');
      },
      addEventListener() {},
      removeEventListener() {},
    };
    expect(() => emitPageEvent(PAGE_EVENTS.readBackoff, undefined, failing)).not.toThrow();
    expect(() => emitPageEvent(PAGE_EVENTS.readBackoff, undefined, undefined)).not.toThrow();
  });
});
