// Samples the page's script heap and document size once a minute and reports
// a sample to the crash journal only when it says something new: the first
// one, a notable move of the heap, or half an hour of quiet. A leak then shows
// as a series of reports from one window, tied together by the page's stream.

import { sendHealthReport } from './report';

export const MEMORY_SAMPLE_MS = 60_000;
export const FORCED_REPORT_MS = 1_800_000;
export const MIN_HEAP_MOVE_MB = 32;
export const HEAP_MOVE_SHARE = 0.25;

const MIB = 1_048_576;

export interface MemoryReading {
  heapMb: number;
  heapTotalMb: number;
  heapLimitMb: number;
  domNodes: number;
}

export interface MemorySample extends MemoryReading {
  queueBatches: number;
  taskBatches: number;
  workerBusyMs: number;
  workerRecycled: number;
  workerSendFailed: number;
  seq: number;
  stream: string;
}

export interface MemorySamplerDeps {
  read: () => MemoryReading | null;
  report: (sample: MemorySample) => void;
  now: () => number;
  setTimer: (tick: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  intervalMs?: number;
  stream?: string;
}

type RandomSource = { getRandomValues?: (bytes: Uint8Array) => Uint8Array };

/** Eight hex digits from four random bytes; the ordinary generator when there is no such source. */
export function makeStream(
  source: RandomSource | undefined = globalThis.crypto as RandomSource | undefined,
  random: () => number = Math.random,
): string {
  try {
    if (!source?.getRandomValues) throw new Error('no random source');
    const bytes = source.getRandomValues(new Uint8Array(4));
    return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  } catch {
    return Math.floor(random() * 0xffffffff)
      .toString(16)
      .padStart(8, '0');
  }
}

const pageStream = makeStream();

export function heapMoveThresholdMb(lastHeapMb: number): number {
  return Math.max(MIN_HEAP_MOVE_MB, HEAP_MOVE_SHARE * lastHeapMb);
}

export function createMemorySampler(deps: MemorySamplerDeps) {
  const stream = deps.stream ?? pageStream;
  let timer: unknown;
  let last: { heapMb: number; at: number } | null = null;
  let seq = 0;

  function tick(): void {
    let reading: MemoryReading | null;
    try {
      reading = deps.read();
    } catch {
      return;
    }
    if (!reading) return;
    const now = deps.now();
    const due =
      last === null ||
      now - last.at >= FORCED_REPORT_MS ||
      Math.abs(reading.heapMb - last.heapMb) >= heapMoveThresholdMb(last.heapMb);
    if (!due) return;
    last = { heapMb: reading.heapMb, at: now };
    seq += 1;
    const sample: MemorySample = {
      ...reading,
      queueBatches: 0,
      taskBatches: 0,
      workerBusyMs: 0,
      workerRecycled: 0,
      workerSendFailed: 0,
      seq,
      stream,
    };
    try {
      deps.report(sample);
    } catch {
      /* fire-and-forget */
    }
  }

  function start(): void {
    stop();
    tick();
    timer = deps.setTimer(tick, deps.intervalMs ?? MEMORY_SAMPLE_MS);
  }

  function stop(): void {
    if (timer !== undefined) deps.clearTimer(timer);
    timer = undefined;
  }

  return { start, stop, tick };
}

const toMb = (bytes: unknown) => (typeof bytes === 'number' && Number.isFinite(bytes) ? Math.round(bytes / MIB) : 0);

/** The web view's script-heap statistics where it has them (0 where not), and the document's size. */
export function readPageMemory(): MemoryReading {
  const memory = (performance as { memory?: Record<string, unknown> }).memory;
  let domNodes = 0;
  try {
    domNodes = document.getElementsByTagName('*').length;
  } catch {
    domNodes = 0;
  }
  return {
    heapMb: toMb(memory?.usedJSHeapSize),
    heapTotalMb: toMb(memory?.totalJSHeapSize),
    heapLimitMb: toMb(memory?.jsHeapSizeLimit),
    domNodes,
  };
}

let started = false;

/** The page's sampler; a second call does nothing, and nothing starts without a window. */
export function startMemorySampler(): void {
  if (started || typeof window === 'undefined') return;
  started = true;
  createMemorySampler({
    read: readPageMemory,
    report: (memory) => sendHealthReport('record_window_memory', { memory }),
    now: Date.now,
    setTimer: (tick, ms) => setInterval(tick, ms),
    clearTimer: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
  }).start();
}
