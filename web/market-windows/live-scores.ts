// The live scores of the current market, from the page's score pollers: the
// football score from the event's gamma record, the tennis score from the
// auxiliary host.

import { useEffect, useMemo, useState } from 'react';

import { eventTeamLogos, eventTeams, type EventTeams } from '../ladder/event-lines';
import { AUX_BASE } from '../sports/aux-host/client';
import type { FootballScore } from '../sports/scores/football-score';
import type { TennisScore } from '../sports/scores/tennis-score';
import { useMarketData } from './MarketProvider';
import { subscribeFootballScore, subscribeTennisScore, useIsTennisMarket } from './score-pollers';

export { useIsTennisMarket };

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

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** A score from a poller while `key` names a match; null at first and again whenever the match changes. */
function usePolledScore<S>(key: string | null, subscribe: (onScore: (s: S | null) => void) => () => void) {
  const [held, setHeld] = useState<{ key: string | null; score: S | null }>({ key: null, score: null });
  useEffect(() => {
    if (key === null) return undefined;
    return subscribe((score) => setHeld({ key, score }));
    // The key names everything the subscription depends on.
  }, [key]);
  return key !== null && held.key === key ? held.score : null;
}

export function useFootballScore({ enabled = true }: { enabled?: boolean } = {}): FootballScoreView {
  const { currentMarket } = useMarketData();
  const event = fieldsOf(currentMarket.event);
  const on = enabled !== false;
  const fixture = useMemo(() => (on && event ? eventTeams(event) : null), [on, event]);
  const crests = useMemo(
    () => (on && event ? eventTeamLogos(event, { auxBase: AUX_BASE, allowedHosts: BADGE_HOSTS }) : null),
    [on, event],
  );
  const eventId = fixture?.eventId ? fixture.eventId : null;
  const score = usePolledScore<FootballScore>(eventId, (onScore) =>
    subscribeFootballScore({ eventId: eventId ?? '' }, onScore),
  );
  return useMemo(() => ({ fixture, score, crests }), [fixture, score, crests]);
}

const runnerNameOf = (runner: unknown): string => {
  const r = fieldsOf(runner);
  return (text(r?.runnerName) || text(r?.name)).trim();
};

/** The tennis score of the current market while `active`, it is a tennis market and both runners are named. */
export function useTennisScore({ active = true }: { active?: boolean } = {}): TennisScore | null {
  const { currentMarket } = useMarketData();
  const market = fieldsOf(currentMarket) ?? {};
  const event = fieldsOf(market.event);
  const eventRef = text(event?.id);
  const tennis = useIsTennisMarket(market.conditionId, text(market.eventId) || eventRef);
  const runners = Array.isArray(market.runners) ? market.runners : [];
  const r1Name = runnerNameOf(runners[0]);
  const r2Name = runnerNameOf(runners[1]);
  const on = active && tennis && r1Name !== '' && r2Name !== '';
  const key = on ? JSON.stringify([AUX_BASE, r1Name, r2Name, eventRef]) : null;
  return usePolledScore<TennisScore>(key, (onScore) =>
    subscribeTennisScore({ baseUrl: AUX_BASE, r1Name, r2Name, eventId: eventRef }, onScore),
  );
}
