// Where a market window with remembered places opens on today's monitors.
// Monitors change between runs: they are unplugged, renamed by the system,
// rescaled, or the whole arrangement moves when another one becomes the
// primary. The planner ranks the places by how well their monitor layout
// matches today's, finds each place's monitor (also under a new name or a
// shifted arrangement), rescales the place onto it, keeps it exactly where
// it was when its title bar can be reached and otherwise pulls it into the
// work area, and works out the logical point at which the window must be
// created so that it lands on that monitor. Pure geometry over its
// arguments; physical pixels unless called logical.

import { layoutKey, screenItemKey, screenSignature, splitLayoutKey, type LayoutItem } from './slot-keys';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** A monitor as the shell lists it (physical pixels). */
export interface MonitorInput {
  name?: string | null;
  position?: Partial<Point> | null;
  size?: { width?: number; height?: number } | null;
  workArea?: { position?: Partial<Point> | null; size?: { width?: number; height?: number } | null } | null;
  scaleFactor?: number | null;
}

export interface Screen extends Rect {
  name: string | null;
  scale: number;
  /** The work area; the monitor rectangle when the work area is missing or empty. */
  area: Rect;
}

/** A monitor as a place remembers it. */
export interface ScreenDesc {
  name?: string | null;
  x: number;
  y: number;
  width: number;
  height: number;
  scale?: number;
}

export interface SlotPlace {
  x: number;
  y: number;
  width: number;
  height: number;
  scale?: number;
  maximized?: boolean;
  at?: number;
  layout?: string;
  screen?: ScreenDesc | null;
  dx?: number;
  dy?: number;
  arrangement?: readonly ScreenDesc[] | null;
}

export interface PlanResult {
  rect: Rect;
  /** The rectangle before any clamping. */
  exact: Rect;
  screen: Screen;
  maximized: boolean;
  /** Logical: physical ÷ the screen's scale, rounded. */
  x: number;
  y: number;
  width: number;
  height: number;
  monitorScale: number;
  /** The logical point at which to create the window. */
  create: Point;
  screens: Screen[];
}

export type PlacementMode = 'inactive' | 'autoSort' | 'rememberLast';

const MIN_PLACE_SIZE = 100;
const TITLE_LINE_LOGICAL = 15;
const TITLE_MIN_VISIBLE = 100;
const FULL_INSET_LOGICAL = 8;
const FULL_COVERAGE = 0.99;
const BELONG_SLACK_LOGICAL = 8;
const GRID_STEPS = 8;
const MAC_AGENT = /Macintosh|Mac OS X/;

/** floor(v + 0.5), the rounding of the slot keys. */
export const rounded = (v: number): number => Math.floor(v + 0.5);

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
/** A scale that is missing, 0, negative or not finite counts as 1: a zero scale would make sizes infinite. */
const scaleOf = (v: unknown): number => (finite(v) && v > 0 ? v : 1);
const nameOf = (s: { name?: string | null }): string => s.name ?? '';

export function isMixedScale(userAgent: string | null | undefined): boolean {
  return !MAC_AGENT.test(userAgent ?? '');
}

// ---- screens and signatures ----

function rectOf(position: Partial<Point> | null | undefined, size: MonitorInput['size']): Rect | null {
  const x = position?.x;
  const y = position?.y;
  const width = size?.width;
  const height = size?.height;
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height) || width <= 0 || height <= 0) return null;
  return { x, y, width, height };
}

/** Today's screens from the shell's monitors; monitors without a size are dropped. */
export function screensOf(monitors: readonly MonitorInput[] | null | undefined): Screen[] {
  const screens: Screen[] = [];
  for (const monitor of Array.isArray(monitors) ? monitors : []) {
    const rect = rectOf(monitor?.position, monitor?.size);
    if (!rect) continue;
    const area = rectOf(monitor.workArea?.position, monitor.workArea?.size) ?? { ...rect };
    const name = typeof monitor.name === 'string' ? monitor.name : null;
    screens.push({ name, ...rect, scale: scaleOf(monitor.scaleFactor), area });
  }
  return screens;
}

