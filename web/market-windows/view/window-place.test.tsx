// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { useMemo, useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => {
  const state = { inner: 600, height: 700 };
  return {
    state,
    setSize: vi.fn(async (size: { width: number; height: number }) => {
      state.inner = size.width;
      state.height = size.height;
    }),
    restore: vi.fn(),
    stopHints: vi.fn(),
    startHints: vi.fn(),
    release: vi.fn(async () => true),
  };
});
vi.mock('../../shell/native', async () => {
  const { fakeNative } = await import('../../shell/test-support/fake-native');
  return {
    ...fakeNative,
    windowControls: (label = 'm1:::marketView') => ({
      label,
      innerSize: async () => ({ width: shell.state.inner, height: shell.state.height }),
      outerSize: async () => ({ width: shell.state.inner, height: shell.state.height }),
      outerPosition: async () => ({ x: 0, y: 0 }),
      scaleFactor: async () => 1,
      currentMonitor: async () => ({ workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } } }),
      setSize: shell.setSize,
      setPosition: async () => undefined,
    }),
  };
});
vi.mock('../../shell/window-slots/placement', () => ({
  restoreWindowPlace: shell.restore,
  startSlotHints: (...args: unknown[]) => {
    shell.startHints(...args);
    return shell.stopHints;
  },
}));
vi.mock('../../shell/window-slots/slot-client', () => ({ releaseSlot: shell.release }));

import { useFitOnMount, useRememberedPlace } from '../market-view-hooks';
import { createResizeQueue } from '../window-width';

type Settings = Record<string, unknown>;
const settingsOf = (dynamic: boolean, placement: string): Settings => ({
  global: { windowPlacement: placement },
  marketGlobal: { dynamicLadderWidth: dynamic, ladderRowWidth: 3 },
  ladderColumns: { active: ['lay', 'center', 'back', 'pnl', 'traded'] },
});

function Page({ settings, runners, main = false }: { settings: Settings; runners: number; main?: boolean }) {
  const queue = useMemo(() => createResizeQueue(), []);
  const sideExtra = useRef(0);
  const restoredAtPlace = useRememberedPlace(settings, queue, sideExtra, !main);
  useFitOnMount({
    settings,
    market: {},
    runnerCount: runners,
    restoredAtPlace,
    queue,
    sideExtra,
    inMarketWindow: !main,
  });
  return null;
}

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

beforeEach(() => {
  shell.state.inner = 600;
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('where a market window opens and how wide', () => {
  it.each([
    ['not remembered, fitted to three ladders', 'autoSort', null, [770]],
    ['remembered but no place was kept: fitted', 'rememberLast', null, [770]],
    ['put back at its remembered place: keeps that size', 'rememberLast', { applied: true }, []],
  ])('%s', async (_name, placement, restored, widths) => {
    shell.restore.mockResolvedValue(restored);
    render(<Page settings={settingsOf(true, placement)} runners={3} />);
    await settle();
    await settle();
    expect(shell.setSize.mock.calls.map(([size]) => size.width)).toEqual(widths);
    expect(shell.restore).toHaveBeenCalledTimes(placement === 'rememberLast' ? 1 : 0);
  });

  it('waits for the remembered place before fitting, and fits again only after dynamic width went off and on', async () => {
    let answer!: (value: unknown) => void;
    shell.restore.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const view = render(<Page settings={settingsOf(true, 'rememberLast')} runners={2} />);
    await settle();
    expect(shell.setSize).not.toHaveBeenCalled();
    answer(null);
    await settle();
    await settle();
    expect(shell.setSize.mock.calls.map(([size]) => size.width)).toEqual([516]);
    view.rerender(<Page settings={settingsOf(true, 'rememberLast')} runners={3} />);
    await settle();
    expect(shell.setSize).toHaveBeenCalledTimes(1);
    view.rerender(<Page settings={settingsOf(false, 'rememberLast')} runners={3} />);
    view.rerender(<Page settings={settingsOf(true, 'rememberLast')} runners={3} />);
    await settle();
    await settle();
    expect(shell.setSize.mock.calls.map(([size]) => size.width)).toEqual([516, 770]);
  });

  it('leaves the main window where and as wide as the trader put it', async () => {
    shell.restore.mockResolvedValue(null);
    render(<Page settings={settingsOf(true, 'rememberLast')} runners={3} main />);
    await settle();
    await settle();
    expect(shell.restore).not.toHaveBeenCalled();
    expect(shell.startHints).not.toHaveBeenCalled();
    expect(shell.setSize).not.toHaveBeenCalled();
  });

  it('uses the remembered ladder width when it is wide enough', async () => {
    localStorage.setItem('marketDynamicLadderRunnerWidth', '300');
    render(<Page settings={settingsOf(true, 'autoSort')} runners={2} />);
    await settle();
    await settle();
    expect(shell.setSize.mock.calls.map(([size]) => size.width)).toEqual([616]);
  });

  it('sends slot hints only while remembering, and gives the slot up when that stops', async () => {
    shell.restore.mockResolvedValue(null);
    const view = render(<Page settings={settingsOf(false, 'rememberLast')} runners={2} />);
    await settle();
    expect(shell.startHints).toHaveBeenCalledTimes(1);
    view.rerender(<Page settings={settingsOf(false, 'autoSort')} runners={2} />);
    expect(shell.stopHints).toHaveBeenCalledTimes(1);
    expect(shell.release.mock.calls).toEqual([['m1:::marketView']]);
    view.rerender(<Page settings={settingsOf(false, 'inactive')} runners={2} />);
    expect(shell.release).toHaveBeenCalledTimes(1);
    expect(shell.setSize).not.toHaveBeenCalled();
  });
});
