import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  detectShift,
  planWindowPlace,
  placementMode,
  screensOf,
  titleBarVisible,
  maximizeTarget,
  type MonitorInput,
  type ScreenDesc,
  type SlotPlace,
} from './place-planner';
import { layoutKey } from './slot-keys';

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)';

/** A monitor as the shell lists it; the work area is the whole monitor unless given. */
function monitor(
  name: string | null,
  x: number,
  y: number,
  width: number,
  height: number,
  scale = 1,
  work?: [number, number, number, number],
): MonitorInput {
  const [wx, wy, ww, wh] = work ?? [x, y, width, height];
  return {
    name,
    position: { x, y },
    size: { width, height },
    workArea: { position: { x: wx, y: wy }, size: { width: ww, height: wh } },
    scaleFactor: scale,
  };
}

const desc = (name: string | null, x: number, y: number, width: number, height: number, scale = 1): ScreenDesc => ({
  name,
  x,
  y,
  width,
  height,
  scale,
});

/** A place on `arrangement[on]` at dx, dy; the arrangement is left out with `withArrangement` false. */
function placeOn(
  arrangement: ScreenDesc[],
  on: number,
  dx: number,
  dy: number,
  width = 800,
  height = 600,
  extra: Partial<SlotPlace> & { withArrangement?: boolean } = {},
): SlotPlace {
  const screen = arrangement[on] as ScreenDesc;
  const { withArrangement = true, ...rest } = extra;
  return {
    x: screen.x + dx,
    y: screen.y + dy,
    width,
    height,
    scale: screen.scale ?? 1,
    layout: layoutKey(arrangement.map((d) => ({ ...d, scale: d.scale ?? 1 }))),
    screen,
    dx,
    dy,
    ...(withArrangement ? { arrangement } : {}),
    at: 1,
    ...rest,
  };
}

const corner = (plan: ReturnType<typeof planWindowPlace>) => plan && [plan.rect.x, plan.rect.y];

describe('choosing a place', () => {
  it('tries the next place in rank order when the newest one’s monitor is gone', () => {
    const saved = [desc('A', 0, 0, 1920, 1080), desc('B', 1920, 0, 1920, 1080)];
    const places = [placeOn(saved, 1, 50, 60, 800, 600, { at: 2 }), placeOn(saved, 0, 10, 20, 800, 600, { at: 1 })];
    expect(corner(planWindowPlace(places, [monitor('A', 0, 0, 1920, 1080)]))).toEqual([10, 20]);
    expect(
      corner(planWindowPlace(places, [monitor('A', 0, 0, 1920, 1080), monitor('B', 1920, 0, 1920, 1080)])),
    ).toEqual([1970, 60]);
  });

  it.each([
    ['no monitors', []],
    ['only empty monitors', [monitor('A', 0, 0, 0, 1080), monitor('B', 0, 0, 1920, 0)]],
  ])('gives null for %s', (_what, monitors) => {
    expect(planWindowPlace([placeOn([desc('A', 0, 0, 1920, 1080)], 0, 0, 0)], monitors)).toBeNull();
  });

  it('skips invalid places, never throwing on them', () => {
    const saved = [desc('A', 0, 0, 1920, 1080)];
    const good = placeOn(saved, 0, 10, 20);
    const bad = [
      { ...good, x: Number.NaN, at: 9 },
      { ...good, width: Infinity, at: 9 },
      { ...good, height: 99, at: 9 },
      { ...good, y: undefined, at: 9 },
      null,
      'text',
    ];
    expect(corner(planWindowPlace([...bad, good], [monitor('A', 0, 0, 1920, 1080)]))).toEqual([10, 20]);
  });
});

