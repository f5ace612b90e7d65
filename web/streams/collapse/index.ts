// A market window collapsed to its title bar. Two flags, set at different
// moments of the transition: the slot flag spans the whole collapse and
// expand (the window-slot layer reports it), the feed flag only the time the
// window is fully collapsed (the stream drops the market channel meanwhile).
// The two helpers resize the native window.

import { TITLE_BAR_HEIGHT } from '../../shell/roles';

export { TITLE_BAR_HEIGHT };

type Listener = (value: boolean) => void;

function createFlag() {
  let value = false;
  const listeners = new Set<Listener>();
  return {
    set(next: unknown) {
      const flag = Boolean(next);
      if (flag === value) return;
      value = flag;
      for (const listener of [...listeners]) {
        try {
          listener(flag);
        } catch {
          // one listener's fault must not keep the others from hearing
        }
      }
    },
    get: () => value,
    subscribe(listener: Listener): () => void {
      // Each registration is its own, so the same function may listen twice.
      const entry: Listener = (flag) => listener(flag);
      listeners.add(entry);
      return () => listeners.delete(entry);
    },
  };
}

const slot = createFlag();
const feed = createFlag();

export const setSlotCollapsed = (value: unknown): void => slot.set(value);
export const isSlotCollapsed = (): boolean => slot.get();
export const subscribeSlotCollapsed = (listener: Listener): (() => void) => slot.subscribe(listener);

export const setFeedCollapsed = (value: unknown): void => feed.set(value);
export const isFeedCollapsed = (): boolean => feed.get();
export const subscribeFeedCollapsed = (listener: Listener): (() => void) => feed.subscribe(listener);

export interface WindowSize {
  width: number;
  height: number;
  toLogical?: (scaleFactor: number) => { width: number; height: number };
}

/** The native window as the resize helpers use it; sizes read are physical, sizes set logical. */
export interface ResizableWindow {
  innerSize(): Promise<WindowSize>;
  scaleFactor?: () => Promise<number>;
  setSize(size: { width: number; height: number }): Promise<unknown>;
  setResizable?: (value: boolean) => Promise<unknown>;
}

async function scaleOf(win: ResizableWindow): Promise<number> {
  if (typeof win.scaleFactor !== 'function') return 1;
  try {
    const scale = await win.scaleFactor();
    return typeof scale === 'number' && Number.isFinite(scale) && scale > 0 ? scale : 1;
  } catch {
    return 1;
  }
}

// The shell's inner size is in physical pixels and carries no converter, so
// without one the size is divided by the scale factor here.
function logicalOf(size: WindowSize, scale: number): { width: number; height: number } {
  if (typeof size.toLogical === 'function') return size.toLogical(scale);
  return { width: size.width / scale, height: size.height / scale };
}

async function logicalSize(win: ResizableWindow) {
  const [size, scale] = await Promise.all([win.innerSize(), scaleOf(win)]);
  return logicalOf(size, scale);
}

/** Shrinks the window to `height` logical pixels; answers the old height when it was taller, else null. */
export async function collapseWindowToHeight(
  win: ResizableWindow,
  height: number = TITLE_BAR_HEIGHT,
): Promise<number | null> {
  const before = await logicalSize(win);
  await win.setSize({ width: Math.round(before.width), height });
  if (typeof win.setResizable === 'function') await win.setResizable(false);
  const old = Math.round(before.height);
  return old > height ? old : null;
}

/** Makes the window resizable again and, when a taller height was saved, gives it back. */
export async function restoreWindowHeight(
  win: ResizableWindow,
  savedHeight: number | null | undefined,
  minimumHeight: number = TITLE_BAR_HEIGHT,
): Promise<void> {
  if (typeof win.setResizable === 'function') await win.setResizable(true);
  if (typeof savedHeight !== 'number' || !Number.isFinite(savedHeight) || savedHeight <= minimumHeight) return;
  const now = await logicalSize(win);
  await win.setSize({ width: Math.round(now.width), height: Math.round(savedHeight) });
}
