// Where a market window goes when it opens: its slot's remembered places
// planned on today's monitors and applied (also across monitors of another
// scale), else sorted beside the others; the reveal of a window created
// hidden; and the hints that tell the back end a window's side panel and
// collapsed state. One decision per window label and page.

import { allWindowLabels, windowControls } from '../native';
import { isBrowserBuild, windowRoles } from '../roles';
import { maximizeTarget, planWindowPlace, type PlacementMode, type PlanResult, type Rect } from './place-planner';
import type { SlotClaim, SlotClient } from './slot-client';
import * as pageSlots from './slot-client';
import { createSortInWindow, type PlacedWindow } from './sort-in-window';

export const MONITOR_WAITS_MS = [0, 150, 400] as const;
export const SIZE_ATTEMPTS = 4;
export const PLACEMENT_WAIT_MS = 4_000;
export const REVEAL_FIRST_WAIT_MS = 3_000;
export const REVEAL_PLACING_WAIT_MS = 7_000;

export interface Decision {
  slot: number | null;
  placed: PlanResult | null;
}

/** The applied plan, null, or that this label was restored before in this page. */
export type RestoreResult = PlanResult | null | { reopened: true };

export interface CollapsedFlag {
  get: () => boolean;
  subscribe: (listener: () => void) => () => void;
}

type Client = Pick<
  SlotClient,
  | 'claimWindowSlot'
  | 'sendSlotHint'
  | 'recordSlotPlace'
  | 'markSlotPlacing'
  | 'revealWindow'
  | 'beginSlotSorting'
  | 'endSlotSorting'
>;

export interface PlacementDeps {
  client: Client;
  /** Every open window, this one included. */
  windows: () => Promise<PlacedWindow[]>;
  sleep: (ms: number) => Promise<void>;
  userAgent?: string;
  browserBuild: boolean;
  log: Pick<Console, 'log' | 'error' | 'warn'>;
  /** The page's market-collapsed flag; none until the page gives one. */
  collapsed?: CollapsedFlag;
}

interface Entry {
  decided: Promise<Decision> | null;
  done: Promise<void>;
  finish: () => void;
  placing: boolean;
}

const NO_DECISION: Decision = { slot: null, placed: null };

