import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeWindow, monitor } from '../test-support/fake-window';
import type { PlanResult } from './place-planner';
import { createPlacement, type PlacementDeps } from './placement';
import type { SlotClaim } from './slot-client';

const LABEL = 'm1:::marketView';
const screen = (name: string, x: number, scale = 1) => ({ name, x, y: 0, width: 1920, height: 1080, scale });
const twoScreens = [screen('DP-1', 0), screen('HDMI-1', 1920)];
const LAYOUT = 'DP-1:1920x1080@1|HDMI-1:1920x1080@1';

function placeOn(s: ReturnType<typeof screen>, dx: number, dy: number, extra: Record<string, unknown> = {}) {
  return {
    x: s.x + dx,
    y: s.y + dy,
    width: 800,
    height: 600,
    scale: s.scale,
    maximized: false,
    screen: s,
    dx,
    dy,
    layout: LAYOUT,
    arrangement: twoScreens,
    at: 1,
    ...extra,
  };
}

const bothMonitors = () => [monitor('DP-1', 0), monitor('HDMI-1', 1920)];

function setup(claim: (label: string) => SlotClaim | null | Promise<SlotClaim | null> = () => null) {
  const events: unknown[][] = [];
  const sleeps: number[] = [];
  const windows: FakeWindow[] = [];
  const client = {
    claimWindowSlot: vi.fn((label: string) => {
      events.push(['claim', label]);
      return Promise.resolve(claim(label));
    }),
    sendSlotHint: vi.fn((label: string, width: number, collapsed: boolean) => {
      events.push(['hint', label, width, collapsed]);
      return Promise.resolve(true);
    }),
    recordSlotPlace: vi.fn((label: string, placed = false) => {
      events.push(['record', label, placed]);
      return Promise.resolve(true);
    }),
    markSlotPlacing: vi.fn((label: string) => {
      events.push(['placing', label]);
      return Promise.resolve(true);
    }),
    revealWindow: vi.fn((label: string) => {
      events.push(['reveal', label]);
      const w = windows.find((x) => x.label === label);
      if (w) w.state.visible = true;
      return Promise.resolve(true);
    }),
    beginSlotSorting: vi.fn((label: string) => {
      events.push(['sorting', label, true]);
      return Promise.resolve(true);
    }),
    endSlotSorting: vi.fn((label: string) => {
      events.push(['sorting', label, false]);
      return Promise.resolve(true);
    }),
  };
  let collapsed = false;
  const collapsedListeners = new Set<() => void>();
  const log = { log: vi.fn(), error: vi.fn(), warn: vi.fn() };
  const deps: PlacementDeps = {
    client,
    windows: () => Promise.resolve(windows),
    sleep: (ms) => {
      sleeps.push(ms);
      return new Promise((resolve) => setTimeout(resolve, ms));
    },
    userAgent: 'X11; Linux',
    browserBuild: false,
    log,
    collapsed: {
      get: () => collapsed,
      subscribe: (l) => {
        collapsedListeners.add(l);
        return () => collapsedListeners.delete(l);
      },
    },
  };
  const setCollapsed = (v: boolean) => {
    collapsed = v;
    for (const l of collapsedListeners) l();
  };
  return { placement: createPlacement(deps), client, events, sleeps, windows, log, setCollapsed, deps };
}

