// The application's shutdown once the user confirmed closing the main window:
// streams stopped, every window destroyed through the serialised close (the
// main window last), and an exit forced, with its reason journaled, when
// windows refuse to go.

import { deadline, settledWithin, type ClosableWindow, type CloseOptions } from './close-window';

export const STOP_ALL_STREAMS_WAIT_MS = 1_500;
export const WINDOW_LIST_TIMEOUT_MS = 2_000;
export const SURVIVOR_CHECK_MS = 600;
export const SHUTDOWN_INTENT_WAIT_MS = 300;
export const PER_WINDOW_SHARE_MS = 1_520;
export const MIN_SHUTDOWN_BUDGET_MS = 3_000;

export type ShutdownReason = 'close-teardown-timeout' | 'close-windows-survived' | 'close-threw';

export function shutdownBudgetMs(windowCount: number): number {
  return Math.max(MIN_SHUTDOWN_BUDGET_MS, PER_WINDOW_SHARE_MS * windowCount);
}

export interface ShutdownDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  windowLabels: () => Promise<string[]>;
  windowOf: (label: string) => ClosableWindow;
  closeWindowSerialised: (win: ClosableWindow, options?: CloseOptions) => Promise<void>;
  exit: (code: number) => Promise<void>;
  onShuttingDown: (shuttingDown: boolean) => void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const TIMED_OUT = Symbol('timed out');

export function createShutdown(deps: ShutdownDeps) {
  let running = false;

  const setRunning = (value: boolean) => {
    running = value;
    deps.onShuttingDown(value);
  };

  async function forceExit(reason: ShutdownReason): Promise<void> {
    await settledWithin(
      Promise.resolve().then(() => deps.invoke('record_shutdown_intent', { reason })),
      SHUTDOWN_INTENT_WAIT_MS,
    );
    try {
      await deps.exit(0);
    } catch (error) {
      console.error('Force exit failed:', error);
      setRunning(false);
    }
  }

  const listWindows = () =>
    deadline(deps.windowLabels(), WINDOW_LIST_TIMEOUT_MS, () => new Error('getAllWindows timed out'));

  async function closeEverything(): Promise<ShutdownReason | null> {
    try {
      await deadline(
        deps.invoke('stop_all_streams'),
        STOP_ALL_STREAMS_WAIT_MS,
        () => new Error('stop_all_streams did not settle'),
      );
    } catch (error) {
      console.error('Error stopping all Ridivedaza streams before close:', error);
    }
    const labels = await listWindows();
    const ordered = [...labels.filter((l) => l !== 'main'), ...labels.filter((l) => l === 'main')];
    const closes = ordered.map((label) =>
      deps.closeWindowSerialised(deps.windowOf(label), { useDestroy: true }).catch((error: unknown) => {
        console.error('Error destroying window:', error);
      }),
    );
    const finished = await Promise.race([
      Promise.all(closes),
      sleep(shutdownBudgetMs(labels.length)).then(() => TIMED_OUT),
    ]);
    if (finished === TIMED_OUT) return 'close-teardown-timeout';
    await sleep(SURVIVOR_CHECK_MS);
    const left = await listWindows().catch(() => null);
    if (left === null || left.length > 0) return 'close-windows-survived';
    return null;
  }

  /** Runs the shutdown; a second call while one runs is ignored. */
  async function shutDown(): Promise<void> {
    if (running) return;
    setRunning(true);
    let reason: ShutdownReason | null;
    try {
      reason = await closeEverything();
    } catch (error) {
      console.error('Error closing all windows:', error);
      reason = 'close-threw';
    }
    if (reason) await forceExit(reason);
  }

  return { shutDown, isShuttingDown: () => running };
}