describe('shifted arrangements', () => {
  // The primary moved to the old second monitor: every corner moved by -1920
  // and the system renumbered the names.
  const saved = [desc('D1', 0, 0, 1920, 1080), desc('D2', 1920, 0, 2560, 1440), desc('D3', 4480, 0, 2560, 1440)];
  const today = [
    monitor('D3', -1920, 0, 1920, 1080),
    monitor('D1', 0, 0, 2560, 1440),
    monitor('D2', 2560, 0, 2560, 1440),
  ];

  it('returns a place to the same physical monitor when two or more agree on the offset', () => {
    expect(corner(planWindowPlace([placeOn(saved, 1, 100, 50)], today))).toEqual([100, 50]);
    expect(corner(planWindowPlace([placeOn(saved, 0, 100, 50)], today))).toEqual([-1820, 50]);
  });

  it.each([
    [
      'one monitor agreeing',
      [desc('A', 0, 0, 1920, 1080), desc('B', 1920, 0, 2560, 1440)],
      [monitor('B', 0, 0, 2560, 1440), monitor('C', -1280, 0, 1280, 1024)],
    ],
    [
      'two offsets equally frequent',
      [desc('a', 0, 0, 1920, 1080), desc('b', 1920, 0, 1920, 1080), desc('c', 3840, 0, 1920, 1080)],
      [monitor('p', 1920, 0, 1920, 1080), monitor('q', 3840, 0, 1920, 1080)],
    ],
    [
      'the origin monitor kept, another moved',
      [desc('A', 0, 0, 1920, 1080), desc('B', 1920, 0, 1920, 1080)],
      [monitor('A', 0, 0, 1920, 1080), monitor('B', -1920, 0, 1920, 1080)],
    ],
  ])('assumes no shift with %s', (_what, arrangement, monitors) => {
    expect(detectShift(placeOn(arrangement, 0, 0, 0), screensOf(monitors))).toBeNull();
  });
});

describe('renamed monitors', () => {
  const saved = [desc('DP-1', 0, 0, 1920, 1080), desc('DP-2', 1920, 0, 2560, 1440)];
  const swapped = [monitor('DP-2', 0, 0, 1920, 1080), monitor('DP-1', 1920, 0, 2560, 1440)];

  it.each([true, false])(
    'returns each place to the monitor of its size when two names swap (arrangement %s)',
    (withArrangement) => {
      const small = placeOn(saved, 0, 100, 100, 800, 600, { withArrangement });
      const large = placeOn(saved, 1, 200, 100, 800, 600, { withArrangement });
      expect(corner(planWindowPlace([small], swapped))).toEqual([100, 100]);
      expect(corner(planWindowPlace([large], swapped))).toEqual([2120, 100]);
    },
  );

  it('takes a new name while the old one is at another size, unless the two were seen together', () => {
    const place = placeOn(saved, 0, 100, 100, 800, 600, { withArrangement: false });
    const today = [monitor('HDMI-1', 0, 0, 1920, 1080), monitor('DP-1', 1920, 0, 2560, 1440)];
    expect(corner(planWindowPlace([place], today))).toEqual([100, 100]);
    const together = 'DP-1:1920x1080@1|HDMI-1:1920x1080@1';
    expect(corner(planWindowPlace([place], today, { layouts: [together] }))).toEqual([2020, 100]);
  });
});

