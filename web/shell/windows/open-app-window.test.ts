import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createOpener, defaultWindowUrl, statsWindowLabel, windowGeometry, type OpenerDeps } from './open-app-window';

type Listener = (message: { payload: unknown }) => void;

// A shell whose windows appear when the test says so.
function fakeShell({ existing = [] as string[] } = {}) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const listeners = new Map<string, Listener>();
  const labels = [...existing];
  const answers: Record<string, unknown> = {};
  const deps: OpenerDeps = {
    invoke: vi.fn((cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      if (cmd in answers) return Promise.resolve(answers[cmd]);
      if (cmd.startsWith('notify_')) return Promise.reject(new Error('back end busy'));
      return Promise.resolve(null);
    }),
    listen: (event, callback) => {
      listeners.set(event, callback);
      return Promise.resolve(() => listeners.delete(event));
    },
    windowLabels: () => Promise.resolve([...labels]),
    controls: (label) => ({
      setFocus: () => {
        calls.push(['focus', { label }]);
        return Promise.resolve();
      },
      currentMonitor: () => Promise.resolve(null),
      setPosition: (value) => {
        calls.push(['position', { label, ...value }]);
        return Promise.resolve();
      },
      setAlwaysOnTop: () => Promise.resolve(),
    }),
    browserBuild: false,
    openInBrowser: () => false,
  };
  return {
    deps,
    answers,
    calls,
    names: () => calls.map(([c]) => c),
    fire(kind: 'created' | 'error', label: string) {
      if (kind === 'created') labels.push(label);
      listeners.get(`zr://${kind}//${label}`)?.({ payload: null });
    },
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe('openAppWindow', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('creates one window for two quick requests and focuses it for the second once it exists', async () => {
    const shell = fakeShell();
    const { openAppWindow, waitWindowSettled } = createOpener(shell.deps);
    const first = openAppWindow('0x1::::7');
    const second = openAppWindow('0x1::::7');
    expect(second).toBe(first);
    // The opening notice is waited for at most 400 ms, even when it fails.
    await vi.advanceTimersByTimeAsync(400);
    expect(shell.names().filter((n) => n === 'plugin:window|create')).toHaveLength(1);
    const settled = waitWindowSettled('0x1::::7');
    shell.fire('created', '0x1::::7');
    expect(await settled).toBe(true);
    await flush();
    expect(shell.names()).toEqual(['notify_window_opening', 'plugin:window|create', 'notify_window_opened', 'focus']);
    const [, create] = shell.calls[1]!;
    expect(create).toMatchObject({
      url: 'index.html#/singleLadder',
      title: '0x1::::7',
      width: 288,
      height: 752,
      y: 0,
      visible: true,
      preventOverflow: true,
      titleBarStyle: 'Overlay',
      hiddenTitle: true,
    });
    expect(create).not.toHaveProperty('x');
    // A late duplicate of the event sends no second notice.
    shell.fire('created', '0x1::::7');
    await flush();
    expect(shell.names().filter((n) => n === 'notify_window_opened')).toHaveLength(1);
  });

  it('focuses an existing window, frees the claim and sends no notice', async () => {
    const shell = fakeShell({ existing: ['0x2:::marketView'] });
    const { openAppWindow } = createOpener(shell.deps);
    await openAppWindow('0x2:::marketView', { slotClaimed: true });
    await flush();
    expect(shell.calls).toEqual([
      ['window_slot_unopened', { label: '0x2:::marketView' }],
      ['focus', { label: '0x2:::marketView' }],
    ]);
  });

  it('settles false after 10 s, frees the claim, and still reports a late creation', async () => {
    const shell = fakeShell();
    const { openAppWindow, waitWindowSettled } = createOpener(shell.deps);
    void openAppWindow('0x3::::1', { slotClaimed: true });
    const settled = waitWindowSettled('0x3::::1');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await settled).toBe(false);
    expect(shell.names()).toContain('window_slot_unopened');
    shell.fire('created', '0x3::::1');
    await flush();
    expect(shell.names().at(-1)).toBe('notify_window_opened');
    // The entry is gone: a new request opens afresh (and finds the window).
    expect(await waitWindowSettled('0x3::::1')).toBe(true);
  });

  it('reports an error on the next turn and never an opened window', async () => {
    const shell = fakeShell();
    const { openAppWindow, waitWindowSettled } = createOpener(shell.deps);
    void openAppWindow('0x4::::1');
    await vi.advanceTimersByTimeAsync(400);
    const settled = waitWindowSettled('0x4::::1');
    shell.fire('error', '0x4::::1');
    expect(shell.names()).not.toContain('notify_window_open_failed');
    await flush();
    expect(await settled).toBe(false);
    expect(shell.names()).toContain('notify_window_open_failed');
    expect(shell.names()).not.toContain('notify_window_opened');
  });

  it('creates a window with a remembered place hidden and moves it there once created', async () => {
    const shell = fakeShell();
    shell.answers['window_slot_opening'] = true;
    const { openAppWindow } = createOpener(shell.deps);
    void openAppWindow('0x5:::marketView', {
      position: { x: 10, y: 20, width: 700, height: 500, placed: { rect: { x: 1200, y: 40 } } },
    });
    await vi.advanceTimersByTimeAsync(400);
    const create = shell.calls.find(([c]) => c === 'plugin:window|create')?.[1];
    expect(create).toMatchObject({
      x: 10,
      y: 20,
      width: 700,
      height: 500,
      visible: false,
      url: 'index.html#/marketView',
    });
    shell.fire('created', '0x5:::marketView');
    await flush();
    expect(shell.names().slice(-2)).toEqual(['window_slot_opener_move', 'notify_window_opened']);
    expect(shell.calls.at(-2)?.[1]).toEqual({ label: '0x5:::marketView', x: 1200, y: 40 });
  });
});

describe('window geometry and labels', () => {
  const screen = { width: 1920, height: 1080, work: { x: 0, y: 30, width: 1920, height: 1040 } };
  it.each([
    [{}, { width: 288, height: 1040, x: undefined, y: 30 }],
    [
      { height: 2000, width: 5000 },
      { width: 1920, height: 1040, x: undefined, y: 30 },
    ],
    [
      { sortInWindowOnOpen: false, width: 320 },
      { width: 320, height: 1040, x: 800, y: 30 },
    ],
  ])('places %j as %j', (options, geometry) => {
    expect(windowGeometry(screen, options)).toEqual(geometry);
  });

  it('falls back to 1,920 wide and 48 less than the monitor without a work area', () => {
    expect(windowGeometry({ width: 1920, height: 800, work: null }, {})).toEqual({
      width: 288,
      height: 752,
      x: undefined,
      y: 0,
    });
  });

  it('names pages and stats windows by label', () => {
    expect(defaultWindowUrl('main-ish')).toBe('index.html#/');
    expect(defaultWindowUrl('0x1::::marketChartsView::::7')).toBe('index.html#/singleLadder');
    expect(statsWindowLabel('ev.12/3-a_b')).toBe('radar-ev123-a_b');
  });
});