const sizeSig = (s: { width: number; height: number; scale?: number }) =>
  screenSignature(s.width, s.height, scaleOf(s.scale));
const itemKey = (s: ScreenDesc | Screen) => screenItemKey({ ...s, scale: scaleOf(s.scale) });
const sameCorner = (a: Point, b: Point) => rounded(a.x) === rounded(b.x) && rounded(a.y) === rounded(b.y);

/** A rectangle of finite numbers whose width and height are at least `min` (above 0 when `min` is 0). */
function isRectAtLeast(value: unknown, min: number): value is Rect {
  const r = value as Rect | null;
  if (typeof r !== 'object' || r === null) return false;
  if (!finite(r.x) || !finite(r.y) || !finite(r.width) || !finite(r.height)) return false;
  return min > 0 ? r.width >= min && r.height >= min : r.width > 0 && r.height > 0;
}

const isValidDesc = (s: unknown): s is ScreenDesc => isRectAtLeast(s, 0);

export function isValidPlace(place: unknown): place is SlotPlace {
  return isRectAtLeast(place, MIN_PLACE_SIZE);
}

/** Pairs of names seen together in one layout: they were different monitors at the same time. */
export function coSeenNames(layouts: readonly string[]): Set<string> {
  const pairs = new Set<string>();
  for (const layout of layouts) {
    const names = [...new Set(splitLayoutKey(layout).map((item) => item.name))].filter((name) => name !== '');
    for (const a of names) for (const b of names) if (a !== b) pairs.add(`${a}\u0000${b}`);
  }
  return pairs;
}

// ---- rectangles ----

function overlap(a: Rect, b: Rect): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

function distance(rect: Rect, screen: Rect): number {
  const cx = rect.x + rect.width / 2;
  const cy = rect.y + rect.height / 2;
  const nx = Math.min(Math.max(cx, screen.x), screen.x + screen.width);
  const ny = Math.min(Math.max(cy, screen.y), screen.y + screen.height);
  return Math.hypot(cx - nx, cy - ny);
}

const mostlyOn = (rect: Rect, screen: Rect) => overlap(rect, screen) * 2 > rect.width * rect.height;

/** The screen a rectangle lies on most (the nearest when it lies on none), among a preferred scale first. */
export function screenForRect(
  rect: Rect,
  screens: readonly Screen[],
  preferredScale?: number,
  preferred?: Screen,
): { screen: Screen; overlap: number } | null {
  const better = (a: Screen, b: Screen) => {
    if (a === preferred) return true;
    if (b === preferred) return false;
    return itemKey(a) < itemKey(b);
  };
  const pools = preferredScale === undefined ? [screens] : [screens.filter((s) => s.scale === preferredScale), screens];
  for (const pool of pools) {
    let best: Screen | null = null;
    let bestArea = 0;
    for (const s of pool) {
      const area = overlap(rect, s);
      if (area > bestArea || (area > 0 && area === bestArea && best && better(s, best))) {
        best = s;
        bestArea = area;
      }
    }
    if (best) return { screen: best, overlap: bestArea };
  }
  let nearest: Screen | null = null;
  let nearestDistance = Infinity;
  for (const s of screens) {
    const d = distance(rect, s);
    if (d < nearestDistance || (d === nearestDistance && nearest && better(s, nearest))) {
      nearest = s;
      nearestDistance = d;
    }
  }
  return nearest ? { screen: nearest, overlap: 0 } : null;
}

/** The rectangle limited to the area's size, then moved inside it. */
export function clampInto(rect: Rect, area: Rect): Rect {
  const width = Math.min(rect.width, area.width);
  const height = Math.min(rect.height, area.height);
  return {
    x: Math.min(Math.max(rect.x, area.x), area.x + area.width - width),
    y: Math.min(Math.max(rect.y, area.y), area.y + area.height - height),
    width,
    height,
  };
}

