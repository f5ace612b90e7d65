// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../native', async () => (await import('../test-support/fake-native')).fakeNative);

import { MainWindowProvider } from '../main-window';
import { TitleBarProvider, useTitleBar, withAction, orderedActions, type TitleBarValue } from './context';
import { isBlockedKey } from './keyboard-blocker';
import { reservedControlsWidth, TitleBar, type TitleBarProps } from './TitleBar';

afterEach(cleanup);

describe('keyboard blocker', () => {
  const ctrl = { ctrlKey: true, metaKey: false, shiftKey: false, altKey: false };
  it.each([
    [{ ...ctrl, key: 'I', shiftKey: true }, true],
    [{ ...ctrl, key: 'j', altKey: true }, true],
    [{ ...ctrl, ctrlKey: false, metaKey: true, key: 'p' }, true],
    [{ ...ctrl, key: 'r' }, true],
    [{ ...ctrl, key: 'F', shiftKey: true }, true],
    [{ ...ctrl, key: 'u' }, true],
    [{ ...ctrl, key: 'i' }, false],
    [{ ...ctrl, key: 'c' }, false],
    [{ ...ctrl, key: 'v' }, false],
    [{ ...ctrl, key: 'v', shiftKey: true }, false],
    [{ ...ctrl, ctrlKey: false, key: 'r' }, false],
    [{ ...ctrl, ctrlKey: false, key: 'i', shiftKey: true }, false],
  ])('%j blocked: %s', (event, blocked) => {
    expect(isBlockedKey(event)).toBe(blocked);
  });
});

describe('title bar actions', () => {
  const a = (id: string, order?: number) => ({ id, onClick: () => {}, ...(order === undefined ? {} : { order }) });

  it('replaces an action in place and draws by order', () => {
    const list = withAction(withAction(withAction([], a('x', 2)), a('y')), a('x', -1));
    expect(list.map((x) => [x.id, x.order])).toEqual([
      ['x', -1],
      ['y', undefined],
    ]);
    expect(orderedActions([a('late', 5), a('first'), a('second'), a('early', -2)]).map((x) => x.id)).toEqual([
      'early',
      'first',
      'second',
      'late',
    ]);
  });

  it('is inert and silent outside a provider', () => {
    let value: TitleBarValue | undefined;
    function Grab() {
      value = useTitleBar();
      return null;
    }
    const errors = vi.spyOn(console, 'error');
    render(<Grab />);
    expect(value?.title).toBe('Zentavrill');
    expect(() => value?.addAction(a('z'))).not.toThrow();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

function fakeControls(label: string) {
  return {
    label,
    minimize: vi.fn(() => Promise.resolve()),
    toggleMaximize: vi.fn(() => Promise.resolve()),
    isMaximized: vi.fn(() => Promise.resolve(false)),
    close: vi.fn(() => Promise.resolve()),
    destroy: vi.fn(() => Promise.resolve()),
    setDecorations: vi.fn((_on: boolean) => Promise.resolve()),
    startDragging: vi.fn(() => Promise.resolve()),
  };
}

async function renderBar(label: string, system: string, props: Partial<TitleBarProps> = {}) {
  const controls = fakeControls(label);
  let api: TitleBarValue | undefined;
  function Grab() {
    api = useTitleBar();
    return null;
  }
  render(
    <MainWindowProvider label={label}>
      <TitleBarProvider>
        <Grab />
        <TitleBar title="Zentavrill Ridivedaza" controls={controls} osType={() => Promise.resolve(system)} {...props} />
      </TitleBarProvider>
    </MainWindowProvider>,
  );
  await act(async () => {});
  return { controls, api: () => api! };
}

describe('TitleBar', () => {
  it('turns the native frame off and gives main its three controls and the confirmation', async () => {
    const { controls } = await renderBar('main', 'Linux');
    expect(controls.setDecorations).toHaveBeenCalledWith(false);
    expect(screen.getByRole('button', { name: 'titlebar.maximize' })).toBeTruthy();
    expect(screen.getByTestId('title-bar-resize-strip').style.right).toBe('74px');
    fireEvent.click(screen.getByRole('button', { name: 'titlebar.close' }));
    expect(screen.getByRole('alertdialog', { name: 'Close Zentavrill' })).toBeTruthy();
    expect(screen.getByText('Are you sure you want to close Zentavrill?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'No' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(controls.close).not.toHaveBeenCalled();
  });

  it('asks a ladder window to close, has no maximise, and shows the page title and actions', async () => {
    const { controls, api } = await renderBar('0x1::::7', 'Linux');
    expect(screen.queryByRole('button', { name: 'titlebar.maximize' })).toBeNull();
    expect(screen.getByTestId('title-bar-resize-strip').style.right).toBe('52px');
    expect(screen.getByText('Zentavrill')).toBeTruthy(); // the context's own title wins over the prop
    act(() => {
      api().setTitle('Arsenal v Chelsea');
      api().addAction({ id: 'pin', onClick: () => {}, name: 'Pin', icon: '📌', order: 1 });
      api().addAction({ id: 'toggle-market-collapse', onClick: () => {}, name: 'Collapse', icon: '▾' });
    });
    expect(screen.getByTitle('Arsenal v Chelsea')).toBeTruthy();
    const names = screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'));
    expect(names).toEqual(['Collapse', 'Pin', 'titlebar.minimize', 'titlebar.close']);
    fireEvent.click(screen.getByRole('button', { name: 'titlebar.close' }));
    expect(controls.close).toHaveBeenCalledTimes(1);
  });

  it('keeps the native frame on macOS with no controls and no resize strip', async () => {
    const { controls } = await renderBar('main', 'Darwin');
    expect(controls.setDecorations).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'titlebar.close' })).toBeNull();
    expect(screen.queryByTestId('title-bar-resize-strip')).toBeNull();
    expect(screen.getByTestId('title-bar').style.paddingLeft).toBe('70px');
    expect(reservedControlsWidth({ mac: true, controls: true, maximise: true })).toBe(0);
  });
});
