// The match clock of a live-score entry, as the live-score lines show it.

import type { LiveScoreEntry } from './types';

export type ClockColour = 'white' | 'yellow' | 'green';

export interface LiveScoreClock {
  /** Empty when the entry's status has no clock. */
  time: string;
  /** Added time beside the regular time, when the match is in it. */
  extra: string | null;
  colour: ClockColour | null;
  animated: boolean;
}

const EMPTY: LiveScoreClock = Object.freeze({ time: '', extra: null, colour: null, animated: false });

const text = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

export function liveScoreClock(entry: LiveScoreEntry | null | undefined, highlight = false): LiveScoreClock {
  const source = entry?.dataSource;
  if (!source) return EMPTY;
  if (source.status === 'COMPLETE') return { time: 'FT', extra: null, colour: 'white', animated: false };
  if (source.status !== 'IN_PLAY') return EMPTY;
  const phase = typeof source.inPlayMatchStatus === 'string' ? source.inPlayMatchStatus : '';
  if (phase === 'FirstHalfEnd') return { time: 'HT', extra: null, colour: 'yellow', animated: false };
  const colour: ClockColour = highlight ? 'yellow' : 'green';
  const regular = text(source.elapsedRegularTime);
  if (phase.endsWith('End') || phase === 'Finished') return { time: regular, extra: null, colour, animated: true };
  const added = text(source.elapsedAddedTime);
  return { time: regular, extra: added === '' ? null : added, colour, animated: true };
}