const takingPart = (screens: readonly Screen[], scale: number, mixed: boolean) =>
  mixed ? screens : screens.filter((s) => s.scale === scale);

/** The line 15 logical px below the top overlaps the work areas holding it by min(100, width). */
export function titleBarVisible(rect: Rect, scale: number, screens: readonly Screen[], mixed: boolean): boolean {
  const lineY = rect.y + rounded(TITLE_LINE_LOGICAL * scale);
  let seen = 0;
  for (const s of takingPart(screens, scale, mixed)) {
    const a = s.area;
    if (lineY < a.y || lineY >= a.y + a.height) continue;
    seen += Math.max(0, Math.min(rect.x + rect.width, a.x + a.width) - Math.max(rect.x, a.x));
  }
  return seen >= Math.min(TITLE_MIN_VISIBLE, rect.width);
}

/** The rectangle less 8 logical px a side is at least 99 % on work areas; an empty one counts as visible. */
export function fullyVisible(rect: Rect, scale: number, screens: readonly Screen[], mixed: boolean): boolean {
  const inset = rounded(FULL_INSET_LOGICAL * scale);
  const inner = {
    x: rect.x + inset,
    y: rect.y + inset,
    width: rect.width - 2 * inset,
    height: rect.height - 2 * inset,
  };
  if (inner.width <= 0 || inner.height <= 0) return true;
  const covered = takingPart(screens, scale, mixed).reduce((sum, s) => sum + overlap(inner, s.area), 0);
  return covered >= FULL_COVERAGE * inner.width * inner.height;
}

// ---- shift detection and layout matching ----

interface Shift {
  /** Today's monitor of each arrangement entry, by index. */
  mapped: (Screen | null)[];
  /** Today's monitor of each layout entry. */
  entries: (Screen | null)[];
}

function usableArrangement(place: SlotPlace): ScreenDesc[] | null {
  const arrangement = place.arrangement;
  if (!Array.isArray(arrangement) || !arrangement.every(isValidDesc)) return null;
  return arrangement;
}

function fitsLayout(place: SlotPlace, arrangement: readonly ScreenDesc[]): boolean {
  return layoutKey(arrangement.map((d) => ({ ...d, scale: scaleOf(d.scale) }))) === (place.layout ?? '');
}

/** Layout entries each take the mapped monitor of the first untaken saved monitor of the same name and size. */
function entriesFromMapping(
  entries: readonly LayoutItem[],
  saved: readonly ScreenDesc[],
  mapped: readonly (Screen | null)[],
) {
  const taken = new Set<number>();
  return entries.map((entry) => {
    const at = saved.findIndex((d, i) => !taken.has(i) && nameOf(d) === entry.name && sizeSig(d) === entry.signature);
    if (at < 0) return null;
    taken.add(at);
    return mapped[at] ?? null;
  });
}

