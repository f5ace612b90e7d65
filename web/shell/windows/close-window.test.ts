import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCloser, installCloseHandling, type ClosableWindow, type CloseHandlingDeps } from './close-window';
import { createShutdown, shutdownBudgetMs, type ShutdownDeps } from './shutdown';

type Log = string[];

function fakeInvoke(log: Log) {
  return vi.fn((cmd: string, args?: Record<string, unknown>) => {
    log.push(`${cmd} ${String(args?.label ?? args?.scope ?? args?.reason ?? '')}`.trim());
    return Promise.resolve(null);
  });
}

// A window whose close resolves, or never does.
function fakeWindow(label: string, log: Log, { hangs = false } = {}): ClosableWindow {
  const settle = () => {
    log.push(`gone ${label}`);
    return hangs ? new Promise<void>(() => {}) : Promise.resolve();
  };
  return { label, close: settle, destroy: settle };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('closeWindowSerialised', () => {
  it('runs closes one after another, each after its own closing notice, and a second click joins the first', async () => {
    const log: Log = [];
    const { closeWindowSerialised } = createCloser(fakeInvoke(log));
    const a = fakeWindow('a:::marketView', log);
    const first = closeWindowSerialised(a);
    expect(closeWindowSerialised(a)).toBe(first);
    const second = closeWindowSerialised(fakeWindow('b:::marketView', log));
    await vi.advanceTimersByTimeAsync(1_000);
    await Promise.all([first, second]);
    expect(log).toEqual([
      'notify_window_closing a:::marketView',
      'gone a:::marketView',
      'notify_window_closing b:::marketView',
      'gone b:::marketView',
    ]);
    // A close that worked owes the back end nothing.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(log).not.toContain('notify_window_closed a:::marketView');
  });

  it('fails a close that never settles at its deadline and reports that window open again 1,520 ms later', async () => {
    const log: Log = [];
    const { closeWindowSerialised } = createCloser(fakeInvoke(log));
    const failure = closeWindowSerialised(fakeWindow('h::::1', log, { hangs: true })).catch((e: unknown) => e);
    void closeWindowSerialised(fakeWindow('next::::1', log));
    await vi.advanceTimersByTimeAsync(120 + 999);
    expect(log).not.toContain('notify_window_closing next::::1');
    await vi.advanceTimersByTimeAsync(1);
    const error = (await failure) as Error & { closeTimedOut?: boolean };
    expect(error.message).toBe('close did not settle within 1000ms');
    expect(error.closeTimedOut).toBe(true);
    expect(log).toContain('notify_window_closing next::::1');
    await vi.advanceTimersByTimeAsync(1_519);
    expect(log).not.toContain('notify_window_closed h::::1');
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toContain('notify_window_closed h::::1');
  });

  it('frees the queue after 2.5 s from a handshake that hangs', async () => {
    const log: Log = [];
    const { closeWindowSerialised } = createCloser(fakeInvoke(log));
    const stuck = closeWindowSerialised(fakeWindow('s::::1', log), { drainMs: 60_000 });
    void closeWindowSerialised(fakeWindow('next::::1', log));
    await vi.advanceTimersByTimeAsync(2_499);
    expect(log).toEqual(['notify_window_closing s::::1']);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toContain('notify_window_closing next::::1');
    // The caller of the stuck close still hears of it when it ends.
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(stuck).resolves.toBeUndefined();
  });
});

describe('close requests', () => {
  function setup(label: string, guard = { hasCloseGuard: () => false, askCloseGuard: () => Promise.resolve(true) }) {
    const log: Log = [];
    let handler: ((event: { preventDefault(): void }) => void | Promise<void>) | undefined;
    const invoke = fakeInvoke(log);
    const { closeWindowSerialised } = createCloser(invoke);
    const deps: CloseHandlingDeps = {
      label,
      onCloseRequested: (h) => {
        handler = h;
        return Promise.resolve(() => {});
      },
      self: fakeWindow(label, log),
      invoke,
      emit: (event, payload) => {
        log.push(`emit ${event} ${payload === undefined ? '' : JSON.stringify(payload)}`.trim());
        return Promise.resolve();
      },
      closeWindowSerialised,
      guard,
      dispatchPageEvent: (name) => log.push(`page ${name}`),
    };
    const handling = installCloseHandling(deps);
    const request = () => {
      let prevented = false;
      const done = handler?.({ preventDefault: () => (prevented = true) });
      return { prevented: () => prevented, done };
    };
    return { log, handling, request };
  }

  it('asks the main window to confirm instead of closing', () => {
    const { log, request } = setup('main');
    expect(request().prevented()).toBe(true);
    expect(log).toEqual(['emit show-close-confirmation']);
  });

  it('runs a market window closing steps once, announces the market id with its dot back, then lets the close pass', async () => {
    const { log, request, handling } = setup('0x12__dot__3:::marketView');
    const first = request();
    expect(request().prevented()).toBe(true); // a second click while draining
    await vi.advanceTimersByTimeAsync(1_000);
    await first.done;
    expect(log).toEqual([
      'page zv-window-closing',
      'stop_stream 0x12__dot__3:::marketView',
      'emit market-undock-window-closed {"marketId":"0x12.3"}',
      'notify_window_closing 0x12__dot__3:::marketView',
      'gone 0x12__dot__3:::marketView',
    ]);
    expect(handling.state()).toBe('ready');
    expect(request().prevented()).toBe(false);
  });

  it('leaves the window open and idle when its guard refuses', async () => {
    const guard = { hasCloseGuard: () => true, askCloseGuard: () => Promise.resolve(false) };
    const { log, request, handling } = setup('0x1::::7', guard);
    const r = request();
    await r.done;
    expect(r.prevented()).toBe(true);
    expect(log).toEqual([]);
    expect(handling.state()).toBe('idle');
  });

  it('lets any other window close at once', () => {
    const { log, request } = setup('settings');
    expect(request().prevented()).toBe(false);
    expect(log).toEqual([]);
  });
});

describe('shutdown', () => {
  function setup(remaining: string[][], { exitFails = false, hungList = false } = {}) {
    const log: Log = [];
    const invoke = fakeInvoke(log);
    const { closeWindowSerialised } = createCloser(invoke);
    const lists = [...remaining];
    const states: boolean[] = [];
    const deps: ShutdownDeps = {
      invoke,
      windowLabels: () => (hungList ? new Promise<string[]>(() => {}) : Promise.resolve(lists.shift() ?? [])),
      windowOf: (label) => fakeWindow(label, log),
      closeWindowSerialised,
      exit: (code) => {
        log.push(`exit ${code}`);
        return exitFails ? Promise.reject(new Error('no')) : Promise.resolve();
      },
      onShuttingDown: (s) => states.push(s),
    };
    return { log, states, shutdown: createShutdown(deps) };
  }

  it('has a budget of 1,520 ms per window and at least 3 s', () => {
    expect(shutdownBudgetMs(4)).toBe(6_080);
    expect(shutdownBudgetMs(1)).toBe(3_000);
  });

  it('destroys the other windows before main, then forces the exit when one survives', async () => {
    const { log, shutdown } = setup([['main', 'a:::marketView'], ['a:::marketView']]);
    const done = shutdown.shutDown();
    void shutdown.shutDown(); // ignored while running
    await vi.advanceTimersByTimeAsync(5_000);
    await done;
    expect(log.filter((l) => !l.startsWith('notify_'))).toEqual([
      'stop_all_streams',
      'gone a:::marketView',
      'gone main',
      'record_shutdown_intent close-windows-survived',
      'exit 0',
    ]);
  });

  it('records close-threw when the window list never comes, and a failed exit allows another try', async () => {
    const { log, states, shutdown } = setup([], { exitFails: true, hungList: true });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const done = shutdown.shutDown();
    await vi.advanceTimersByTimeAsync(1_500 + 2_000 + 300);
    await done;
    expect(log).toEqual(['stop_all_streams', 'record_shutdown_intent close-threw', 'exit 0']);
    expect(errors).toHaveBeenCalledWith(
      'Error closing all windows:',
      expect.objectContaining({ message: 'getAllWindows timed out' }),
    );
    expect(errors).toHaveBeenCalledWith('Force exit failed:', expect.any(Error));
    expect(states).toEqual([true, false]);
    expect(shutdown.isShuttingDown()).toBe(false);
    errors.mockRestore();
  });
});
