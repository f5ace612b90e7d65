// The page's score pollers and tennis market list, wired to the page: the
// auxiliary host through the back end (or the page's fetch outside the shell),
// gamma through the REST front door, the list shared with the other windows
// through web storage.

import { useCallback, useSyncExternalStore } from 'react';

import { restRequest } from '../session/frontdoor/rest-request';
import { eventRequest } from '../session/requests/gamma';
import { hasBackend, invoke } from '../shell/native';
import { toBase64 } from '../shell/native/http';
import { onWindowWake } from '../shell/window-wake';
import { createAuxHost, type AuxTransport } from '../sports/aux-host/client';
import { createTennisList, type TennisList } from '../sports/aux-host/tennis-list';
import { createFootballScorePoller, type FootballScore } from '../sports/scores/football-score';
import {
  createTennisScorePoller,
  type ScoreCallback,
  type TennisMatch,
  type TennisScore,
} from '../sports/scores/tennis-score';

const pageTransport: AuxTransport = async ({ method, url, body, encoding }) => {
  if (hasBackend()) {
    return invoke<{ status: unknown; body: unknown; contentType?: unknown }>('net_request', {
      method,
      url,
      body,
      ...(encoding ? { encoding } : {}),
    });
  }
  const reply = await fetch(url, body === null ? { method } : { method, body });
  if (encoding !== 'base64') return { status: reply.status, body: await reply.text() };
  const bytes = new Uint8Array(await reply.arrayBuffer());
  return { status: reply.status, body: toBase64(bytes), contentType: reply.headers.get('content-type') ?? '' };
};

export const pageAuxHost = createAuxHost(pageTransport);

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

let tennisList: TennisList | null = null;
const pageTennisList = (): TennisList =>
  (tennisList ??= createTennisList({
    fetchIds: (since) => pageAuxHost.fetchTennisIds(since),
    storage: pageStorage(),
    register: ({ wake, storage, pageHide }) => {
      onWindowWake(wake);
      // Storage events only ever come from other windows.
      window.addEventListener('storage', (e) => storage(e.key));
      window.addEventListener('pagehide', pageHide);
    },
  }));

/** A forced read of the tennis market list. */
export const refreshTennisIdsNow = (): Promise<void> => pageTennisList().refreshNow();

/** Whether the market is one of the host's tennis markets; keeps the list poller running while used. */
export function useIsTennisMarket(conditionId: unknown, eventId: unknown): boolean {
  const list = pageTennisList();
  const subscribe = useCallback((onChange: () => void) => list.subscribe(onChange), [list]);
  useSyncExternalStore(subscribe, list.version, list.version);
  return list.has(conditionId, eventId);
}

async function readGammaEvent(eventId: string): Promise<unknown> {
  const request = eventRequest.get({ eventId });
  const answer = await restRequest(request.url, {
    method: request.method,
    headers: { ...request.headers, Accept: 'application/json' },
  });
  return answer.status === 200 ? eventRequest.parse(answer.data) : null;
}

let tennisPoller: ReturnType<typeof createTennisScorePoller> | null = null;
let footballPoller: ReturnType<typeof createFootballScorePoller> | null = null;

/** Adds the callback to the match's poller on this page; called at once with the current score. */
export function subscribeTennisScore(match: TennisMatch, callback: ScoreCallback<TennisScore>): () => void {
  tennisPoller ??= createTennisScorePoller({
    fetchAnswer: (m) => pageAuxHost.fetchTennisScore(m),
    onWake: (fn) => void onWindowWake(fn),
  });
  return tennisPoller.subscribe(match, callback);
}

/** Adds the callback to the event's poller on this page; called at once with the current score. */
export function subscribeFootballScore(match: { eventId: string }, callback: ScoreCallback<FootballScore>) {
  footballPoller ??= createFootballScorePoller({ fetchEvent: readGammaEvent });
  return footballPoller.subscribe(match, callback);
}
