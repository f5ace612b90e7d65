// The pending update of this run: checked in the main window, graded by age,
// installed from any of its three offers.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { invoke, processControl } from '../native';
import { checkForUpdate, type Update } from '../native/updater';
import { useMainWindow } from '../main-window';
import { requiredContext } from '../required-context';
import { skipUpdates } from '../roles';
import {
  criticalKey,
  downloadPercent,
  feedIsConsistent,
  gradeUpdate,
  RECHECK_MS,
  SEVERITY_REFRESH_MS,
  type KeyStore,
  type Severity,
} from './update-rules';
import { useOnlineStatus } from './useOnlineStatus';

export interface DownloadState {
  status: 'idle' | 'downloading' | 'ready' | 'error';
  percent: number;
  message: string;
}

export interface UpdaterValue {
  update: Update | null;
  hasUpdate: boolean;
  version: string | null;
  currentVersion: string | null;
  severity: Severity;
  isCritical: boolean;
  downloadState: DownloadState;
  installAndRelaunch: () => Promise<void>;
}

export const [UpdaterContext, useUpdater] = requiredContext<UpdaterValue>(
  'UpdaterContext',
  'useUpdater must be used within an UpdaterProvider',
);

export interface UpdaterDeps {
  check: () => Promise<Update | null>;
  prepareInstall: () => Promise<unknown>;
  recordShutdownIntent: (reason: string) => Promise<unknown>;
  relaunch: () => Promise<unknown>;
  storage: () => KeyStore | null;
  now: () => number;
}

const pageDeps: UpdaterDeps = {
  check: checkForUpdate,
  prepareInstall: () => invoke('prepare_updater_install'),
  recordShutdownIntent: (reason) => invoke('record_shutdown_intent', { reason }),
  relaunch: () => processControl.restart(),
  storage: () => globalThis.localStorage ?? null,
  now: () => Date.now(),
};

const IDLE: DownloadState = { status: 'idle', percent: 0, message: '' };

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

const release = (u: Update | null | undefined) => {
  u?.close().catch(() => {});
};

export function UpdaterProvider({ children, deps = pageDeps }: { children?: ReactNode; deps?: UpdaterDeps }) {
  const { isMainWindow } = useMainWindow();
  const { isOnline } = useOnlineStatus();
  const checks = isMainWindow && !skipUpdates;
  const [update, setUpdate] = useState<Update | null>(null);
  const [severity, setSeverity] = useState<Severity>('fresh');
  const [downloadState, setDownloadState] = useState<DownloadState>(IDLE);
  const updateRef = useRef<Update | null>(null);
  const checking = useRef(false);
  const installing = useRef(false);
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const keep = useCallback((next: Update | null) => {
    if (updateRef.current && updateRef.current !== next) release(updateRef.current);
    updateRef.current = next;
    setUpdate(next);
  }, []);

  // The version graded critical in this page: it stays so for the page's life.
  const criticalFor = useRef<string | null>(null);
  const grade = useCallback((version: string) => {
    const d = depsRef.current;
    let next = gradeUpdate(d.storage(), version, d.now());
    if (criticalFor.current === version) next = 'critical';
    if (next === 'critical') criticalFor.current = version;
    setSeverity(next);
  }, []);

  const runCheck = useCallback(async () => {
    if (checking.current || installing.current) return;
    checking.current = true;
    try {
      const next = await depsRef.current.check();
      if (installing.current) return release(next);
      if (next && !feedIsConsistent(next.rawJson, next.version, next.currentVersion)) {
        release(next);
        return keep(null);
      }
      if (!next) return keep(null);
      if (next.rawJson.critical === true) {
        criticalFor.current = next.version;
        try {
          depsRef.current.storage()?.setItem(criticalKey(next.version), '1');
        } catch {
          // The grade of this page still follows the feed's mark below.
        }
      }
      const kept = updateRef.current;
      if (kept && kept.version === next.version) release(next);
      else keep(next);
      grade(next.version);
    } catch (err) {
      setDownloadState({ status: 'error', percent: 0, message: errorText(err) });
    } finally {
      checking.current = false;
    }
  }, [grade, keep]);

  // At mount, whenever the window comes back online, and every 2 hours.
  useEffect(() => {
    if (!checks || !isOnline) return;
    void runCheck();
    const timer = setInterval(() => void runCheck(), RECHECK_MS);
    return () => clearInterval(timer);
  }, [checks, isOnline, runCheck]);

  const pendingVersion = update?.version ?? null;
  useEffect(() => {
    if (pendingVersion === null) return;
    const timer = setInterval(() => grade(pendingVersion), SEVERITY_REFRESH_MS);
    return () => clearInterval(timer);
  }, [pendingVersion, grade]);

  // Releases the kept object when the page goes.
  useEffect(() => () => release(updateRef.current), []);

  const installAndRelaunch = useCallback(async () => {
    const u = updateRef.current;
    if (!u || installing.current) return;
    installing.current = true;
    setDownloadState({ status: 'downloading', percent: 0, message: '' });
    try {
      let total = 0;
      let received = 0;
      await u.download((event) => {
        if (event.event === 'Started') {
          total = event.data.contentLength ?? 0;
          setDownloadState({ status: 'downloading', percent: 0, message: '' });
        } else if (event.event === 'Progress') {
          received += event.data.chunkLength;
          setDownloadState({ status: 'downloading', percent: downloadPercent(received, total), message: '' });
        } else {
          setDownloadState({ status: 'ready', percent: 100, message: '' });
        }
      });
      await depsRef.current.prepareInstall().catch(() => {});
      await u.install();
      await depsRef.current.recordShutdownIntent('updater-relaunch').catch(() => {});
      await depsRef.current.relaunch();
    } catch (err) {
      setDownloadState({ status: 'error', percent: 0, message: errorText(err) });
    } finally {
      installing.current = false;
    }
  }, []);

  const value = useMemo<UpdaterValue>(
    () => ({
      update,
      hasUpdate: update !== null,
      version: update?.version ?? null,
      currentVersion: update?.currentVersion ?? null,
      severity,
      isCritical: severity === 'critical',
      downloadState,
      installAndRelaunch,
    }),
    [update, severity, downloadState, installAndRelaunch],
  );
  return <UpdaterContext.Provider value={value}>{children}</UpdaterContext.Provider>;
}
