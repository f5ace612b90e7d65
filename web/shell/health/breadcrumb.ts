// Every five minutes the page leaves a breadcrumb of its state in the crash
// journal (live listeners, open windows, uptime), so a later report shows how
// the page stood before it went wrong.

import { useEffect } from 'react';

import { allWindowLabels, getCurrentWindow } from '../native';
import { liveListenerCount } from '../useWindowEvent';
import { sendHealthReport } from './report';

export const BREADCRUMB_INTERVAL_MS = 300_000;

const scriptLoadedAt = Date.now();

export interface BreadcrumbPayload {
  listener_count: number;
  uptime_sec: number;
  window_count: number;
  window_label: string;
}

export interface BreadcrumbDeps {
  listenerCount: () => number;
  listWindows: () => Promise<readonly unknown[]>;
  label: () => string;
  now: () => number;
  loadedAt: number;
  send: (payload: BreadcrumbPayload) => void;
}

export const pageBreadcrumbDeps: BreadcrumbDeps = {
  listenerCount: liveListenerCount,
  listWindows: allWindowLabels,
  label: () => (window.__ZR_WINDOW__ ? getCurrentWindow().label : 'unknown'),
  now: Date.now,
  loadedAt: scriptLoadedAt,
  send: (payload) => sendHealthReport('record_health_breadcrumb', { payload }),
};

function readLabel(deps: BreadcrumbDeps): string {
  try {
    return deps.label() || 'unknown';
  } catch {
    return 'unknown';
  }
}

async function windowCount(deps: BreadcrumbDeps): Promise<number> {
  try {
    const list = await deps.listWindows();
    return Array.isArray(list) ? list.length : 0;
  } catch {
    return 0;
  }
}

/** Starts the reports; the returned function stops them, and nothing is sent after it. */
export function startBreadcrumbs(deps: BreadcrumbDeps = pageBreadcrumbDeps): () => void {
  const label = readLabel(deps);
  let live = true;
  const tick = async () => {
    let listeners = 0;
    try {
      listeners = deps.listenerCount();
    } catch {
      listeners = 0;
    }
    const windows = await windowCount(deps);
    if (!live) return;
    const uptime = Math.max(0, Math.floor((deps.now() - deps.loadedAt) / 1000));
    try {
      deps.send({ listener_count: listeners, uptime_sec: uptime, window_count: windows, window_label: label });
    } catch {
      /* fire-and-forget */
    }
  };
  const timer = setInterval(() => void tick(), BREADCRUMB_INTERVAL_MS);
  return () => {
    live = false;
    clearInterval(timer);
  };
}

export function useHealthBreadcrumb(deps: BreadcrumbDeps = pageBreadcrumbDeps): void {
  useEffect(() => startBreadcrumbs(deps), [deps]);
}
