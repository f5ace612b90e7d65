// What the sign-in page reaches outside itself, gathered in one object so a
// test can hand the page fakes. The page's own version talks to the back end,
// the Polygon nodes, the gamma and data APIs and the exchange's site.

import { clobAuthService } from '../clob/auth-service';
import { decideConnectionMode, runWithProxyFallback } from '../connection/decision';
import { getClobConnectionMode } from '../connection/modes';
import { friendlyError } from '../connection/taxonomy';
import { showErrorToast } from '../connection/toast-gate';
import { HOSTS } from '../frontdoor/endpoints';
import { defaultHeaders, restRequest } from '../frontdoor/rest-request';
import { positionsRequest, tradesRequest } from '../requests/data-api';
import { profileSearchRequest } from '../requests/gamma';
import {
  clearKeyFromKeychain,
  clearSigner,
  hasBackend,
  loadSignerFromKeychain,
  previewSignerAddress,
  readKeychainAddress,
  saveKeyToKeychain,
} from '../signer/commands';
import { invoke, openExternal } from '../../shell/native';
import { discoverFunders, type Discovery } from './discover';
import { createWithPolygonNode, inspectAddress, readLiveBeacon, type Inspection } from './polygon';
import { profileWallet, readGeoblock, type ConnectionCheck, type PasteAnswer } from './rules';
import { WALLET_SETTINGS } from './wallets';

export const CONNECTION_TEST_MS = 8000;

export interface SignInServices {
  hasBackend(): boolean;
  previewSignerAddress(privateKey: string): Promise<string>;
  readKeychainAddress(): Promise<string | null>;
  loadSignerFromKeychain(): Promise<string | null>;
  saveKeyToKeychain(privateKey: string): Promise<boolean>;
  clearKeyFromKeychain(): Promise<boolean>;
  clearSigner(): Promise<void>;
  /** The back end's paste command with `clear` true. */
  clipboardReadForPaste(): Promise<PasteAnswer>;
  readClipboard(): Promise<string>;
  writeClipboard(text: string): Promise<void>;
  discover(signer: string): Promise<Discovery>;
  inspect(address: string, unrecognisedLabel: string): Promise<Inspection>;
  lookupProfile(username: string): Promise<string | null>;
  testConnection(): Promise<ConnectionCheck>;
  decideConnectionMode(): Promise<unknown>;
  clearAuthClientCache(): void;
  withProxyFallback<T>(action: (showErrorToast: boolean) => Promise<T>, toast: boolean): Promise<T>;
  friendlyError(error: unknown): string;
  openExternal(url: string): Promise<void>;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  now(): Date;
}

const withNode = createWithPolygonNode();
let liveBeacon: string | null | undefined;
let beaconRead: Promise<void> | undefined;

/** The factory's live beacon, read once per page; its derivation joins detections after it arrives. */
function readBeaconOnce(): void {
  if (beaconRead || !WALLET_SETTINGS.depositFactory) return;
  beaconRead = readLiveBeacon(WALLET_SETTINGS.depositFactory, withNode).then(
    (beacon) => void (liveBeacon = beacon),
    () => void (liveBeacon = null),
  );
}

async function knownToExchange(address: string): Promise<boolean> {
  const one = { userAddress: address, filterType: 'TOKENS', filterAmount: 1, limit: 1 };
  const [positions, trades] = await Promise.all([
    restRequest(positionsRequest.get(one).url),
    restRequest(tradesRequest.get(one).url),
  ]);
  const hasOne = (r: { status: number; data: unknown }, parse: (a: unknown) => unknown[] | null) =>
    r.status === 200 && (parse(r.data)?.length ?? 0) > 0;
  return hasOne(positions, positionsRequest.parse) || hasOne(trades, tradesRequest.parse);
}

export const pageSignInServices: SignInServices = {
  hasBackend,
  previewSignerAddress,
  readKeychainAddress,
  loadSignerFromKeychain,
  saveKeyToKeychain,
  clearKeyFromKeychain,
  clearSigner,
  clipboardReadForPaste: () => invoke<PasteAnswer>('clipboard_read_for_paste', { clear: true }),
  readClipboard: () => navigator.clipboard.readText(),
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  discover: (signer) => {
    readBeaconOnce();
    return discoverFunders(signer, { withNode, liveBeacon: () => liveBeacon, knownToExchange });
  },
  inspect: (address, unrecognised) => inspectAddress(address, withNode, unrecognised),
  lookupProfile: async (username) => {
    const answer = await restRequest(profileSearchRequest.get({ q: username }).url);
    if (answer.status !== 200) throw new Error(`The profile search answered ${answer.status}`);
    return profileWallet(answer.data, username);
  },
  testConnection: async () => {
    try {
      const answer = await restRequest(`${HOSTS.site}/api/geoblock`, {
        headers: defaultHeaders(),
        signal: AbortSignal.timeout(CONNECTION_TEST_MS),
      });
      return answer.status === 200 ? readGeoblock(answer.data) : { state: 'failed' };
    } catch {
      return { state: 'failed' };
    }
  },
  decideConnectionMode: () => decideConnectionMode(),
  clearAuthClientCache: () => clobAuthService.clearAuthClientCache(),
  withProxyFallback: (action, toast) =>
    runWithProxyFallback(action, {
      toast,
      readMode: () => getClobConnectionMode(),
      clearAuthClientCache: () => clobAuthService.clearAuthClientCache(),
      showError: (text) => showErrorToast(text),
    }),
  friendlyError,
  openExternal,
  storage: globalThis.localStorage,
  now: () => new Date(),
};