const slotWith = (...places: unknown[]): SlotClaim => ({ slot: 1, places: places as never, layouts: [LAYOUT] });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('deciding a place', () => {
  it.each([
    ['no slot', null, bothMonitors, null],
    ['a slot without places', slotWith(), bothMonitors, null],
    ['a place on HDMI-1', slotWith(placeOn(screen('HDMI-1', 1920), 200, 120)), bothMonitors, { x: 2120, y: 120 }],
    [
      'a place on a monitor that is gone',
      slotWith(placeOn(screen('HDMI-1', 1920), 200, 120)),
      () => [monitor('DP-1', 0)],
      null,
    ],
  ])('%s', async (_name, claim, monitors, corner) => {
    const t = setup(() => claim);
    const win = new FakeWindow(LABEL, {}, monitors);
    const decision = t.placement.decideWindowPlace(win);
    await vi.runAllTimersAsync();
    const { slot, placed } = await decision;
    expect(slot).toBe(claim ? 1 : null);
    expect(placed ? { x: placed.rect.x, y: placed.rect.y } : null).toEqual(corner);
  });

  it('reads the monitors up to three times, 0, 150 and 400 ms apart, until some come back', async () => {
    const claim = slotWith(placeOn(screen('DP-1', 0), 100, 100));
    for (const [emptyReads, wantPlan, wantSleeps] of [
      [2, true, [150, 400]],
      [3, false, [150, 400]],
    ] as const) {
      const t = setup(() => claim);
      let reads = 0;
      const win = new FakeWindow(LABEL, {}, () => (++reads <= emptyReads ? [] : bothMonitors()));
      const decision = t.placement.decideWindowPlace(win);
      await vi.runAllTimersAsync();
      expect((await decision).placed !== null).toBe(wantPlan);
      expect(t.sleeps).toEqual(wantSleeps);
      expect(reads).toBe(3);
    }
  });

  it('a throwing monitor call or claim gives no plan', async () => {
    const t = setup(() => slotWith(placeOn(screen('DP-1', 0), 100, 100)));
    const win = new FakeWindow(LABEL);
    win.failing.add('availableMonitors');
    const decision = t.placement.decideWindowPlace(win);
    await vi.runAllTimersAsync();
    await expect(decision).resolves.toEqual({ slot: 1, placed: null });

    const u = setup(() => Promise.reject(new Error('refused')));
    await expect(u.placement.decideWindowPlace(new FakeWindow(LABEL))).resolves.toEqual({ slot: null, placed: null });
  });

  it('two windows at once make one claim each; a second request in flight shares the first', async () => {
    const pending = new Map<string, (c: SlotClaim) => void>();
    const t = setup((label) => new Promise((resolve) => pending.set(label, resolve)));
    const a = new FakeWindow('a:::marketView', {}, bothMonitors);
    const b = new FakeWindow('b:::marketView', {}, bothMonitors);
    const decisions = [t.placement.decideWindowPlace(a), t.placement.decideWindowPlace(b)];
    const again = t.placement.decideWindowPlace(a);
    const now = t.placement.claimSlotNow('a:::marketView');
    await Promise.resolve();
    expect(t.client.claimWindowSlot.mock.calls.map(([label]) => label)).toEqual(['a:::marketView', 'b:::marketView']);
    pending.get('a:::marketView')?.({ slot: 1, places: [], layouts: [] });
    pending.get('b:::marketView')?.({ slot: 2, places: [], layouts: [] });
    await vi.runAllTimersAsync();
    expect((await Promise.all(decisions)).map((d) => d.slot)).toEqual([1, 2]);
    expect(await again).toBe(await decisions[0]);
    expect((await now)?.slot).toBe(1);
    expect(t.client.claimWindowSlot).toHaveBeenCalledTimes(2);
  });

  it('a skip-claim label claims nothing until claimed at once', async () => {
    const t = setup(() => ({ slot: 4, places: [], layouts: [] }));
    t.placement.skipSlotClaim(LABEL);
    await expect(t.placement.decideWindowPlace(new FakeWindow(LABEL))).resolves.toEqual({ slot: null, placed: null });
    expect(t.client.claimWindowSlot).not.toHaveBeenCalled();
    await expect(t.placement.claimSlotNow(LABEL)).resolves.toMatchObject({ slot: 4 });
  });
});