export function detectShift(place: SlotPlace, screens: readonly Screen[]): Shift | null {
  const saved = usableArrangement(place);
  if (!saved || saved.length < 2 || !fitsLayout(place, saved)) return null;
  const atOrigin = (s: { x: number; y: number }) => s.x === 0 && s.y === 0;
  const savedOrigin = saved.find(atOrigin);
  const todayOrigin = screens.find(atOrigin);
  const originKept =
    savedOrigin !== undefined &&
    todayOrigin !== undefined &&
    nameOf(savedOrigin) === nameOf(todayOrigin) &&
    sizeSig(savedOrigin) === sizeSig(todayOrigin);
  const counts = new Map<string, { dx: number; dy: number; n: number }>();
  for (const d of saved) {
    for (const s of screens) {
      if (sizeSig(d) !== sizeSig(s)) continue;
      const dx = s.x - d.x;
      const dy = s.y - d.y;
      if (originKept && (dx !== 0 || dy !== 0)) continue;
      const key = `${dx},${dy}`;
      const entry = counts.get(key) ?? { dx, dy, n: 0 };
      entry.n += 1;
      counts.set(key, entry);
    }
  }
  const ranked = [...counts.values()].sort((a, b) => b.n - a.n);
  const [top, next] = ranked;
  if (!top || top.n < 2 || (next && next.n === top.n)) return null;

  const mapped: (Screen | null)[] = saved.map(
    (d) => screens.find((s) => sizeSig(s) === sizeSig(d) && s.x === d.x + top.dx && s.y === d.y + top.dy) ?? null,
  );
  const used = new Set(mapped.filter((s): s is Screen => s !== null));
  saved.forEach((d, i) => {
    if (mapped[i]) return;
    const free = screens.filter((s) => !used.has(s) && nameOf(s) === nameOf(d));
    const found =
      free.find((s) => s.x === d.x + top.dx && s.y === d.y + top.dy) ?? free.find((s) => sizeSig(s) === sizeSig(d));
    if (found) {
      mapped[i] = found;
      used.add(found);
    }
  });
  return { mapped, entries: entriesFromMapping(splitLayoutKey(place.layout ?? ''), saved, mapped) };
}

/** The saved monitor's corner moved by the offset every matched monitor agrees on; null when they disagree. */
export function expectedPosition(place: SlotPlace, entries: readonly (Screen | null)[]): Point | null {
  const own = place.screen;
  if (!isValidDesc(own)) return null;
  const saved = usableArrangement(place);
  if (!saved || !fitsLayout(place, saved)) return { x: own.x, y: own.y };
  const items = splitLayoutKey(place.layout ?? '');
  const taken = new Set<number>();
  let offset: Point | null = null;
  for (let i = 0; i < items.length; i += 1) {
    const item = items[i];
    const at = saved.findIndex((d, k) => !taken.has(k) && nameOf(d) === item?.name && sizeSig(d) === item?.signature);
    if (at < 0) continue;
    taken.add(at);
    const today = entries[i];
    const d = saved[at];
    if (!today || !d) continue;
    const o = { x: today.x - d.x, y: today.y - d.y };
    if (offset && (offset.x !== o.x || offset.y !== o.y)) return null;
    offset = o;
  }
  return offset ? { x: own.x + offset.x, y: own.y + offset.y } : { x: own.x, y: own.y };
}

export interface LayoutMatch {
  entries: (Screen | null)[];
  matched: number;
  unmatched: number;
  shift: Shift | null;
}