describe('resolving on the monitor', () => {
  const saved = [desc('A', 0, 0, 1920, 1080)];
  const rescaled = [monitor('A', 0, 0, 1920, 1080, 1.5)];

  it('scales a place by 1.5 at the same offset, kept when fully visible and clamped when not', () => {
    const inside = planWindowPlace([placeOn(saved, 0, 100, 100)], rescaled);
    expect(inside?.rect).toEqual({ x: 100, y: 100, width: 1200, height: 900 });
    expect(inside && [inside.width, inside.height, inside.monitorScale]).toEqual([800, 600, 1.5]);
    const over = planWindowPlace([placeOn(saved, 0, 1000, 100)], rescaled);
    expect(over?.exact).toEqual({ x: 1000, y: 100, width: 1200, height: 900 });
    expect(over?.rect).toEqual({ x: 720, y: 100, width: 1200, height: 900 });
  });

  it('clamps a place whose title-bar line lies under the next monitor’s task bar', () => {
    const arrangement = [desc('A', 0, 0, 1920, 1080), desc('B', 1920, 0, 1920, 1080)];
    const place = placeOn(arrangement, 0, 1850, 600, 400, 300);
    const taskbar = [monitor('A', 0, 0, 1920, 1080), monitor('B', 1920, 0, 1920, 1080, 1, [1920, 0, 1920, 610])];
    expect(planWindowPlace([place], taskbar)?.rect).toEqual({ x: 1520, y: 600, width: 400, height: 300 });
    const clear = [monitor('A', 0, 0, 1920, 1080), monitor('B', 1920, 0, 1920, 1080)];
    expect(planWindowPlace([place], clear)?.rect).toEqual({ x: 1850, y: 600, width: 400, height: 300 });
  });

  it('uses a legacy place without a monitor as is only where its title bar shows', () => {
    const legacy = { x: 300.4, y: 200.6, width: 800, height: 600, at: 1 };
    const today = [monitor('A', 0, 0, 1920, 1080)];
    expect(planWindowPlace([legacy], today)?.rect).toEqual({ x: 300, y: 201, width: 800, height: 600 });
    expect(planWindowPlace([{ ...legacy, x: 5000 }], today)).toBeNull();
  });

  it('counts a zero or missing scale as 1', () => {
    const place = { ...placeOn(saved, 0, 100, 100), scale: 0 };
    const today = [{ ...monitor('A', 0, 0, 1920, 1080), scaleFactor: 0 }];
    expect(planWindowPlace([place], today)?.rect).toEqual({ x: 100, y: 100, width: 800, height: 600 });
  });
});

describe('the creation point', () => {
  const arrangement = [desc('A', 0, 0, 1920, 1080, 1), desc('B', 1920, 0, 3840, 2160, 2)];
  const today = [monitor('A', 0, 0, 1920, 1080, 1), monitor('B', 1920, 0, 3840, 2160, 2)];

  it('is a point the shell maps onto the scale-2 monitor, not the corner ÷ 2', () => {
    const plan = planWindowPlace([placeOn(arrangement, 1, 100, 100)], today);
    expect(plan?.rect).toMatchObject({ x: 2020, y: 100 });
    const create = plan?.create ?? { x: 0, y: 0 };
    expect(create).not.toEqual({ x: 1010, y: 50 });
    // The first screen containing the point × its scale is the target.
    expect(create.x >= 1920 && create.x * 2 < 1920 + 3840).toBe(true);
  });

  it('is the corner ÷ the scale where that already lands, and always on macOS', () => {
    expect(planWindowPlace([placeOn(arrangement, 0, 100, 100)], today)?.create).toEqual({ x: 100, y: 100 });
    expect(planWindowPlace([placeOn(arrangement, 1, 100, 100)], today, { userAgent: MAC })?.create).toEqual({
      x: 1010,
      y: 50,
    });
  });
});

describe('maximising', () => {
  const [a, b] = screensOf([
    monitor('A', 0, 0, 1920, 1080),
    monitor('B', 1920, 0, 1920, 1080, 1, [1920, 0, 1920, 1040]),
  ]);
  it.each([
    ['both on the target', { x: 100, y: 100, width: 800, height: 600 }, null],
    [
      'the window elsewhere',
      { x: 2000, y: 900, width: 800, height: 600 },
      { x: 2000, y: 440, width: 800, height: 600 },
    ],
  ])('%s', (_what, rect, expected) => {
    const target = rect.x < 1920 ? a : b;
    expect(maximizeTarget(rect, target!, [a!, b!], rect.x < 1920 ? rect : { ...rect, x: 0 })).toEqual(expected);
  });
});