function planOn(
  rect: { x: number; y: number; width: number; height: number },
  monitorScale: number,
  maximized = false,
) {
  const target = { name: 'HDMI-1', x: 1920, y: 0, width: 1920, height: 1080, scale: monitorScale };
  return {
    rect,
    exact: rect,
    screen: { ...target, area: { x: 1920, y: 0, width: 1920, height: 1080 } },
    maximized,
    x: 0,
    y: 0,
    width: 0,
    height: 0,
    monitorScale,
    create: { x: 0, y: 0 },
    screens: [
      {
        name: 'DP-1',
        x: 0,
        y: 0,
        width: 1920,
        height: 1080,
        scale: 1,
        area: { x: 0, y: 0, width: 1920, height: 1080 },
      },
      { ...target, area: { x: 1920, y: 0, width: 1920, height: 1080 } },
    ],
  } as PlanResult;
}

describe('applying a plan', () => {
  it.each([
    // [what, window scale, scales reported after each resize, plan scale, sizes set]
    ['same scale: one resize', 1, [], 1, [[800, 600]]],
    [
      '1 to 1.5: resized once more after the new scale shows, then stops',
      1,
      [1.5, 1.5],
      1,
      [
        [800, 600],
        [1200, 900],
      ],
    ],
    [
      'a scale that keeps changing: at most 4 tries',
      1,
      [2, 1, 2, 1, 2],
      1,
      [
        [800, 600],
        [1600, 1200],
        [800, 600],
        [1600, 1200],
      ],
    ],
  ])('%s', async (_name, scale, after, planScale, sizes) => {
    const t = setup();
    const win = new FakeWindow(LABEL, { x: 5, y: 5, width: 300, height: 300, scale });
    win.scaleAfterResize = after;
    const plan = planOn({ x: 2120, y: 120, width: 800, height: 600 }, planScale);
    await expect(t.placement.applyPlan(win, plan)).resolves.toBe(plan);
    expect(
      win.named('setSize').map(([, v]) => [(v as { width: number }).width, (v as { height: number }).height]),
    ).toEqual(sizes);
    // Moved to the corner first and again after the resizes, in physical pixels.
    expect(win.named('setPosition')).toEqual([
      ['setPosition', { x: 2120, y: 120 }, 'physical'],
      ['setPosition', { x: 2120, y: 120 }, 'physical'],
    ]);
  });

  it('adds the extra logical width at the window scale, and leaves a window already in place alone', async () => {
    const t = setup();
    const plan = planOn({ x: 2120, y: 120, width: 1600, height: 1200 }, 2);
    const scaled = new FakeWindow(LABEL, { scale: 2 });
    await t.placement.applyPlan(scaled, plan, { extraLogicalWidth: 40 });
    expect(scaled.named('setSize')).toEqual([['setSize', { width: 1680, height: 1200 }, 'physical']]);

    const placed = new FakeWindow(LABEL, { x: 2120, y: 120, width: 1600, height: 1200, scale: 2 });
    await t.placement.applyPlan(placed, plan);
    expect(placed.named('setSize')).toEqual([]);
    expect(placed.named('setPosition')).toHaveLength(1);
  });

  it('a failing window call makes the result null', async () => {
    const t = setup();
    const win = new FakeWindow(LABEL, { width: 300 });
    win.failing.add('setSize');
    await expect(
      t.placement.applyPlan(win, planOn({ x: 2120, y: 120, width: 800, height: 600 }, 1)),
    ).resolves.toBeNull();
  });
});

