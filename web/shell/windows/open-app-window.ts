// The one opener of secondary windows. Opening is idempotent per label: a
// request for a label being opened or already open focuses that window. The
// opener reports the opening to the back end (opening, then opened or
// open-failed) and, for a window with a remembered place, creates it hidden
// for the placement to reveal. No failing notice or slot call stops an
// opening.

import {
  allWindowLabels,
  invoke as nativeInvoke,
  listen as nativeListen,
  windowControls,
  type Monitor,
  type Unlisten,
  type WindowControls,
} from '../native';
import { isBrowserBuild, pageTestHooks } from '../roles';
import { settledWithin } from './close-window';

export const OPEN_SETTLE_MS = 10_000;
export const OPENING_NOTICE_WAIT_MS = 400;
export const DEFAULT_WINDOW_WIDTH = 288;
export const DEFAULT_WINDOW_HEIGHT = 800;
const FALLBACK_MONITOR_WIDTH = 1920;
const HEIGHT_WITHOUT_WORK_AREA = 48;

export interface PlacedRect {
  x: number;
  y: number;
  width?: number;
  height?: number;
}

export interface OpenPosition {
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  placed?: { rect?: PlacedRect | null } | null;
}

export interface OpenOptions {
  title?: string;
  width?: number;
  height?: number;
  url?: string;
  sortInWindowOnOpen?: boolean;
  alwaysOnTop?: boolean;
  position?: OpenPosition | null;
  slotClaimed?: boolean;
}

/** What the opener asks the shell to create. */
export interface CreateRequest {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  x?: number;
  y: number;
  visible: boolean;
  alwaysOnTop: boolean;
  preventOverflow: true;
  skipTaskbar: false;
  decorations: true;
  titleBarStyle: 'Overlay';
  hiddenTitle: true;
  transparent: false;
}

export interface OpenerDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, callback: (message: { payload: unknown }) => void) => Promise<Unlisten>;
  windowLabels: () => Promise<string[]>;
  controls: (label: string) => Pick<WindowControls, 'setFocus' | 'currentMonitor' | 'setPosition' | 'setAlwaysOnTop'>;
  browserBuild: boolean;
  openInBrowser: (label: string, url: string) => Window | false;
}

export type AppWindow = ReturnType<OpenerDeps['controls']> | Window | false;

/** The stats window of an event: "radar-" and the id's letters, digits, "_" and "-". */
export function statsWindowLabel(eventId: string): string {
  return `radar-${String(eventId).replace(/[^A-Za-z0-9_-]/g, '')}`;
}

/**
 * The page a window of that label shows unless told otherwise. The hash comes
 * straight after the file: a path below it ("index.html/") would resolve the
 * page's own relative assets under it and leave the window blank.
 */
