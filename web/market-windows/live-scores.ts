// The live scores of the current market, from the page's score pollers: the
// football score from the event's gamma record, the tennis score from the
// auxiliary host.

import { useEffect, useMemo, useState } from 'react';

import { eventTeamLogos, eventTeams, type EventTeams } from '../ladder/event-lines';
import { AUX_BASE, BADGE_HOSTS } from '../sports/aux-host/client';
import type { FootballScore } from '../sports/scores/football-score';
import type { TennisScore } from '../sports/scores/tennis-score';
import { useMarketData } from './MarketProvider';
import { subscribeFootballScore, subscribeTennisScore, useIsTennisMarket } from './score-pollers';

export { useIsTennisMarket };

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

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
  return useFootballScoreOf(currentMarket.event, { enabled });
}

/** The football score of an event: its teams, their crests and the polled score. */
export function useFootballScoreOf(
  eventValue: unknown,
  { enabled = true }: { enabled?: boolean } = {},
): FootballScoreView {
  const event = fieldsOf(eventValue);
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

/** What the tennis score of a market is looked up by: ids and the first two runners' names. */
export interface TennisMatchKey {
  conditionId: string;
  eventId: string;
  eventRef: string;
  r1Name: string;
  r2Name: string;
}

export function tennisMatchOf(marketValue: unknown): TennisMatchKey {
  const market = fieldsOf(marketValue) ?? {};
  const eventRef = text(fieldsOf(market.event)?.id);
  const runners = Array.isArray(market.runners) ? market.runners : [];
  return {
    conditionId: text(market.conditionId),
    eventId: text(market.eventId) || eventRef,
    eventRef,
    r1Name: runnerNameOf(runners[0]),
    r2Name: runnerNameOf(runners[1]),
  };
}

/** The tennis score of the current market while `active`, it is a tennis market and both runners are named. */
export function useTennisScore({ active = true }: { active?: boolean } = {}): TennisScore | null {
  const { currentMarket } = useMarketData();
  const match = tennisMatchOf(currentMarket);
  return useTennisScoreOf(match, { active });
}

export function useTennisScoreOf(match: TennisMatchKey, { active = true }: { active?: boolean } = {}) {
  const { conditionId, eventId, eventRef, r1Name, r2Name } = match;
  const tennis = useIsTennisMarket(conditionId, eventId);
  const on = active && tennis && r1Name !== '' && r2Name !== '';
  const key = on ? JSON.stringify([AUX_BASE, r1Name, r2Name, eventRef]) : null;
  return usePolledScore<TennisScore>(key, (onScore) =>
    subscribeTennisScore({ baseUrl: AUX_BASE, r1Name, r2Name, eventId: eventRef }, onScore),
  );
}
