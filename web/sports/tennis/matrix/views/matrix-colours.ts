// The matrix's colours on its dark panel: odds coloured as everywhere else
// (the red lighter, to read on the dark cells), grid tones by likelihood.

import { ODDS_RED, oddsColour } from '../../../../navigator/views/formats';
import { oddsOf, type BadgeTone, type CellBand } from '../matrix-format';

export const MATRIX_RED = '#f87171';

/** The colour of a probability's odds; white without a value. */
export function matrixOddsColour(p: unknown): string {
  const colour = oddsColour(oddsOf(p));
  return colour === ODDS_RED ? MATRIX_RED : colour;
}

export const BAND_BACKGROUND: Readonly<Record<CellBand, string>> = {
  strongRed: 'rgba(220, 38, 38, 0.55)',
  red: 'rgba(220, 38, 38, 0.28)',
  neutral: 'rgba(120, 113, 108, 0.22)',
  green: 'rgba(34, 197, 94, 0.28)',
  strongGreen: 'rgba(34, 197, 94, 0.55)',
};

export const BADGE_STYLE: Readonly<Record<BadgeTone, { color: string; background: string }>> = {
  neutral: { color: '#d6d3d1', background: 'rgba(120, 113, 108, 0.3)' },
  positive: { color: '#4ade80', background: 'rgba(34, 197, 94, 0.18)' },
  negative: { color: MATRIX_RED, background: 'rgba(220, 38, 38, 0.18)' },
};

export const SURFACE_COLOUR: Readonly<Record<string, string>> = {
  hard: '#60a5fa',
  clay: '#fb923c',
  grass: '#4ade80',
};

export const PLAYER_COLOUR = ['#93c5fd', '#f9a8d4'] as const;
export const NEUTRAL_TEXT = '#e7e5e4';
export const MUTED_TEXT = '#a8a29e';
