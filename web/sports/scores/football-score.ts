// The football score poller: one entry per event per page, reading the
// event's gamma record, whose game carries the score, the period and the
// clock.

import { normaliseEventSports } from '../../streams/catalogue/text';
import { footballScoreFromGame, type FootballScore } from '../football/football-score';
import { joinEntry, notifySubscribers, type PollEntry, type ScoreCallback } from './poll-entries';

export type { FootballScore };

const POLL_MS = 7_000;
// A tick this late means the machine slept: the misses before it do not count.
const GAP_MS = 14_000;
const MISSES_TO_CLEAR = 3;

interface Entry extends PollEntry<FootballScore> {
  eventId: string;
  halfTimeGoals: { home: number; away: number } | null;
}

export interface FootballPollerDeps {
  /** The event's gamma record, or null for no answer. */
  fetchEvent: (eventId: string) => Promise<unknown>;
  now?: () => number;
  setRepeat?: (fn: () => void, ms: number) => unknown;
  clearRepeat?: (handle: unknown) => void;
}

const differs = (a: FootballScore, b: FootballScore) =>
  a.state !== b.state ||
  a.phase !== b.phase ||
  a.minute !== b.minute ||
  a.goals.home !== b.goals.home ||
  a.goals.away !== b.goals.away;

const noop = () => {};

export function createFootballScorePoller(deps: FootballPollerDeps) {
  const fetchEvent = deps.fetchEvent;
  const now = deps.now ?? Date.now;
  const setRepeat = deps.setRepeat ?? ((fn: () => void, ms: number) => setInterval(fn, ms));
  const clearRepeat = deps.clearRepeat ?? ((h: unknown) => clearInterval(h as ReturnType<typeof setInterval>));
  const entries = new Map<string, Entry>();

  async function poll(entry: Entry) {
    if (entry.inFlight) return;
    entry.inFlight = true;
    let result: FootballScore | null = null;
    try {
      const record = await fetchEvent(entry.eventId);
      result = record ? footballScoreFromGame(normaliseEventSports(record)) : null;
    } catch {
      result = null;
    } finally {
      entry.inFlight = false;
    }
    if (entries.get(entry.eventId) !== entry) return;
    if (!result) {
      entry.misses += 1;
      if (entry.misses >= MISSES_TO_CLEAR && entry.score) {
        entry.score = null;
        notifySubscribers(entry);
      }
      return;
    }
    entry.misses = 0;
    if (result.phase === 'HT') entry.halfTimeGoals = { ...result.goals };
    if (entry.score && !differs(entry.score, result)) return;
    entry.score = entry.halfTimeGoals ? { ...result, halfTimeGoals: entry.halfTimeGoals } : result;
    notifySubscribers(entry);
  }

  function tick(entry: Entry) {
    const t = now();
    if (t - entry.lastTick >= GAP_MS) entry.misses = 0;
    entry.lastTick = t;
    void poll(entry);
  }

  return Object.freeze({
    subscribe(match: { eventId: string }, callback: ScoreCallback<FootballScore>): () => void {
      const eventId = match?.eventId;
      if (typeof eventId !== 'string' || eventId === '' || typeof callback !== 'function') return noop;
      return joinEntry<FootballScore, Entry>({
        entries,
        key: eventId,
        make: () => ({
          eventId,
          score: null,
          halfTimeGoals: null,
          misses: 0,
          subscribers: new Set(),
          timer: null,
          inFlight: false,
          lastTick: now(),
        }),
        start: (entry) => {
          void poll(entry);
          return setRepeat(() => tick(entry), POLL_MS);
        },
        clearRepeat,
        callback,
      });
    },
  });
}
