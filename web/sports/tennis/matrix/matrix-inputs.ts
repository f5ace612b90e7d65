// What the tennis matrix reads of the window's market record: the two
// runners, the ids it is known by, the tick and the match context texts.
// Records come from several feeds, so every field has its fallbacks.

import type { MatrixRunner } from '../match-model';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;

const text = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';

const positive = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : Number.NaN;
  return Number.isFinite(n) && n > 0 ? n : undefined;
};

const SIDES = /\S\s+(vs\.?|v)\s+\S/i;

/** A match question split at its first colon ("Open: A vs B"), or null when it is not one. */
export function splitMatchQuestion(question: unknown): { head: string; rest: string } | null {
  if (typeof question !== 'string') return null;
  const colon = question.indexOf(':');
  if (colon < 0) return null;
  const head = question.slice(0, colon).trim();
  const rest = question.slice(colon + 1).trim();
  return head !== '' && rest !== '' && SIDES.test(rest) ? { head, rest } : null;
}

export interface MatrixInputs {
  marketId: string;
  conditionId: string;
  eventId: string;
  r1: Required<MatrixRunner>;
  r2: Required<MatrixRunner>;
  runnerCount: number;
  /** Runner 1's tick, else the market's; 0 when neither is known. */
  tickSize: number;
  comp: string;
  tournament: string;
  startTime: string | number | null;
  league: string;
}

function runnerOf(v: unknown, fallbackName: string): Required<MatrixRunner> {
  const r = fieldsOf(v);
  return {
    id: text(r?.selectionId) || text(r?.id),
    name: text(r?.runnerName) || text(r?.name) || fallbackName,
  };
}

const TOUR_SLUG = /^(atp|wta|itf)-/i;

function leagueOf(market: Fields, event: Fields | null): string {
  const own = text(fieldsOf(event?.sports)?.league);
  if (own !== '') return own.toLowerCase();
  for (const slug of [text(market.slug), text(event?.slug)]) {
    const tour = TOUR_SLUG.exec(slug);
    if (tour) return (tour[1] ?? '').toLowerCase();
  }
  return '';
}

function startOf(market: Fields, event: Fields | null): string | number | null {
  for (const v of [market.gameStartTime, event?.openDate]) {
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
    if (typeof v === 'number' && Number.isFinite(v)) return v;
  }
  return null;
}

/** The matrix's inputs from a market record (the window's current market). */
export function matrixInputs(record: unknown): MatrixInputs {
  const market = fieldsOf(record) ?? {};
  const event = fieldsOf(market.event);
  const runners = Array.isArray(market.runners) ? market.runners : [];
  const r1 = runnerOf(runners[0], 'Player 1');
  const r2 = runnerOf(runners[1], 'Player 2');
  return {
    marketId: text(market.marketId) || text(market.id),
    conditionId: text(market.conditionId),
    eventId: text(market.eventId) || text(event?.id),
    r1,
    r2,
    runnerCount: runners.length,
    tickSize: positive(fieldsOf(runners[0])?.tickSize) ?? positive(market.tickSize) ?? 0,
    comp: text(fieldsOf(market.competition)?.name) || text(event?.name),
    tournament: splitMatchQuestion(market.question)?.head ?? text(market.tournament),
    startTime: startOf(market, event),
    league: leagueOf(market, event),
  };
}