describe('restoring a place', () => {
  it('moves, sizes, reveals and records once; again it answers reopened', async () => {
    const t = setup(() => slotWith(placeOn(screen('HDMI-1', 1920), 200, 120)));
    const win = new FakeWindow(LABEL, { visible: false }, bothMonitors);
    t.windows.push(win);
    const restored = t.placement.restoreWindowPlace(win, { extraLogicalWidth: 24 });
    await vi.runAllTimersAsync();
    expect(await restored).toMatchObject({ rect: { x: 2120, y: 120, width: 800, height: 600 } });
    expect(win.state).toMatchObject({ x: 2120, y: 120, width: 824, height: 600, visible: true });
    expect(t.events).toEqual([
      ['claim', LABEL],
      ['placing', LABEL],
      ['hint', LABEL, 24, false],
      ['reveal', LABEL],
      ['record', LABEL, false],
    ]);
    await expect(t.placement.restoreWindowPlace(win)).resolves.toEqual({ reopened: true });
  });

  it('a maximised place is maximised on its monitor after the place is recorded as placed', async () => {
    const t = setup(() => slotWith(placeOn(screen('HDMI-1', 1920), 200, 120, { maximized: true })));
    const win = new FakeWindow(LABEL, { x: 10, y: 10 }, bothMonitors);
    const restored = t.placement.restoreWindowPlace(win);
    await vi.runAllTimersAsync();
    await restored;
    expect(win.state.maximized).toBe(true);
    const order = t.events.map((e) => e[0]);
    expect(t.events).toContainEqual(['record', LABEL, true]);
    expect(order.indexOf('record')).toBeLessThan(order.indexOf('reveal'));
  });

  it('a window that lies mostly on another monitor is first pulled onto the target, then maximised', async () => {
    const t = setup();
    const win = new FakeWindow(LABEL, { scale: 1 });
    const plan = planOn({ x: 3500, y: 100, width: 800, height: 600 }, 1, true);
    await t.placement.applyPlan(win, plan, { maximize: true });
    expect(win.named('setPosition').at(-1)).toEqual(['setPosition', { x: 3040, y: 100 }, 'physical']);
    expect(win.calls.at(-1)).toEqual(['maximize']);
  });

  it('without a plan it does nothing and reveals nothing', async () => {
    const t = setup(() => slotWith(placeOn(screen('HDMI-1', 1920), 200, 120)));
    const win = new FakeWindow(LABEL, {}, () => [monitor('DP-1', 0)]);
    const restored = t.placement.restoreWindowPlace(win);
    await vi.runAllTimersAsync();
    await expect(restored).resolves.toBeNull();
    expect(t.client.revealWindow).not.toHaveBeenCalled();
    expect(win.calls).toEqual([]);
  });
});

describe('the hint sender', () => {
  it('waits for the placement, then hints once and again only for a changed pair', async () => {
    const t = setup(() => slotWith(placeOn(screen('DP-1', 0), 100, 100)));
    const win = new FakeWindow(LABEL, {}, bothMonitors);
    const stop = t.placement.startSlotHints(win);
    await vi.advanceTimersByTimeAsync(3_999);
    expect(t.client.sendSlotHint).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.client.sendSlotHint.mock.calls).toEqual([[LABEL, 0, false]]);
    t.placement.setPanelLogicalWidth(0);
    t.setCollapsed(false);
    t.placement.setPanelLogicalWidth(120);
    t.setCollapsed(true);
    t.setCollapsed(true);
    t.placement.setPanelLogicalWidth(-4);
    await expect(t.placement.slotHintsSent(LABEL)).resolves.toBe(true);
    expect(t.client.sendSlotHint.mock.calls).toEqual([
      [LABEL, 0, false],
      [LABEL, 120, false],
      [LABEL, 120, true],
      [LABEL, 0, true],
    ]);
    stop();
    t.placement.setPanelLogicalWidth(50);
    expect(t.client.sendSlotHint).toHaveBeenCalledTimes(4);
  });

  it('starts as soon as the restore is done, and never without a slot', async () => {
    const t = setup(() => slotWith(placeOn(screen('DP-1', 0), 100, 100)));
    const win = new FakeWindow(LABEL, {}, bothMonitors);
    t.placement.startSlotHints(win, { isCollapsed: () => true });
    const restored = t.placement.restoreWindowPlace(win);
    await vi.advanceTimersByTimeAsync(10);
    await restored;
    expect(t.client.sendSlotHint.mock.calls.at(-1)).toEqual([LABEL, 0, true]);

    const none = setup(() => null);
    none.placement.startSlotHints(new FakeWindow(LABEL));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(none.client.sendSlotHint).not.toHaveBeenCalled();
  });
});