/** Today's screen for each entry of a place's stored layout. */
export function matchLayout(place: SlotPlace, screens: readonly Screen[], coSeen: ReadonlySet<string>): LayoutMatch {
  const items = splitLayoutKey(place.layout ?? '');
  const shift = detectShift(place, screens);
  const done = (entries: (Screen | null)[]): LayoutMatch => {
    const matched = entries.filter((s) => s !== null).length;
    return { entries, matched, unmatched: entries.length - matched, shift };
  };
  if (shift) return done(shift.entries);

  const entries: (Screen | null)[] = items.map(() => null);
  const used = new Set<Screen>();
  const take = (i: number, s: Screen) => {
    entries[i] = s;
    used.add(s);
  };
  const free = () => screens.filter((s) => !used.has(s));
  const unmatchedItems = () => items.filter((_, i) => entries[i] === null);
  const uniqueUnmatched = (signature: string) =>
    unmatchedItems().filter((item) => item.signature === signature).length === 1;
  const isCoSeen = (a: string, b: string) => coSeen.has(`${a}\u0000${b}`);

  items.forEach((item, i) => {
    const s = free().find((f) => nameOf(f) === item.name && sizeSig(f) === item.signature);
    if (s) take(i, s);
  });

  // A: the system gave this monitor a name the layout knows under other sizes.
  items.forEach((item, i) => {
    if (entries[i] !== null || !uniqueUnmatched(item.signature)) return;
    const candidates = free().filter((f) => sizeSig(f) === item.signature);
    const only = candidates.length === 1 ? candidates[0] : undefined;
    if (!only) return;
    const named = items.filter((other) => other.name === nameOf(only));
    if (named.length > 0 && named.every((other) => other.signature !== item.signature)) take(i, only);
  });

  // B: a new name, while the old name is still there at another size.
  items.forEach((item, i) => {
    if (entries[i] !== null || !uniqueUnmatched(item.signature)) return;
    const candidates = free().filter((f) => sizeSig(f) === item.signature);
    const only = candidates.length === 1 ? candidates[0] : undefined;
    if (!only || nameOf(only) === '') return;
    if (items.some((other) => other.name === nameOf(only)) || isCoSeen(item.name, nameOf(only))) return;
    if (screens.some((s) => nameOf(s) === item.name && sizeSig(s) !== item.signature)) take(i, only);
  });

  // The last resort, for the place's own monitor only, where the others say it should be.
  const own = place.screen;
  if (isValidDesc(own) && unmatchedItems().length === free().length) {
    const i = items.findIndex(
      (item, k) => entries[k] === null && item.name === nameOf(own) && item.signature === sizeSig(own),
    );
    const item = items[i];
    if (item && uniqueUnmatched(item.signature)) {
      const candidates = free().filter((f) => sizeSig(f) === item.signature);
      const only = candidates.length === 1 ? candidates[0] : undefined;
      const expected = only ? expectedPosition(place, entries) : null;
      if (only && expected && !isCoSeen(item.name, nameOf(only)) && only.x === expected.x && only.y === expected.y) {
        take(i, only);
      }
    }
  }
  return done(entries);
}

// ---- the monitor of a place and its rectangle there ----

/** Today's monitor of a place's saved monitor, or null when it has none. */
export function monitorOfPlace(
  place: SlotPlace,
  screens: readonly Screen[],
  coSeen: ReadonlySet<string>,
  match: LayoutMatch = matchLayout(place, screens, coSeen),
): Screen | null {
  const own = place.screen;
  if (!isValidDesc(own)) return null;
  const items = splitLayoutKey(place.layout ?? '');
  const saved = usableArrangement(place) ?? [];

  if (match.shift) {
    const atCorner = saved.findIndex((d) => itemKey(d) === itemKey(own) && sameCorner(d, own));
    const at = atCorner >= 0 ? atCorner : saved.findIndex((d) => itemKey(d) === itemKey(own));
    return at >= 0 ? (match.shift.mapped[at] ?? null) : null;
  }

  const ownAt = items.findIndex((item) => item.name === nameOf(own) && item.signature === sizeSig(own));
  const renamed = ownAt >= 0 ? match.entries[ownAt] : null;
  if (renamed && nameOf(renamed) !== nameOf(own)) return renamed;

  const savedName = nameOf(own);
  const inLayout = items.filter((item) => item.name === savedName).length;
  const today = screens.filter((s) => nameOf(s) === savedName).length;
  const unambiguous = inLayout <= 1 || today >= inLayout;
  const expected = expectedPosition(place, match.entries);
  const sameSize = (s: Screen) => rounded(s.width) === rounded(own.width) && rounded(s.height) === rounded(own.height);
  const ownScale = scaleOf(own.scale);

  let best: Screen | null = null;
  let bestScore = -1;
  let bestDistance = Infinity;
  for (const s of screens) {
    const corner = sameCorner(s, own);
    let score: number;
    if (savedName !== '' && nameOf(s) === savedName) {
      if (!unambiguous && !corner) continue;
      score = 3 + (sameSize(s) ? 3 : 0) + (s.scale === ownScale ? 1 : 0) + (corner ? 1 : 0);
    } else {
      const considered =
        sameSize(s) &&
        s.scale === ownScale &&
        expected !== null &&
        s.x === expected.x &&
        s.y === expected.y &&
        today === 0 &&
        !items.some((item) => item.name === nameOf(s)) &&
        !coSeen.has(`${savedName}\u0000${nameOf(s)}`);
      if (!considered) continue;
      score = 3 + 1 + (corner ? 1 : 0);
    }
    const d = Math.hypot(s.x - own.x, s.y - own.y);
    if (score > bestScore || (score === bestScore && d < bestDistance)) {
      best = s;
      bestScore = score;
      bestDistance = d;
    }
  }
  return best;
}

