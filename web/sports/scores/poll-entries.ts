// What the score pollers share: one entry per match, its subscribers told of
// every change, the entry made on the first subscriber and dropped with the
// last.

export type ScoreCallback<S> = (score: S | null) => void;

export interface PollEntry<S> {
  score: S | null;
  misses: number;
  subscribers: Set<ScoreCallback<S>>;
  timer: unknown;
  inFlight: boolean;
  lastTick: number;
}

function tell<S>(callback: ScoreCallback<S>, score: S | null) {
  try {
    callback(score);
  } catch (err) {
    console.error('score subscriber failed', err);
  }
}

/** Tells every subscriber the entry's score; one that throws stops no other. */
export function notifySubscribers<S>(entry: PollEntry<S>) {
  for (const callback of [...entry.subscribers]) tell(callback, entry.score);
}

/**
 * Adds the callback to the entry of `key`, making it first (`make`) and
 * starting it (`start` polls at once and returns its repeating timer); the
 * callback hears the current score at once. The returned function removes
 * it, and the last one removed drops the entry and its timer.
 */
export function joinEntry<S, E extends PollEntry<S>>(args: {
  entries: Map<string, E>;
  key: string;
  make: () => E;
  start: (entry: E) => unknown;
  clearRepeat: (timer: unknown) => void;
  callback: ScoreCallback<S>;
}): () => void {
  const { entries, key, callback } = args;
  let entry = entries.get(key);
  if (!entry) {
    const created = args.make();
    entries.set(key, created);
    created.timer = args.start(created);
    entry = created;
  }
  const own = entry;
  own.subscribers.add(callback);
  tell(callback, own.score);
  return () => {
    if (!own.subscribers.delete(callback) || own.subscribers.size > 0) return;
    args.clearRepeat(own.timer);
    if (entries.get(key) === own) entries.delete(key);
  };
}
