// The simple placements of a window with no remembered place: beside the
// other windows on its monitor, and back inside the monitor's work area.
// Both work in logical pixels; the shell reports physical ones.

import type { Monitor, PixelUnit, Position, Size } from '../native';

/** What the placements need of a window; the shell's window controls have it. */
export interface PlacedWindow {
  readonly label: string;
  innerPosition(): Promise<Position>;
  outerPosition(): Promise<Position>;
  innerSize(): Promise<Size>;
  outerSize(): Promise<Size>;
  scaleFactor(): Promise<number>;
  isMinimized(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  currentMonitor(): Promise<Monitor | null>;
  availableMonitors(): Promise<Monitor[]>;
  setPosition(value: Position, unit: PixelUnit): Promise<unknown>;
  setSize(value: Size, unit: PixelUnit): Promise<unknown>;
  maximize(): Promise<unknown>;
}

export interface SortDeps {
  /** Every open window, this one included. */
  windows: () => Promise<PlacedWindow[]>;
  log: Pick<Console, 'log' | 'error' | 'warn'>;
}

export const SORT_STEP = 30;
export const DEFAULT_SORT_WIDTH = 288;
const MAIN_LABEL = 'main';

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const scaleOf = (v: unknown): number => (finite(v) && v > 0 ? v : 1);

interface LogicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

function logicalMonitor(monitor: Monitor, useWorkTop: boolean): LogicalRect {
  const scale = scaleOf(monitor.scaleFactor);
  const top = useWorkTop && finite(monitor.workArea?.position?.y) ? monitor.workArea.position.y : monitor.position.y;
  return {
    x: monitor.position.x / scale,
    y: top / scale,
    width: monitor.size.width / scale,
    height: monitor.size.height / scale,
  };
}

function logicalWorkArea(monitor: Monitor): LogicalRect {
  const scale = scaleOf(monitor.scaleFactor);
  const area = monitor.workArea;
  const usable = area && finite(area.size?.width) && area.size.width > 0 && finite(area.size?.height);
  const x = usable ? area.position.x : monitor.position.x;
  const y = usable ? area.position.y : monitor.position.y;
  const { width, height } = usable ? area.size : monitor.size;
  return { x: x / scale, y: y / scale, width: width / scale, height: height / scale };
}

async function ownWidth(win: PlacedWindow, scale: number): Promise<number> {
  try {
    const outer = await win.outerSize();
    if (finite(outer?.width) && outer.width > 0) return outer.width / scale;
  } catch {
    /* the default width */
  }
  return DEFAULT_SORT_WIDTH;
}

export function createSortInWindow(deps: SortDeps) {
  /** Puts the window to the right of the others on its monitor, or in steps from its left edge when full. */
  async function sortInWindow(win: PlacedWindow, options: { width?: number } = {}): Promise<void> {
    try {
      const monitor = await win.currentMonitor().catch(() => null);
      if (!monitor) {
        deps.log.log('Monitor information could not be retrieved.');
        return;
      }
      const screen = logicalMonitor(monitor, true);
      const width =
        finite(options.width) && options.width > 0
          ? options.width
          : await ownWidth(win, scaleOf(await win.scaleFactor()));
      const others: Array<{ x: number; width: number }> = [];
      for (const other of await deps.windows()) {
        if (other.label === win.label || other.label === MAIN_LABEL) continue;
        if (await other.isMinimized()) continue;
        const [position, size, scale] = await Promise.all([
          other.innerPosition(),
          other.innerSize(),
          other.scaleFactor(),
        ]);
        const s = scaleOf(scale);
        others.push({ x: position.x / s, width: size.width / s });
      }
      others.sort((a, b) => a.x - b.x);
      let x = screen.x;
      const last = others[others.length - 1];
      if (last) {
        const rightEdge = last.x + last.width;
        if (rightEdge + width <= screen.x + screen.width) {
          x = rightEdge;
        } else {
          // A monitor narrower than one step has no steps: its left edge.
          const steps = Math.floor(screen.width / SORT_STEP);
          x = steps > 0 ? screen.x + SORT_STEP * (others.length % steps) : screen.x;
        }
      }
      await win.setPosition({ x, y: screen.y }, 'logical');
    } catch (error) {
      deps.log.error('Error in sortInWindow function:', error);
    }
  }

  /** Shrinks the window to its monitor's work area and moves it inside; changes under half a pixel are left. */
  async function clampWindowToWorkArea(win: PlacedWindow): Promise<void> {
    try {
      const monitor = await win.currentMonitor();
      if (!monitor) return;
      const area = logicalWorkArea(monitor);
      const scale = scaleOf(await win.scaleFactor());
      const [inner, outer] = await Promise.all([win.innerSize(), win.outerPosition()]);
      const width = inner.width / scale;
      const height = inner.height / scale;
      const w = Math.min(width, area.width);
      const h = Math.min(height, area.height);
      if (Math.abs(w - width) > 0.5 || Math.abs(h - height) > 0.5)
        await win.setSize({ width: w, height: h }, 'logical');
      const x0 = outer.x / scale;
      const y0 = outer.y / scale;
      const x = Math.min(Math.max(x0, area.x), area.x + area.width - w);
      const y = Math.min(Math.max(y0, area.y), area.y + area.height - h);
      if (Math.abs(x - x0) > 0.5 || Math.abs(y - y0) > 0.5) await win.setPosition({ x, y }, 'logical');
    } catch (error) {
      deps.log.warn('[clampWindowToWorkArea] failed', error instanceof Error ? error.message : String(error));
    }
  }

  return { sortInWindow, clampWindowToWorkArea };
}
