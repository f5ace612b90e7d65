// The live scores the market windows show. The football score is the one the
// market's event record carries (re-read with the record); the tennis score
// comes from a score poller when one is given to the page.

import { useMemo } from 'react';

import { eventTeamLogos, eventTeams, type EventTeams } from '../ladder/event-lines';
import { AUX_BASE } from '../sports/aux-host/client';
import { footballScoreFromGame, type FootballScore } from '../sports/football/football-score';
import type { TennisScore } from '../sports/tennis/live-score-values';
import { useMarketData } from './MarketProvider';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

const env = (import.meta.env ?? {}) as Record<string, unknown>;
/** Hosts whose team logos may be shown through the auxiliary host's badge proxy (a setting: `VITE_BADGE_HOSTS`). */
const BADGE_HOSTS: readonly string[] = (typeof env.VITE_BADGE_HOSTS === 'string' ? env.VITE_BADGE_HOSTS : '')
  .split(',')
  .map((h) => h.trim())
  .filter((h) => h !== '');

export interface FootballScoreView {
  fixture: EventTeams | null;
  score: FootballScore | null;
  crests: { home: string | null; away: string | null } | null;
}

export function useFootballScore({ enabled = true }: { enabled?: boolean } = {}): FootballScoreView {
  const { currentMarket } = useMarketData();
  const event = fieldsOf(currentMarket.event);
  const sports = fieldsOf(event?.sports);
  return useMemo(() => {
    if (!enabled || !event) return { fixture: null, score: null, crests: null };
    return {
      fixture: eventTeams(event),
      score: footballScoreFromGame(sports),
      crests: eventTeamLogos(event, { auxBase: AUX_BASE, allowedHosts: BADGE_HOSTS }),
    };
  }, [enabled, event, sports]);
}

/** The tennis score of the current market: none until a tennis score poller feeds the page. */
export function useTennisScore(_options: { active?: boolean } = {}): TennisScore | null {
  return null;
}

/** A tennis market is one the tennis market list names; without that list, none is. */
export function useIsTennisMarket(_conditionId: unknown, _eventId: unknown): boolean {
  return false;
}
