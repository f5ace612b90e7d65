// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createMemorySampler, makeStream, readPageMemory, type MemorySample } from './memory-sampler';

// A sampler on fake timers reading the heap from `heaps`, one value a minute.
function sampler(heaps: Array<number | 'fail'>) {
  const reports: MemorySample[] = [];
  const s = createMemorySampler({
    read: () => {
      const heap = heaps.shift();
      if (heap === 'fail' || heap === undefined) throw new Error('no statistics');
      return { heapMb: heap, heapTotalMb: heap + 10, heapLimitMb: 4096, domNodes: 12 };
    },
    report: (sample) => reports.push(sample),
    now: Date.now,
    setTimer: (tick, ms) => setInterval(tick, ms),
    clearTimer: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
    stream: '0a1b2c3d',
  });
  s.start();
  const minutes = (n: number) => vi.advanceTimersByTime(n * 60_000);
  return { reports, minutes, heaps: () => reports.map((r) => r.heapMb) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('memory sampler', () => {
  it.each([
    ['125 MiB after 100 is within 32 MiB', [100, 125], [100]],
    ['133 MiB after 100 is reported', [100, 133], [100, 133]],
    ['a fall of 32 MiB is reported too', [100, 68], [100, 68]],
    ['after 400 MiB the threshold is 100 MiB', [400, 499, 500], [400, 500]],
    ['the reference is the last reported heap', [100, 120, 131, 132], [100, 132]],
    ['a failed read skips its tick', [100, 'fail', 140], [100, 140]],
  ] as const)('%s', (_what, heaps, reported) => {
    const s = sampler([...heaps]);
    s.minutes(heaps.length - 1);
    expect(s.heaps()).toEqual(reported);
  });

  it('reports the first sample at start, then one after 30 quiet minutes, numbered from 1', () => {
    const s = sampler(Array<number>(40).fill(0));
    expect(s.reports).toHaveLength(1);
    s.minutes(29);
    expect(s.reports).toHaveLength(1);
    s.minutes(1);
    expect(s.reports.map((r) => r.seq)).toEqual([1, 2]);
    expect(s.reports[1]).toEqual({
      heapMb: 0,
      heapTotalMb: 10,
      heapLimitMb: 4096,
      domNodes: 12,
      queueBatches: 0,
      taskBatches: 0,
      workerBusyMs: 0,
      workerRecycled: 0,
      workerSendFailed: 0,
      seq: 2,
      stream: '0a1b2c3d',
    });
  });

  it('draws an 8-hex stream per page, from the ordinary generator when the random source fails', () => {
    const first = makeStream();
    const second = makeStream();
    expect(first).toMatch(/^[0-9a-f]{8}$/);
    expect(second).toMatch(/^[0-9a-f]{8}$/);
    expect(first).not.toBe(second);
    const failing = {
      getRandomValues: () => {
        throw new Error('no entropy');
      },
    };
    expect(makeStream(failing, () => 0.000001)).toBe('000010c6');
    expect(makeStream({}, () => 0.5)).toBe('7fffffff');
  });

  it('reads 0 for heap figures the web view does not give, and counts the document', () => {
    document.body.append(document.createElement('div'), document.createElement('span'));
    expect(readPageMemory()).toEqual({
      heapMb: 0,
      heapTotalMb: 0,
      heapLimitMb: 0,
      domNodes: document.getElementsByTagName('*').length,
    });
  });
});