describe('the reveal watchdog', () => {
  it.each([
    ['not placing: at 3 s', false, 3_000],
    ['a placement that hangs: at 10 s', true, 10_000],
  ])('%s', async (_name, hang, at) => {
    const t = setup(() => (hang ? slotWith(placeOn(screen('DP-1', 0), 100, 100)) : null));
    const win = new FakeWindow(LABEL, { visible: false, width: 300 }, bothMonitors);
    if (hang) {
      // A placement under way that never finishes: the size call never answers.
      win.setSize = () => new Promise(() => undefined);
      void t.placement.restoreWindowPlace(win);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.placement.isPlacing(LABEL)).toBe(true);
    }
    void t.placement.revealWatchdog(win);
    await vi.advanceTimersByTimeAsync(at - 2);
    expect(t.client.revealWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2);
    expect(t.client.revealWindow).toHaveBeenCalledWith(LABEL);
  });
});

describe('placement on mount', () => {
  it('remembering a place on a monitor that is gone: sorted beside the others and shown', async () => {
    const t = setup(() => slotWith(placeOn(screen('HDMI-1', 1920), 200, 120)));
    const one = () => [monitor('DP-1', 0, 1920, 1, 40)];
    const other = new FakeWindow('m0:::marketView', { x: 0, y: 40, width: 400 }, one);
    const main = new FakeWindow('main', { x: 900, y: 40, width: 600 }, one);
    const win = new FakeWindow(LABEL, { x: 700, y: 300, width: 500, visible: false }, one);
    t.windows.push(main, other, win);
    const placed = t.placement.placeOnMount(win, 'rememberLast', 500);
    await vi.runAllTimersAsync();
    await placed;
    expect(win.state).toMatchObject({ x: 400, y: 40, visible: true });
    expect(t.events.filter((e) => e[0] !== 'claim')).toEqual([
      ['sorting', LABEL, true],
      ['reveal', LABEL],
      ['sorting', LABEL, false],
    ]);
  });

  it('remembering a place that resolves leaves the window to the restore', async () => {
    const t = setup(() => slotWith(placeOn(screen('HDMI-1', 1920), 200, 120)));
    const win = new FakeWindow(LABEL, { x: 7, y: 7, visible: false }, bothMonitors);
    const placed = t.placement.placeOnMount(win, 'rememberLast');
    await vi.runAllTimersAsync();
    await placed;
    expect(win.calls).toEqual([]);
    expect(t.client.revealWindow).not.toHaveBeenCalled();
  });

  it.each([
    ['autoSort sorts, clamps and shows a hidden market view', 'autoSort', LABEL, { x: 400, y: 0, visible: true }],
    ['inactive only clamps', 'inactive', LABEL, { x: 1420, y: 0, visible: true }],
    ['another window is not revealed', 'inactive', 'radar-1', { x: 1420, visible: false }],
  ] as const)('%s', async (_name, mode, label, want) => {
    const t = setup();
    const other = new FakeWindow('m0:::marketView', { x: 0, width: 400 });
    const win = new FakeWindow(label, { x: 1800, y: -20, width: 500, visible: false });
    t.windows.push(other, win);
    await t.placement.placeOnMount(win, mode);
    expect(win.state).toMatchObject(want);
    expect(t.client.claimWindowSlot).not.toHaveBeenCalled();
  });
});