describe('placement mode', () => {
  it.each([
    [{}, 'autoSort'],
    [{ global: {} }, 'autoSort'],
    [{ global: { sortInWindowOnOpen: false } }, 'inactive'],
    [{ global: { windowPlacement: 'rememberLast', sortInWindowOnOpen: false } }, 'rememberLast'],
    [{ global: { windowPlacement: 'sideways', sortInWindowOnOpen: false } }, 'inactive'],
    [null, 'autoSort'],
  ])('%j → %s', (settings, mode) => {
    expect(placementMode(settings)).toBe(mode);
  });
});

describe('properties', () => {
  const scale = fc.constantFrom(1, 1.25, 1.5, 2);
  const monitorArb = fc.record({
    x: fc.integer({ min: -4000, max: 4000 }),
    y: fc.integer({ min: -2000, max: 2000 }),
    width: fc.integer({ min: 200, max: 4000 }),
    height: fc.integer({ min: 200, max: 2500 }),
    insetTop: fc.integer({ min: 0, max: 60 }),
    insetBottom: fc.integer({ min: 0, max: 60 }),
    scale,
    name: fc.constantFrom('A', 'B', 'C', null),
  });
  type RawMonitor = typeof monitorArb extends fc.Arbitrary<infer T> ? T : never;
  const toMonitor = (m: RawMonitor, scaleOverride?: number) =>
    monitor(m.name, m.x, m.y, m.width, m.height + m.insetTop + m.insetBottom, scaleOverride ?? m.scale, [
      m.x,
      m.y + m.insetTop,
      m.width,
      m.height,
    ]);
  const placeArb = fc.record({
    x: fc.integer({ min: -6000, max: 6000 }),
    y: fc.integer({ min: -3000, max: 3000 }),
    width: fc.integer({ min: 100, max: 3000 }),
    height: fc.integer({ min: 100, max: 2000 }),
    scale,
    name: fc.constantFrom('A', 'B', 'C', null),
    screenWidth: fc.integer({ min: 200, max: 4000 }),
    at: fc.nat(),
    legacy: fc.boolean(),
  });
  type RawPlace = typeof placeArb extends fc.Arbitrary<infer T> ? T : never;
  const toPlace = (p: RawPlace): SlotPlace =>
    p.legacy
      ? { x: p.x, y: p.y, width: p.width, height: p.height, scale: p.scale, at: p.at }
      : {
          x: p.x,
          y: p.y,
          width: p.width,
          height: p.height,
          scale: p.scale,
          at: p.at,
          screen: desc(p.name, 0, 0, p.screenWidth, 1080, p.scale),
          dx: p.x,
          dy: p.y,
          layout: layoutKey([{ name: p.name, width: p.screenWidth, height: 1080, scale: p.scale }]),
        };
  const monitorsArb = fc.array(monitorArb, { minLength: 1, maxLength: 4 });
  const placesArb = fc.array(placeArb, { maxLength: 4 });

  // Where monitors of several scales meet, a window takes the scale of the
  // one it lies mostly on, which the planner's own re-test accounts for; one
  // scale per monitor set keeps this check independent of that rule.
  it('returns only rectangles whose title bar shows on today’s work areas, one scale per monitor set', () => {
    fc.assert(
      fc.property(scale, monitorsArb, placesArb, (setScale, raw, places) => {
        const plan = planWindowPlace(
          places.map(toPlace),
          raw.map((m) => toMonitor(m, setScale)),
        );
        if (plan) expect(titleBarVisible(plan.rect, plan.screen.scale, plan.screens, true)).toBe(true);
      }),
    );
  });

  it('returns only rectangles whose title bar shows on the target’s scale of monitors on macOS', () => {
    fc.assert(
      fc.property(monitorsArb, placesArb, (raw, places) => {
        const plan = planWindowPlace(
          places.map(toPlace),
          raw.map((m) => toMonitor(m)),
          { userAgent: MAC },
        );
        if (plan) expect(titleBarVisible(plan.rect, plan.screen.scale, plan.screens, false)).toBe(true);
      }),
    );
  });
});
