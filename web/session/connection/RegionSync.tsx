// Keeps the gateway's region the same in every window. The main window probes
// once per load and answers requests; the other windows forget what was
// stored, ask main once they listen, and take main's word without passing it
// on. A change of region arms or clears the read stand-down.
//
// Window events: "gateway-region-changed" {region, at, source} (or its JSON
// text) and "gateway-region-request" (no payload).

import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';

import { emit as nativeEmit, getCurrentWindow, listen as nativeListen } from '../../shell/native';
import { MAIN_WINDOW_LABEL } from '../frontdoor/endpoints';
import { readBackoff as pageBackoff, type ReadBackoff } from '../frontdoor/read-backoff';
import { clobAuthService } from '../clob/auth-service';
import { pageRegion, type RegionStore } from './region-store';
import { showWarningToast } from './toast-gate';

export const REGION_CHANGED_EVENT = 'gateway-region-changed';
export const REGION_REQUEST_EVENT = 'gateway-region-request';
export const REGION_TOAST_ID = 'gateway-region-blocked';
export const REGION_TOAST_MS = 4_000;

type Listen = (event: string, callback: (message: { payload: unknown }) => void) => Promise<() => void>;

export interface RegionSyncOptions {
  isMain: boolean;
  /** Whether main probes now; false when this page load has probed already. */
  probe?: boolean;
  store: RegionStore;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<void>;
  isSignedIn: () => boolean;
  isProxyEgress: () => boolean;
  backoff: Pick<ReadBackoff, 'armStandDown' | 'clearStandDown'>;
  /** The region toast, main window only, at most once per load. */
  warnBlocked: () => void;
}

/** Starts the sync of one window; the returned function stops it. */
export function startRegionSync({
  isMain,
  probe = isMain,
  store,
  listen,
  emit,
  isSignedIn,
  isProxyEgress,
  backoff,
  warnBlocked,
}: RegionSyncOptions): () => void {
  let stopped = false;
  let warned = false;
  const unlistens: Array<() => void> = [];
  const hold = (pending: Promise<() => void>): Promise<void> =>
    pending.then(
      (unlisten) => {
        if (stopped) unlisten();
        else unlistens.push(unlisten);
      },
      () => {},
    );
  const send = (): void => {
    const { region, at, source } = store.getRegion();
    if (region === 'open' || region === 'restricted')
      void emit(REGION_CHANGED_EVENT, { region, at, source }).catch(() => {});
  };
  const maybeWarn = (): void => {
    if (!isMain || warned) return;
    if (store.getRegion().region === 'restricted' && isSignedIn() && isProxyEgress()) {
      warned = true;
      warnBlocked();
    }
  };

  const removeListener = store.onRegionChange((next, previous, meta) => {
    if (next.region === previous.region) return;
    if (next.region === 'restricted' && isSignedIn() && isProxyEgress()) backoff.armStandDown();
    if (next.region === 'open') backoff.clearStandDown();
    if (meta.via !== 'remote') send();
    maybeWarn();
  });

  if (isMain) {
    void hold(listen(REGION_REQUEST_EVENT, () => send()));
    if (probe) void store.probeGatewayRegion();
    maybeWarn();
  } else {
    store.forgetStoredRegion();
    void hold(listen(REGION_CHANGED_EVENT, (message) => void store.applyRemoteRegion(message.payload))).then(() => {
      if (!stopped) void emit(REGION_REQUEST_EVENT).catch(() => {});
    });
  }

  return () => {
    stopped = true;
    removeListener();
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
}

let probedThisLoad = false;
let warnedThisLoad = false;

/** Mounted once in every window by the shell. */
export function RegionSync({ isSignedIn }: { isSignedIn: boolean }) {
  const { t } = useTranslation();
  const signedIn = useRef(isSignedIn);
  signedIn.current = isSignedIn;

  useEffect(() => {
    const isMain = getCurrentWindow().label === MAIN_WINDOW_LABEL;
    // One probe and one region toast per page load, even when the component mounts again.
    const probe = isMain && !probedThisLoad;
    if (isMain) probedThisLoad = true;
    return startRegionSync({
      isMain,
      probe,
      store: pageRegion,
      listen: nativeListen as Listen,
      emit: nativeEmit,
      isSignedIn: () => signedIn.current,
      isProxyEgress: () => clobAuthService.isProxyEgress(),
      backoff: pageBackoff,
      warnBlocked: () => {
        if (warnedThisLoad) return;
        warnedThisLoad = true;
        showWarningToast(t('region.sessionBlocked'), { toastId: REGION_TOAST_ID, autoClose: REGION_TOAST_MS });
      },
    });
  }, [t]);

  return null;
}