describe('sorting in the window', () => {
  const at = (label: string, x: number, width: number, extra: Record<string, unknown> = {}) =>
    new FakeWindow(label, { x, y: 0, width, ...extra });

  it.each([
    ['none: the monitor corner below the task bar', [], 300, { x: 0, y: 40 }],
    ['beside the right-most that fits', [at('a', 0, 400), at('b', 400, 500)], 300, { x: 900, y: 40 }],
    [
      'minimised and main windows do not count',
      [at('a', 0, 400), at('main', 400, 900), at('c', 1200, 600, { minimized: true })],
      300,
      { x: 400, y: 40 },
    ],
    [
      'five visible ones wider than the monitor: the sixth at left + 150',
      [at('a', 0, 400), at('b', 400, 400), at('c', 800, 400), at('d', 1200, 400), at('e', 1500, 400)],
      300,
      { x: 150, y: 40 },
    ],
  ])('%s', async (_name, others, width, want) => {
    const t = setup();
    const win = new FakeWindow(LABEL, { x: 999, y: 999, width: 700 }, [monitor('DP-1', 0, 1920, 1, 40)]);
    for (const o of others) o.monitors = win.monitors;
    t.windows.push(...others, win);
    await t.placement.sortInWindow(win, { width });
    expect({ x: win.state.x, y: win.state.y }).toEqual(want);
  });

  it('on a monitor narrower than one step the full row starts at its left edge', async () => {
    const t = setup();
    const win = new FakeWindow(LABEL, { width: 20 }, [monitor('tiny', 500, 20)]);
    t.windows.push(at('a', 500, 20), win);
    await t.placement.sortInWindow(win, { width: 20 });
    expect(win.state.x).toBe(500);
    expect(Number.isNaN(win.state.x)).toBe(false);
  });

  it('uses its own outer width, else 288, and works in logical pixels at scale 2', async () => {
    const t = setup();
    const two = [monitor('DP-1', 0, 3840, 2)];
    const win = new FakeWindow(LABEL, { scale: 2, width: 1000 }, two);
    t.windows.push(new FakeWindow('a', { x: 0, width: 2000, scale: 2 }, two), win);
    await t.placement.sortInWindow(win);
    expect(win.named('setPosition')).toEqual([['setPosition', { x: 1000, y: 0 }, 'logical']]);
    win.failing.add('outerSize');
    t.windows.splice(0, 1, new FakeWindow('a', { x: 0, width: 3400, scale: 2 }, two));
    await t.placement.sortInWindow(win);
    // 1700 + 288 > 1920: the stepped row.
    expect(win.named('setPosition').at(-1)).toEqual(['setPosition', { x: 30, y: 0 }, 'logical']);
  });

  it('logs a missing monitor and a failing window call', async () => {
    const t = setup();
    const win = new FakeWindow(LABEL, {}, []);
    await t.placement.sortInWindow(win);
    expect(t.log.log).toHaveBeenCalledWith('Monitor information could not be retrieved.');
    const broken = new FakeWindow(LABEL);
    broken.failing.add('setPosition');
    await t.placement.sortInWindow(broken);
    expect(t.log.error).toHaveBeenCalledWith('Error in sortInWindow function:', expect.any(Error));
  });
});

describe('clamping to the work area', () => {
  it.each([
    [
      'too tall and off the top',
      { x: 100, y: -50, width: 800, height: 1200 },
      { x: 100, y: 40, width: 800, height: 1040 },
    ],
    ['past the right edge', { x: 1500, y: 100, width: 800, height: 600 }, { x: 1120, y: 100, width: 800, height: 600 }],
    [
      'inside by less than half a pixel off',
      { x: 0, y: 40, width: 800, height: 600 },
      { x: 0, y: 40, width: 800, height: 600 },
    ],
  ])('%s', async (_name, state, want) => {
    const t = setup();
    const win = new FakeWindow(LABEL, state, [monitor('DP-1', 0, 1920, 1, 40)]);
    await t.placement.clampWindowToWorkArea(win);
    expect(win.state).toMatchObject(want);
    if (_name.startsWith('inside')) expect(win.calls).toEqual([]);
  });

  it('warns on a failing call', async () => {
    const t = setup();
    const win = new FakeWindow(LABEL);
    win.failing.add('currentMonitor');
    await t.placement.clampWindowToWorkArea(win);
    expect(t.log.warn).toHaveBeenCalledWith('[clampWindowToWorkArea] failed', 'currentMonitor failed');
  });
});