interface Resolved {
  rect: Rect;
  exact: Rect;
  screen: Screen;
}

function resolveOn(place: SlotPlace, target: Screen, screens: readonly Screen[], mixed: boolean): Resolved {
  const own = place.screen as ScreenDesc;
  const ratio = target.scale / scaleOf(place.scale);
  const dx = finite(place.dx) ? place.dx : place.x - own.x;
  const dy = finite(place.dy) ? place.dy : place.y - own.y;
  const exact: Rect = {
    x: target.x + rounded(dx),
    y: target.y + rounded(dy),
    width: rounded(place.width * ratio),
    height: rounded(place.height * ratio),
  };
  const changed =
    rounded(target.width) !== rounded(own.width) ||
    rounded(target.height) !== rounded(own.height) ||
    target.scale !== scaleOf(own.scale) ||
    ratio !== 1;
  let testRect = exact;
  let testScale = target.scale;
  if (mixed) {
    const host = screenForRect(exact, screens);
    if (host && host.screen !== target && host.screen.scale !== target.scale && mostlyOn(exact, host.screen)) {
      const factor = host.screen.scale / target.scale;
      testRect = { ...exact, width: rounded(exact.width * factor), height: rounded(exact.height * factor) };
      testScale = host.screen.scale;
    }
  }
  const keep =
    titleBarVisible(testRect, testScale, screens, mixed) &&
    (!changed || fullyVisible(testRect, testScale, screens, mixed));
  return { rect: keep ? exact : clampInto(exact, target.area), exact, screen: target };
}

function resolveLegacy(place: SlotPlace, screens: readonly Screen[], mixed: boolean): Resolved | null {
  const rect: Rect = {
    x: rounded(place.x),
    y: rounded(place.y),
    width: rounded(place.width),
    height: rounded(place.height),
  };
  const found = screenForRect(rect, screens, scaleOf(place.scale));
  if (!found || found.overlap <= 0 || !titleBarVisible(rect, found.screen.scale, screens, mixed)) return null;
  return { rect, exact: rect, screen: found.screen };
}

// ---- the creation point ----

function belongsTo(point: Point, screens: readonly Screen[]): Screen | null {
  for (const s of screens) {
    const px = point.x * s.scale;
    const py = point.y * s.scale;
    if (px >= s.x - BELONG_SLACK_LOGICAL * s.scale && px < s.x + s.width && py >= s.y && py < s.y + s.height) return s;
  }
  return null;
}

/** The logical point at which the shell creates the window so that it lands on the target screen. */
export function creationPoint(rect: Rect, target: Screen, screens: readonly Screen[], mixed: boolean): Point {
  const logical = (p: Point): Point => ({ x: rounded(p.x / target.scale), y: rounded(p.y / target.scale) });
  const simple = logical(rect);
  if (!mixed) return simple;
  const home = belongsTo(simple, screens);
  if (home && (home === target || home.scale === target.scale)) return simple;

  const area = target.area;
  const clamped = clampInto(rect, area);
  const grid: Point[] = [];
  for (let i = 0; i <= GRID_STEPS; i += 1) {
    for (let j = 0; j <= GRID_STEPS; j += 1) {
      grid.push({
        x: area.x + area.width * (0.04 + (0.92 * i) / GRID_STEPS),
        y: area.y + area.height * (0.04 + (0.92 * j) / GRID_STEPS),
      });
    }
  }
  const near = (p: Point) => Math.hypot(p.x - clamped.x, p.y - clamped.y);
  grid.sort((a, b) => near(a) - near(b));
  let firstBelonging: Point | null = null;
  for (const candidate of [{ x: clamped.x, y: clamped.y }, ...grid]) {
    const point = logical(candidate);
    if (belongsTo(point, screens) !== target) continue;
    firstBelonging ??= point;
    const placed = { x: point.x * target.scale, y: point.y * target.scale, width: rect.width, height: rect.height };
    if (mostlyOn(placed, target)) return point;
  }
  return firstBelonging ?? simple;
}

