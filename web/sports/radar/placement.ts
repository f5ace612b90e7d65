// Where the stats window goes when it opens: the full height of its monitor,
// beside the other open windows, or only its height when the user keeps
// windows where they open.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PlacementWindow {
  label: string;
  isMinimized: () => Promise<boolean>;
  /** Physical pixels. */
  outerPosition: () => Promise<{ x: number; y: number }>;
  outerSize: () => Promise<{ width: number; height: number }>;
}

export interface PlacementDeps {
  self: PlacementWindow & {
    innerSize: () => Promise<{ width: number; height: number }>;
    currentMonitor: () => Promise<{
      position: { x: number; y: number };
      size: { width: number; height: number };
      scaleFactor: number;
    } | null>;
    setSize: (size: { width: number; height: number }) => Promise<unknown>;
    setPosition: (position: { x: number; y: number }) => Promise<unknown>;
  };
  windowLabels: () => Promise<string[]>;
  windowOf: (label: string) => PlacementWindow;
  log: (message: string, detail?: unknown) => void;
}

export const HEIGHT_BELOW_MONITOR = 48;
const STEP = 30;

async function logicalMonitor(deps: PlacementDeps) {
  const monitor = await deps.self.currentMonitor();
  if (!monitor) return null;
  const scale = Number.isFinite(monitor.scaleFactor) && monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  return {
    scale,
    rect: {
      x: monitor.position.x / scale,
      y: monitor.position.y / scale,
      width: monitor.size.width / scale,
      height: monitor.size.height / scale,
    },
  };
}

async function fullHeight(deps: PlacementDeps, scale: number, monitorHeight: number): Promise<number> {
  const inner = await deps.self.innerSize();
  const width = inner.width / scale;
  await deps.self.setSize({ width, height: monitorHeight - HEIGHT_BELOW_MONITOR });
  return width;
}

export async function sortInWindow(deps: PlacementDeps): Promise<void> {
  try {
    if (deps.self.label === 'main') return;
    const monitor = await logicalMonitor(deps);
    if (!monitor) {
      deps.log('Monitor information could not be retrieved.');
      return;
    }
    const { scale, rect } = monitor;
    const width = await fullHeight(deps, scale, rect.height);
    const labels = (await deps.windowLabels()).filter((l) => l !== 'main' && l !== deps.self.label);
    const others: { x: number; width: number }[] = [];
    for (const label of labels) {
      const window = deps.windowOf(label);
      if (await window.isMinimized()) continue;
      const [position, size] = await Promise.all([window.outerPosition(), window.outerSize()]);
      others.push({ x: position.x / scale, width: size.width / scale });
    }
    others.sort((a, b) => a.x - b.x);
    const last = others[others.length - 1];
    if (!last) {
      await deps.self.setPosition({ x: rect.x, y: rect.y });
      return;
    }
    const right = last.x + last.width;
    const x =
      right + width <= rect.x + rect.width
        ? right
        : rect.x + STEP * (others.length % Math.max(1, Math.floor(rect.width / STEP)));
    await deps.self.setPosition({ x, y: rect.y });
  } catch (error) {
    deps.log('Error in sortInWindow function:', error);
  }
}

/** Reads `global.sortInWindowOnOpen` from the stored settings text; unreadable counts as on. */
export function sortsOnOpen(storedSettings: string | null): boolean {
  try {
    const settings = JSON.parse(storedSettings ?? 'null') as { global?: { sortInWindowOnOpen?: unknown } } | null;
    return settings?.global?.sortInWindowOnOpen !== false;
  } catch {
    return true;
  }
}

/** The placement on mount: only the height when sorting is off, else `sortInWindow`. */
export async function placeStatsWindow(deps: PlacementDeps, storedSettings: string | null): Promise<void> {
  if (sortsOnOpen(storedSettings)) return sortInWindow(deps);
  try {
    const monitor = await logicalMonitor(deps);
    if (!monitor) return;
    await fullHeight(deps, monitor.scale, monitor.rect.height);
  } catch (error) {
    deps.log('Error adjusting window size:', error);
  }
}
