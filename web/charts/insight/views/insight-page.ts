// What one insight page shares between its parts: the reads through the
// back end's HTTP plugin, the profile cache and look-up, the position cache
// and the label store over the application folder's labels file.

import { HOSTS } from '../../../session/frontdoor/endpoints';
import { restRequest } from '../../../session/frontdoor/rest-request';
import {
  closedPositionsRequest,
  holdersRequest,
  leaderboardPnlRequest,
  positionsRequest,
  tradesRequest,
  userStatsRequest,
} from '../../../session/requests/data-api';
import { clobDescriptors } from '../../../streams/rest';
import { emit } from '../../../shell/native';
import { fsPlugin } from '../../../shell/native/fs';
import { openExternal } from '../../../shell/native/plugins';
import { createLabelStore, LABELS_FILE, makePageId } from '../holder-labels';
import { createPositionCache, createProfileLookup, ProfileCache } from '../profiles';
import { profileUrl } from '../holders';

/** The answer's data for status 200, else null (a failed read). */
export async function read200(url: string): Promise<unknown> {
  try {
    const answer = await restRequest(url);
    return answer.status === 200 ? answer.data : null;
  } catch {
    return null;
  }
}

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const profileCache = new ProfileCache(pageStorage(), Date.now);

let writeTimer: ReturnType<typeof setTimeout> | null = null;
function scheduleProfileWrite(): void {
  if (writeTimer !== null) return;
  writeTimer = setTimeout(() => {
    writeTimer = null;
    profileCache.write();
  }, 1_000);
}
if (typeof window !== 'undefined') {
  window.addEventListener('pagehide', () => profileCache.write());
  window.addEventListener('storage', (e) => {
    if (e.key === 'sonarProfiles.v1') profileCache.read();
  });
}
profileCache.read();

export const lookUpProfile = createProfileLookup({
  cache: profileCache,
  now: Date.now,
  persisted: scheduleProfileWrite,
  sources: {
    pnl: async (wallet) =>
      leaderboardPnlRequest.parse(await read200(leaderboardPnlRequest.get({ userAddress: wallet }).url))?.amount ??
      null,
    stats: async (wallet) => {
      const stats = userStatsRequest.parse(await read200(userStatsRequest.get({ userAddress: wallet }).url));
      if (!stats) return null;
      return { trades: stats.trades, createdAt: stats.joinDate === null ? null : Date.parse(stats.joinDate) };
    },
  },
});

export const holderPositions = createPositionCache<Record<string, unknown>>(async (wallet, condition) => {
  const answer = positionsRequest.parse(
    await read200(
      positionsRequest.get({ userAddress: wallet, conditionId: condition, filterType: 'TOKENS', filterAmount: 0.1 })
        .url,
    ),
  );
  return answer ? [...answer] : null;
}, Date.now);

export const insightReads = {
  holders: (condition: string, limit: number) =>
    read200(holdersRequest.get({ conditionId: condition, limit, minBalance: 1 }).url).then((a) =>
      holdersRequest.parse(a),
    ),
  market: (condition: string) => read200(clobDescriptors.market.request({ conditionId: condition }).url),
  positions: (wallet: string, condition: string) =>
    read200(
      positionsRequest.get({ userAddress: wallet, conditionId: condition, filterType: 'TOKENS', filterAmount: 0.1 })
        .url,
    ).then((a) => positionsRequest.parse(a)),
  closed: (wallet: string, condition: string) =>
    read200(closedPositionsRequest.get({ userAddress: wallet, market: condition }).url).then((a) =>
      closedPositionsRequest.parse(a),
    ),
  /** The market's latest trades (all takers), or a page of older ones after `cursor`. */
  marketTrades: (condition: string, limit: number, cursor?: string) =>
    read200(tradesRequest.get({ conditionId: condition, limit, cursor, takerOnly: true }).url).then((a) =>
      tradesRequest.parse(a),
    ),
  trades: (wallet: string, condition: string) =>
    read200(tradesRequest.get({ conditionId: condition, userAddress: wallet, limit: 50, takerOnly: false }).url).then(
      (a) => tradesRequest.parse(a),
    ),
};

export const labelStore = createLabelStore({
  files: {
    exists: () => fsPlugin.exists(LABELS_FILE, { baseDir: 'AppLocalData' }),
    read: () => fsPlugin.readTextFile(LABELS_FILE, { baseDir: 'AppLocalData' }),
    write: (text) => fsPlugin.writeTextFile(LABELS_FILE, text, { baseDir: 'AppLocalData' }),
    mkdir: () => fsPlugin.mkdir('', { baseDir: 'AppLocalData', recursive: true }),
  },
  emit: (event, payload) => emit(event, payload),
  now: Date.now,
  pageId: makePageId(Date.now()),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
});

/** Opens the wallet's public profile page in the system browser; nothing for a malformed wallet. */
export function openProfile(wallet: string): void {
  const url = profileUrl(wallet, HOSTS.site);
  if (url) void openExternal(url).catch(() => {});
}
