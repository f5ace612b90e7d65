// The script of a stats widget's frame (radar-frame.html), built on its own as
// a classic script at /radar-frame/widget-host.js. The frame is sandboxed
// with scripts only, so it has an opaque origin: before the outside loader
// runs, every page-visible way back into the application is removed, the
// loader gets a working storage (the real one throws there), and the frame
// reports its height to the stats page, the only message it ever sends.

/** The widget service's loader, baked in by the build from its setting. */
declare const __ZR_WIDGET_LOADER_URL__: string | undefined;

export const FRAME_SOURCE = 'sr-widget-frame';
export const PROBE_KEY = '__sr_probe__';
export const LOADER_SCRIPT_ID = 'sir-widget-loader';
export const DEFAULT_WIDGET = 'match.matchList';
export const MOUNT_RETRY_MS = 100;
export const MOUNT_RETRIES = 50;
export const MEASURE_EVERY_MS = 1_000;

// The bridge lives only in the top frame's isolated world; these are the
// names this shell could ever show page script, removed as a second line.
const BRIDGE_GLOBALS = ['__ZR_WINDOW__', 'webkit'] as const;

type Scope = Window & typeof globalThis & Record<string, unknown>;

export function dropBridgeGlobals(scope: Scope = window as Scope): void {
  for (const name of BRIDGE_GLOBALS) {
    try {
      delete scope[name];
    } catch {
      /* a name the engine keeps is still shadowed below */
    }
    try {
      Object.defineProperty(scope, name, { value: undefined, configurable: false, writable: false });
    } catch {
      /* ignored */
    }
  }
}

/** An in-memory web storage for the frame's life, keys in the order they were first set. */
export function memoryStorage(): Storage {
  const items = new Map<string, string>();
  const store = {
    get length() {
      return items.size;
    },
    key: (index: number) => [...items.keys()][index] ?? null,
    getItem: (key: string) => items.get(String(key)) ?? null,
    setItem: (key: string, value: string) => void items.set(String(key), String(value)),
    removeItem: (key: string) => void items.delete(String(key)),
    clear: () => items.clear(),
  };
  return store as Storage;
}

function usable(read: () => Storage | null | undefined): boolean {
  try {
    const store = read();
    if (!store) return false;
    store.setItem(PROBE_KEY, '1');
    store.removeItem(PROBE_KEY);
    return true;
  } catch {
    return false;
  }
}

export function installEphemeralStorage(scope: Scope = window as Scope): void {
  for (const name of ['localStorage', 'sessionStorage'] as const) {
    if (usable(() => scope[name])) continue;
    try {
      Object.defineProperty(scope, name, { value: memoryStorage(), configurable: true, writable: false });
    } catch {
      /* the loader then runs without that storage */
    }
  }
}

export function reportHeight(scope: Scope = window as Scope): () => void {
  let last = 0;
  const measure = () => {
    const root = scope.document.getElementById('sr-root');
    if (!root) return;
    const height = Math.ceil(root.getBoundingClientRect().height);
    if (!(height > 0) || height === last) return;
    last = height;
    scope.parent.postMessage({ source: FRAME_SOURCE, height }, '*');
  };
  if (typeof scope.ResizeObserver === 'function')
    new scope.ResizeObserver(measure).observe(scope.document.documentElement);
  scope.addEventListener('load', measure);
  scope.setInterval(measure, MEASURE_EVERY_MS);
  return measure;
}

export interface FrameParams {
  widget: string;
  options: Record<string, unknown>;
  matchId: string;
  uniqueTournamentId: string;
  seasonId: string;
  sportId: string;
  language: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function readParams(search: string): FrameParams {
  const query = new URLSearchParams(search);
  let widget = DEFAULT_WIDGET;
  let options: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(query.get('widget') ?? '');
    if (typeof parsed === 'string') widget = parsed;
    else if (isObject(parsed) && typeof parsed.name === 'string') {
      widget = parsed.name;
      if (isObject(parsed.options)) options = parsed.options;
    }
  } catch {
    /* the default widget */
  }
  return {
    widget,
    options,
    matchId: query.get('matchId') ?? '',
    uniqueTournamentId: query.get('uniqueTournamentId') ?? '',
    seasonId: query.get('seasonId') ?? '',
    sportId: query.get('sportId') ?? '',
    language: query.get('language') || 'en',
  };
}

type Loader = (action: string, root: Element, widget: string, options: Record<string, unknown>) => void;

export function mountWidget(scope: Scope, params: FrameParams): boolean {
  const loader = scope.SIR as Loader | undefined;
  const root = scope.document.getElementById('sr-root');
  if (typeof loader !== 'function' || !root) return false;
  root.replaceChildren();
  const options = {
    matchId: params.matchId,
    uniqueTournamentId: params.uniqueTournamentId,
    seasonId: params.seasonId,
    sportId: params.sportId,
    ...params.options,
  };
  try {
    loader('addWidget', root, params.widget, options);
  } catch (error) {
    console.error('addWidget failed:', error instanceof Error ? error.message : String(error));
  }
  return true;
}

/** Adds the loader script; once loaded, mounts, retrying every 100 ms at most 50 more times. */
export function loadWidget(scope: Scope, params: FrameParams, loaderUrl: string): void {
  scope.SIR_CONFIG = { language: params.language };
  const script = scope.document.createElement('script');
  script.id = LOADER_SCRIPT_ID;
  script.src = loaderUrl;
  script.async = true;
  script.setAttribute('data-sr-language', params.language);
  script.addEventListener('load', () => {
    let left = MOUNT_RETRIES;
    const attempt = () => {
      if (mountWidget(scope, params) || left-- <= 0) return;
      scope.setTimeout(attempt, MOUNT_RETRY_MS);
    };
    attempt();
  });
  scope.document.head.appendChild(script);
}

export function startWidgetHost(scope: Scope, loaderUrl: string): void {
  // Marks the frame page as served with its host, whether or not a widget follows.
  scope.document.getElementById('sr-root')?.setAttribute('data-mounted', 'widget-host');
  dropBridgeGlobals(scope);
  installEphemeralStorage(scope);
  reportHeight(scope);
  const params = readParams(scope.location.search);
  if (params.matchId === '') return;
  loadWidget(scope, params, loaderUrl);
}

if (typeof __ZR_WIDGET_LOADER_URL__ === 'string' && typeof window !== 'undefined') {
  window.addEventListener('contextmenu', (e) => e.preventDefault());
  startWidgetHost(window as Scope, __ZR_WIDGET_LOADER_URL__);
}
