// The page's positions: read at once, then every 15 s while the window is
// seen (and at once on its return), whatever tab shows, since the Positions
// badge counts them. Only the newest read's answer counts.

import { useCallback, useEffect, useRef, useState } from 'react';

type Fields = Record<string, unknown>;

export const POSITIONS_REFRESH_MS = 15_000;
export const POSITIONS_UNAVAILABLE = 'Positions are temporarily unavailable. Retrying shortly.';
export const POSITIONS_FAILED = 'Failed to load positions';

export interface PositionsReader {
  getPositions?: () => Promise<unknown>;
}

export interface IntervalTimers {
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (id: unknown) => void;
}

const pageTimers: IntervalTimers = {
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (id) => clearInterval(id as ReturnType<typeof setInterval>),
};

export interface PositionsState {
  /** None while the first read is under way. */
  positions: Fields[] | null;
  error: string | null;
}

const isErrored = (answer: unknown): boolean =>
  Array.isArray(answer) && (answer as { errored?: unknown }).errored === true;

export function usePositions(
  service: PositionsReader | null | undefined,
  visible: boolean,
  timers: IntervalTimers = pageTimers,
): PositionsState {
  const [positions, setPositions] = useState<Fields[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const sequence = useRef(0);

  const read = useCallback(
    async (initial: boolean) => {
      if (!service || typeof service.getPositions !== 'function') {
        setPositions([]);
        return;
      }
      const mine = ++sequence.current;
      if (initial) {
        setPositions(null);
        setError(null);
      }
      try {
        const answer = await service.getPositions();
        if (mine !== sequence.current) return;
        if (isErrored(answer)) {
          setError(POSITIONS_UNAVAILABLE);
          if (initial) setPositions([]);
          return;
        }
        setError(null);
        setPositions(Array.isArray(answer) ? [...(answer as Fields[])] : []);
      } catch (e) {
        if (mine !== sequence.current) return;
        const message = e instanceof Error ? e.message : '';
        setError(message || POSITIONS_FAILED);
        if (initial) setPositions([]);
      }
    },
    [service],
  );

  useEffect(() => {
    void read(true);
    return () => {
      // Leaving, or a new service: a read still under way is dropped.
      sequence.current++;
    };
  }, [read]);

  const wasHidden = useRef(!visible);
  useEffect(() => {
    if (!visible) {
      wasHidden.current = true;
      return undefined;
    }
    if (wasHidden.current) {
      wasHidden.current = false;
      void read(false);
    }
    const id = timers.setInterval(() => void read(false), POSITIONS_REFRESH_MS);
    return () => timers.clearInterval(id);
  }, [visible, read, timers]);

  return { positions, error };
}