export function createPlacement(deps: PlacementDeps) {
  const entries = new Map<string, Entry>();
  const claims = new Map<string, Promise<SlotClaim | null>>();
  const skipClaim = new Set<string>();
  const ran = new Set<string>();
  const hints = new Map<string, Promise<boolean>>();
  const panelListeners = new Set<(width: number) => void>();
  let panelWidth = 0;
  let collapsed: CollapsedFlag = deps.collapsed ?? { get: () => false, subscribe: () => () => undefined };
  const sorter = createSortInWindow({ windows: deps.windows, log: deps.log });

  function entryOf(label: string): Entry {
    let entry = entries.get(label);
    if (!entry) {
      let finish!: () => void;
      const done = new Promise<void>((resolve) => {
        finish = resolve;
      });
      entry = { decided: null, done, finish, placing: false };
      entries.set(label, entry);
    }
    return entry;
  }

  /** Runs `action` for the label unless it already ran in this page. */
  function once(label: string, action: 'restore' | 'sort'): boolean {
    const key = `${label}\u0000${action}`;
    if (ran.has(key)) return false;
    ran.add(key);
    return true;
  }

  function claim(label: string): Promise<SlotClaim | null> {
    if (skipClaim.has(label)) return Promise.resolve(null);
    const inFlight = claims.get(label);
    if (inFlight) return inFlight;
    const started = deps.client
      .claimWindowSlot(label, null)
      .catch(() => null)
      .finally(() => {
        if (claims.get(label) === started) claims.delete(label);
      });
    claims.set(label, started);
    return started;
  }

  async function readMonitors(win: PlacedWindow) {
    for (const wait of MONITOR_WAITS_MS) {
      if (wait > 0) await deps.sleep(wait);
      try {
        const list = await win.availableMonitors();
        if (Array.isArray(list) && list.length > 0) return list;
      } catch {
        /* tried again */
      }
    }
    return [];
  }

  async function decide(win: PlacedWindow): Promise<Decision> {
    try {
      const claimed = await claim(win.label);
      if (!claimed) return NO_DECISION;
      const monitors = await readMonitors(win);
      const placed =
        monitors.length === 0
          ? null
          : planWindowPlace(claimed.places, monitors, {
              layouts: claimed.layouts,
              ...(deps.userAgent !== undefined ? { userAgent: deps.userAgent } : {}),
            });
      return { slot: claimed.slot, placed };
    } catch {
      return NO_DECISION;
    }
  }

  function decideWindowPlace(win: PlacedWindow): Promise<Decision> {
    const entry = entryOf(win.label);
    entry.decided ??= decide(win);
    return entry.decided;
  }

  async function maximizeOnTarget(win: PlacedWindow, plan: PlanResult, beforeMaximize?: () => unknown) {
    const [inner, scale] = await Promise.all([win.innerSize(), win.scaleFactor()]);
    const ratio = plan.screen.scale / (scale > 0 ? scale : 1);
    const rescaled: Rect = {
      x: plan.rect.x,
      y: plan.rect.y,
      width: Math.round(inner.width * ratio),
      height: Math.round(inner.height * ratio),
    };
    const pulled = maximizeTarget(rescaled, plan.screen, plan.screens, plan.rect);
    if (pulled) {
      await win.setPosition({ x: pulled.x, y: pulled.y }, 'physical');
      await win.setSize({ width: pulled.width, height: pulled.height }, 'physical');
    }
    await beforeMaximize?.();
    await win.maximize();
  }

  interface ApplyOptions {
    extraLogicalWidth?: number;
    beforeResize?: () => unknown;
    maximize?: boolean;
    beforeMaximize?: () => unknown;
  }

  /** Moves and sizes the window onto the plan's rectangle (physical pixels); null when a window call failed. */
  async function applyPlan(
    win: PlacedWindow,
    plan: PlanResult,
    options: ApplyOptions = {},
  ): Promise<PlanResult | null> {
    try {
      const { rect, monitorScale } = plan;
      const extra = options.extraLogicalWidth ?? 0;
      const corner = { x: rect.x, y: rect.y };
      await win.setPosition(corner, 'physical');
      const sizeAt = (scale: number) => ({
        width: Math.round((rect.width * scale) / monitorScale) + Math.round(extra * scale),
        height: Math.round((rect.height * scale) / monitorScale),
      });
      let assumed = monitorScale;
      let resized = false;
      for (let attempt = 0; attempt < SIZE_ATTEMPTS; attempt += 1) {
        const want = sizeAt(assumed);
        const [inner, scale] = await Promise.all([win.innerSize(), win.scaleFactor()]);
        if (inner.width === want.width && inner.height === want.height && scale === assumed) break;
        await options.beforeResize?.();
        await win.setSize(want, 'physical');
        resized = true;
        // The new size may have carried the window onto a monitor of another scale.
        const after = await win.scaleFactor();
        if (after === assumed) break;
        assumed = after;
      }
      if (resized) {
        await win.setPosition(corner, 'physical');
      } else {
        const outer = await win.outerPosition();
        if (outer.x !== corner.x || outer.y !== corner.y) await win.setPosition(corner, 'physical');
      }
      if (options.maximize && plan.maximized) await maximizeOnTarget(win, plan, options.beforeMaximize);
      return plan;
    } catch {
      return null;
    }
  }

  async function restoreWindowPlace(
    win: PlacedWindow,
    options: { extraLogicalWidth?: number; beforeResize?: () => unknown } = {},
  ): Promise<RestoreResult> {
    const label = win.label;
    if (!once(label, 'restore')) return { reopened: true };
    const { placed } = await decideWindowPlace(win);
    if (!placed) return null;
    const entry = entryOf(label);
    const extra = options.extraLogicalWidth ?? 0;
    let applied: PlanResult | null = null;
    entry.placing = true;
    try {
      await deps.client.markSlotPlacing(label);
      await deps.client.sendSlotHint(label, extra, collapsed.get());
      applied = await applyPlan(win, placed, {
        extraLogicalWidth: extra,
        ...(options.beforeResize ? { beforeResize: options.beforeResize } : {}),
      });
      if (applied && placed.maximized) {
        await maximizeOnTarget(win, placed, () => deps.client.recordSlotPlace(label, true)).catch(() => undefined);
      }
    } finally {
      await deps.client.revealWindow(label);
      await deps.client.recordSlotPlace(label);
      entry.placing = false;
      entry.finish();
    }
    return applied;
  }

  function setPanelLogicalWidth(width: number): void {
    const next = typeof width === 'number' && Number.isFinite(width) ? Math.max(0, width) : 0;
    if (next === panelWidth) return;
    panelWidth = next;
    for (const listener of [...panelListeners]) listener(next);
  }

  function onPanelLogicalWidth(listener: (width: number) => void): () => void {
    panelListeners.add(listener);
    return () => panelListeners.delete(listener);
  }

  /** Keeps the back end told of the window's side-panel width and collapsed state once it is placed. */
  function startSlotHints(win: PlacedWindow, options: { isCollapsed?: () => boolean } = {}): () => void {
    const label = win.label;
    let stopped = false;
    const unsubscribe: Array<() => void> = [];
    let last: { width: number; collapsed: boolean } | null = null;
    const readCollapsed = () => (options.isCollapsed ? options.isCollapsed() : collapsed.get());
    const send = () => {
      if (stopped) return;
      const pair = { width: panelWidth, collapsed: readCollapsed() };
      if (last && last.width === pair.width && last.collapsed === pair.collapsed) return;
      last = pair;
      hints.set(label, deps.client.sendSlotHint(label, pair.width, pair.collapsed));
    };
    void (async () => {
      await Promise.race([entryOf(label).done, deps.sleep(PLACEMENT_WAIT_MS)]);
      if (stopped) return;
      // The slot the decision claimed, else a claim of its own.
      const decided = entries.get(label)?.decided;
      const slot = decided ? (await decided).slot : ((await claim(label))?.slot ?? null);
      if (slot === null || stopped) return;
      send();
      unsubscribe.push(onPanelLogicalWidth(send), collapsed.subscribe(send));
    })();
    return () => {
      stopped = true;
      for (const u of unsubscribe.splice(0)) u();
    };
  }

  /** Shows a window created hidden at most about 10 s after its page started, whatever its placement does. */
  async function revealWatchdog(win: PlacedWindow): Promise<void> {
    await deps.sleep(REVEAL_FIRST_WAIT_MS);
    const entry = entries.get(win.label);
    if (entry?.placing) await Promise.race([entry.done, deps.sleep(REVEAL_PLACING_WAIT_MS)]);
    await deps.client.revealWindow(win.label);
  }

  /** The placement of a window other than the main one, once, when its page mounts. */
  async function placeOnMount(win: PlacedWindow, mode: PlacementMode, pageWidth?: number): Promise<void> {
    const label = win.label;
    const marketView = windowRoles(label).isMarketUndockWindow;
    const width = pageWidth !== undefined ? { width: pageWidth } : {};
    if (mode === 'rememberLast' && marketView) {
      if (deps.browserBuild) {
        await sorter.clampWindowToWorkArea(win);
        return;
      }
      if (ran.has(`${label}\u0000sort`)) return;
      const { placed } = await decideWindowPlace(win);
      // The market view's restore places it.
      if (placed || !once(label, 'sort')) return;
      const entry = entryOf(label);
      entry.placing = true;
      try {
        await deps.client.beginSlotSorting(label);
        await sorter.sortInWindow(win, width);
        await sorter.clampWindowToWorkArea(win);
      } finally {
        await deps.client.revealWindow(label);
        await deps.client.endSlotSorting(label);
        entry.placing = false;
        entry.finish();
      }
      return;
    }
    if (mode === 'autoSort') await sorter.sortInWindow(win, width);
    await sorter.clampWindowToWorkArea(win);
    if (marketView && !deps.browserBuild && !(await win.isVisible().catch(() => true)))
      await deps.client.revealWindow(label);
  }

  return {
    decideWindowPlace,
    restoreWindowPlace,
    applyPlan,
    startSlotHints,
    slotHintsSent: (label: string): Promise<boolean> => hints.get(label) ?? Promise.resolve(false),
    skipSlotClaim: (label: string) => void skipClaim.add(label),
    claimSlotNow: (label: string) => {
      skipClaim.delete(label);
      return claim(label);
    },
    revealWatchdog,
    placeOnMount,
    sortInWindow: sorter.sortInWindow,
    clampWindowToWorkArea: sorter.clampWindowToWorkArea,
    setPanelLogicalWidth,
    panelLogicalWidth: () => panelWidth,
    onPanelLogicalWidth,
    /** The page's collapsed flag, for hints that were not given one. */
    setCollapsedFlag: (flag: CollapsedFlag) => {
      collapsed = flag;
    },
    isPlacing: (label: string) => entries.get(label)?.placing === true,
  };
}

export type Placement = ReturnType<typeof createPlacement>;

const page = createPlacement({
  client: pageSlots,
  windows: async () => (await allWindowLabels()).map((label) => windowControls(label)),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  ...(typeof navigator !== 'undefined' ? { userAgent: navigator.userAgent } : {}),
  browserBuild: isBrowserBuild,
  log: console,
});

export const {
  decideWindowPlace,
  restoreWindowPlace,
  startSlotHints,
  slotHintsSent,
  skipSlotClaim,
  claimSlotNow,
  revealWatchdog,
  placeOnMount,
  sortInWindow,
  clampWindowToWorkArea,
  setPanelLogicalWidth,
  panelLogicalWidth,
  onPanelLogicalWidth,
  setCollapsedFlag,
} = page;