// ---- the plan ----

export interface PlanOptions {
  /** Further stored layouts, for the co-seen names. */
  layouts?: readonly string[];
  userAgent?: string;
}

/** Where the first remembered place that still resolves opens today, or null. */
export function planWindowPlace(
  places: readonly unknown[] | null | undefined,
  monitors: readonly MonitorInput[] | null | undefined,
  options: PlanOptions = {},
): PlanResult | null {
  const screens = screensOf(monitors);
  if (screens.length === 0) return null;
  const mixed = isMixedScale(options.userAgent);
  const valid = (Array.isArray(places) ? places : [])
    .filter(isValidPlace)
    .map((place, order) => ({ place, order }))
    .sort((a, b) => (finite(b.place.at) ? b.place.at : 0) - (finite(a.place.at) ? a.place.at : 0) || a.order - b.order)
    .map(({ place }) => place);
  const coSeen = coSeenNames([...valid.map((p) => p.layout ?? ''), ...(options.layouts ?? [])]);
  const today = layoutKey(screens);

  const ranked = valid.map((place, i) => {
    const match = matchLayout(place, screens, coSeen);
    const layout = place.layout ?? '';
    const equivalent = match.unmatched === 0 && match.entries.length === screens.length;
    const rank =
      layout === today || (layout !== '' && equivalent)
        ? [0, 0, 0, i]
        : layout === ''
          ? [1, 0, 0, i]
          : [2, -match.matched, match.unmatched, i];
    return { place, match, rank };
  });
  ranked.sort((a, b) => {
    for (let k = 0; k < 4; k += 1) {
      const d = (a.rank[k] ?? 0) - (b.rank[k] ?? 0);
      if (d !== 0) return d;
    }
    return 0;
  });

  for (const { place, match } of ranked) {
    let resolved: Resolved | null;
    if (isValidDesc(place.screen)) {
      const target = monitorOfPlace(place, screens, coSeen, match);
      resolved = target ? resolveOn(place, target, screens, mixed) : null;
    } else {
      resolved = resolveLegacy(place, screens, mixed);
    }
    if (!resolved) continue;
    const { rect, exact, screen } = resolved;
    return {
      rect,
      exact,
      screen,
      maximized: place.maximized === true,
      x: rounded(rect.x / screen.scale),
      y: rounded(rect.y / screen.scale),
      width: rounded(rect.width / screen.scale),
      height: rounded(rect.height / screen.scale),
      monitorScale: screen.scale,
      create: creationPoint(rect, screen, screens, mixed),
      screens,
    };
  }
  return null;
}

/** The rectangle to apply before maximising, or null when it and the placed one lie mostly on the target. */
export function maximizeTarget(rect: Rect, target: Screen, _screens: readonly Screen[], placed: Rect): Rect | null {
  if (mostlyOn(rect, target) && mostlyOn(placed, target)) return null;
  return clampInto(rect, target.area);
}

const PLACEMENT_MODES: readonly string[] = ['inactive', 'autoSort', 'rememberLast'];

/** How new market windows are placed: the newer setting when usable, else the older flag. */
export function placementMode(settings: unknown): PlacementMode {
  const global = (settings as { global?: unknown } | null)?.global;
  const g = typeof global === 'object' && global !== null ? (global as Record<string, unknown>) : {};
  const placement = g.windowPlacement;
  if (typeof placement === 'string' && PLACEMENT_MODES.includes(placement)) return placement as PlacementMode;
  return g.sortInWindowOnOpen === false ? 'inactive' : 'autoSort';
}
