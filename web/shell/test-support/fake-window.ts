// A window and monitors in memory for the placement tests: moves and sizes
// land exactly (no window manager), physical pixels throughout.

import type { Monitor, PixelUnit, Position, Size } from '../native';
import type { PlacedWindow } from '../window-slots/sort-in-window';

export function monitor(name: string, x: number, width = 1920, scale = 1, workTop = 0): Monitor {
  return {
    name,
    position: { x, y: 0 },
    size: { width, height: 1080 },
    workArea: { position: { x, y: workTop }, size: { width, height: 1080 - workTop } },
    scaleFactor: scale,
  };
}

export interface FakeState {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
  visible: boolean;
  minimized: boolean;
  maximized: boolean;
}

export type Call = [string, ...unknown[]];

export class FakeWindow implements PlacedWindow {
  state: FakeState;
  calls: Call[] = [];
  monitors: Monitor[] | (() => Monitor[]);
  /** The scale the window reports after each resize (by resize count); unchanged when absent. */
  scaleAfterResize: number[] = [];
  /** Calls that throw. */
  failing = new Set<string>();
  private resizes = 0;

  constructor(
    readonly label: string,
    state: Partial<FakeState> = {},
    monitors: Monitor[] | (() => Monitor[]) = [monitor('DP-1', 0)],
  ) {
    this.state = {
      x: 0,
      y: 0,
      width: 800,
      height: 600,
      scale: 1,
      visible: true,
      minimized: false,
      maximized: false,
      ...state,
    };
    this.monitors = monitors;
  }

  private list(): Monitor[] {
    return typeof this.monitors === 'function' ? this.monitors() : this.monitors;
  }

  private read<T>(name: string, value: () => T): Promise<T> {
    if (this.failing.has(name)) return Promise.reject(new Error(`${name} failed`));
    return Promise.resolve(value());
  }

  innerPosition = () => this.read('innerPosition', (): Position => ({ x: this.state.x, y: this.state.y }));
  outerPosition = () => this.read('outerPosition', (): Position => ({ x: this.state.x, y: this.state.y }));
  innerSize = () => this.read('innerSize', (): Size => ({ width: this.state.width, height: this.state.height }));
  outerSize = () => this.read('outerSize', (): Size => ({ width: this.state.width, height: this.state.height }));
  scaleFactor = () => this.read('scaleFactor', () => this.state.scale);
  isMinimized = () => this.read('isMinimized', () => this.state.minimized);
  isVisible = () => this.read('isVisible', () => this.state.visible);
  availableMonitors = () => this.read('availableMonitors', () => this.list());
  currentMonitor = () =>
    this.read('currentMonitor', () => {
      const cx = this.state.x + this.state.width / 2;
      return this.list().find((m) => cx >= m.position.x && cx < m.position.x + m.size.width) ?? this.list()[0] ?? null;
    });

  setPosition = (value: Position, unit: PixelUnit) => {
    this.calls.push(['setPosition', value, unit]);
    if (this.failing.has('setPosition')) return Promise.reject(new Error('setPosition failed'));
    const k = unit === 'logical' ? this.state.scale : 1;
    this.state.x = Math.round(value.x * k);
    this.state.y = Math.round(value.y * k);
    return Promise.resolve();
  };

  setSize = (value: Size, unit: PixelUnit) => {
    this.calls.push(['setSize', value, unit]);
    if (this.failing.has('setSize')) return Promise.reject(new Error('setSize failed'));
    const k = unit === 'logical' ? this.state.scale : 1;
    this.state.width = Math.round(value.width * k);
    this.state.height = Math.round(value.height * k);
    const next = this.scaleAfterResize[this.resizes];
    this.resizes += 1;
    if (next !== undefined) this.state.scale = next;
    return Promise.resolve();
  };

  maximize = () => {
    this.calls.push(['maximize']);
    this.state.maximized = true;
    return Promise.resolve();
  };

  named(name: string): Call[] {
    return this.calls.filter(([n]) => n === name);
  }
}
