// The navigator's gamma reads, on injected transport, builders and clock,
// and the page's own instance of them.

import { restRequest } from '../../session/frontdoor/rest-request';
import { gammaRequests } from '../../session/requests/gamma';
import { createListReads } from './reads';
import type { NavigatorReadDeps } from './shared';
import { createTimedReads } from './timed-reads';

export { NavigatorReadError } from './read-error';
export type { GammaEventRecord, NavigatorReadDeps } from './shared';
export type {
  KeysetPage,
  KeysetQuery,
  LiveSweep,
  LiveSweepQuery,
  NavigatorQuery,
  SeriesQuery,
  SlugQuery,
} from './reads';
export type { ByIdQuery, LightKeysetQuery } from './timed-reads';

export function createNavigatorReads(deps: NavigatorReadDeps) {
  return Object.freeze({ ...createListReads(deps), ...createTimedReads(deps) });
}

export type NavigatorReads = ReturnType<typeof createNavigatorReads>;

export const navigatorReads: NavigatorReads = createNavigatorReads({
  restRequest,
  requests: gammaRequests,
  now: Date.now,
});

export const {
  readNavigatorEvents,
  readEventsKeyset,
  readLightKeyset,
  readEventsById,
  readMarketsById,
  readEventsBySlug,
  readEventsBySeries,
  readCarouselTags,
  readLiveSweep,
} = navigatorReads;