export function defaultWindowUrl(label: string): string {
  if (label.includes('::::')) return 'index.html#/singleLadder';
  if (label.includes('marketView') && label.includes(':::')) return 'index.html#/marketView';
  return 'index.html#/';
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

interface Screen {
  width: number;
  height: number;
  work: { x: number; y: number; width: number; height: number } | null;
}

function logicalScreen(monitor: Monitor | null | undefined): Screen {
  const scale = monitor && finite(monitor.scaleFactor) && monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  if (!monitor || !finite(monitor.size?.width) || !finite(monitor.size?.height)) {
    return { width: FALLBACK_MONITOR_WIDTH, height: DEFAULT_WINDOW_HEIGHT, work: null };
  }
  const area = monitor.workArea;
  const work =
    area && finite(area.size?.width) && finite(area.size?.height)
      ? {
          x: Math.floor((area.position?.x ?? 0) / scale) || 0,
          y: Math.floor((area.position?.y ?? 0) / scale) || 0,
          width: Math.floor(area.size.width / scale),
          height: Math.floor(area.size.height / scale),
        }
      : null;
  return { width: Math.floor(monitor.size.width / scale), height: Math.floor(monitor.size.height / scale), work };
}

/** Size and place of a new window on the opener's monitor. */
export function windowGeometry(
  screen: Screen,
  options: OpenOptions,
): { width: number; height: number; x: number | undefined; y: number } {
  let height: number;
  if (finite(options.height) && options.height > 0) {
    height = screen.work ? Math.min(options.height, screen.work.height) : options.height;
  } else {
    height = screen.work ? Math.min(screen.work.height, screen.height) : screen.height - HEIGHT_WITHOUT_WORK_AREA;
  }
  const requested = finite(options.width) ? options.width : DEFAULT_WINDOW_WIDTH;
  let width = Math.min(requested, screen.work ? screen.work.width : screen.width);
  const position = options.position;
  if (position && finite(position.x) && finite(position.y)) {
    if (finite(position.width)) width = position.width;
    if (finite(position.height)) height = position.height;
    return { width, height, x: position.x, y: position.y };
  }
  const y = screen.work?.y ?? 0;
  if (options.sortInWindowOnOpen ?? true) return { width, height, x: undefined, y };
  const left = screen.work?.x ?? 0;
  const free = (screen.work?.width ?? screen.width) - width;
  return { width, height, x: left + Math.floor(free / 2), y };
}

interface Pending {
  settled: Promise<boolean>;
  window: Promise<AppWindow>;
}

export function createOpener(deps: OpenerDeps) {
  const pending = new Map<string, Pending>();
  const quiet = (p: () => Promise<unknown>) => {
    try {
      void p().catch(() => {});
    } catch {
      /* ignored */
    }
  };
  const unopened = (label: string) => quiet(() => deps.invoke('window_slot_unopened', { label }));

  async function create(
    label: string,
    options: OpenOptions,
    settle: (ok: boolean) => void,
    constructed: () => void,
  ): Promise<AppWindow> {
    const controls = deps.controls(label);
    if ((await deps.windowLabels()).includes(label)) {
      settle(true);
      if (options.slotClaimed) unopened(label);
      quiet(() => controls.setFocus());
      return controls;
    }
    const monitor = await deps
      .controls(currentLabel())
      .currentMonitor()
      .catch(() => null);
    const geometry = windowGeometry(logicalScreen(monitor), options);
    const rect = options.position?.placed?.rect ?? null;
    let hidden = false;
    if (rect) hidden = (await settledWithin(deps.invoke('window_slot_opening', { label }), OPEN_SETTLE_MS)) === true;
    await settledWithin(deps.invoke('notify_window_opening', { label }), OPENING_NOTICE_WAIT_MS);

    let heard = false;
    const unlisteners: Array<Promise<Unlisten>> = [];
    const done = () => {
      for (const u of unlisteners) void u.then((f) => f()).catch(() => {});
    };
    const onCreated = () => {
      if (heard) return;
      heard = true;
      done();
      settle(true);
      if (hidden && rect) quiet(() => deps.invoke('window_slot_opener_move', { label, x: rect.x, y: rect.y }));
      else if (geometry.x !== undefined) quiet(() => controls.setPosition({ x: geometry.x ?? 0, y: geometry.y }));
      if (options.alwaysOnTop) quiet(() => controls.setAlwaysOnTop(true));
      quiet(() => deps.invoke('notify_window_opened', { label }));
    };
    const onError = () => {
      if (heard) return;
      heard = true;
      done();
      settle(false);
      setTimeout(() => quiet(() => deps.invoke('notify_window_open_failed', { label })), 0);
    };
    unlisteners.push(deps.listen(`zr://created//${label}`, onCreated), deps.listen(`zr://error//${label}`, onError));
    await Promise.allSettled(unlisteners);
    const request: CreateRequest = {
      label,
      url: options.url ?? defaultWindowUrl(label),
      title: options.title ?? label,
      width: geometry.width,
      height: geometry.height,
      ...(geometry.x !== undefined ? { x: geometry.x } : {}),
      y: geometry.y,
      visible: !hidden,
      alwaysOnTop: options.alwaysOnTop ?? false,
      preventOverflow: true,
      skipTaskbar: false,
      decorations: true,
      titleBarStyle: 'Overlay',
      hiddenTitle: true,
      transparent: false,
    };
    constructed();
    // A refusal before the shell tried counts as the window's error.
    void deps.invoke('plugin:window|create', { ...request }).catch(onError);
    return controls;
  }

  function openAppWindow(label: string, options: OpenOptions = {}): Promise<AppWindow> {
    if (deps.browserBuild) return Promise.resolve(deps.openInBrowser(label, options.url ?? defaultWindowUrl(label)));
    const existing = pending.get(label);
    if (existing) {
      void existing.settled.then((ok) => {
        if (ok) quiet(() => deps.controls(label).setFocus());
      });
      return existing.window;
    }
    let resolveSettled!: (ok: boolean) => void;
    let isSettled = false;
    const settled = new Promise<boolean>((resolve) => {
      resolveSettled = resolve;
    });
    const settle = (ok: boolean) => {
      if (isSettled) return;
      isSettled = true;
      resolveSettled(ok);
    };
    let wasConstructed = false;
    const timer = setTimeout(() => {
      if (isSettled) return;
      settle(false);
      if (options.slotClaimed) unopened(label);
    }, OPEN_SETTLE_MS);
    const window = create(label, options, settle, () => {
      wasConstructed = true;
    }).catch((error: unknown) => {
      settle(false);
      if (options.slotClaimed && !wasConstructed) unopened(label);
      throw error;
    });
    const entry: Pending = { settled, window };
    pending.set(label, entry);
    void settled.then(() => {
      clearTimeout(timer);
      if (pending.get(label) === entry) pending.delete(label);
    });
    return window;
  }

  async function waitWindowSettled(label: string): Promise<boolean> {
    const entry = pending.get(label);
    if (entry) return entry.settled;
    if (deps.browserBuild) return true;
    try {
      return (await deps.windowLabels()).includes(label);
    } catch {
      return false;
    }
  }

  return { openAppWindow, waitWindowSettled };
}

function currentLabel(): string {
  return (typeof window !== 'undefined' && window.__ZR_WINDOW__?.label) || 'main';
}

function browserTab(label: string, url: string): Window | false {
  const route = url.replace(/^index\.html\/?/, '');
  const address = `${location.origin}/${route}`;
  return window.open(address, label) ?? false;
}

const pageOpener = createOpener({
  invoke: (cmd, args) => nativeInvoke(cmd, args),
  listen: (event, callback) => nativeListen(event, callback),
  windowLabels: allWindowLabels,
  controls: windowControls,
  browserBuild: isBrowserBuild,
  openInBrowser: browserTab,
});

export const openAppWindow = pageOpener.openAppWindow;
export const waitWindowSettled = pageOpener.waitWindowSettled;

/** The event by which automation builds open a window from outside the page. */
export const TEST_OPEN_WINDOW_EVENT = 'zr-test-open-window';

/** Automation builds only: a page event {label, options} opens a window through the opener. */
export function installOpenWindowTestHook(target: Pick<Document, 'addEventListener'> = document): void {
  if (!pageTestHooks) return;
  target.addEventListener(TEST_OPEN_WINDOW_EVENT, (event) => {
    try {
      const { label, options } = JSON.parse(String((event as CustomEvent).detail)) as {
        label: string;
        options?: OpenOptions;
      };
      void openAppWindow(label, options).catch(() => {});
    } catch {
      /* a malformed request opens nothing */
    }
  });
}
