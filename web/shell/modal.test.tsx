// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('./native', async () => (await import('./test-support/fake-native')).fakeNative);

import { AppPropertiesProvider, useAppProperties } from './appProperties';
import { ConfirmModal, openConfirm } from './ConfirmModal';
import { DialogPanel } from './DialogPanel';
import { ModalHost, ModalProvider, MODAL_TOP_OFFSET, useModal, type ModalValue } from './modal';

afterEach(cleanup);

function setup() {
  const api: { current?: ModalValue } = {};
  function Grab() {
    api.current = useModal();
    return null;
  }
  render(
    <ModalProvider>
      <Grab />
      <button type="button">page behind</button>
      <ModalHost />
    </ModalProvider>,
  );
  return () => api.current!;
}

// A press and its release, as the dialog reads an outside click.
function click(target: Element) {
  fireEvent.pointerDown(target);
  fireEvent.mouseDown(target);
  fireEvent.pointerUp(target);
  fireEvent.mouseUp(target);
  fireEvent.click(target);
}

const Note = ({ text }: { text: string }) => <p className="handle">{text}</p>;

describe('modal host', () => {
  it('replaces an open modal at once and keeps the dimming choice when closed', () => {
    const modal = setup();
    act(() => modal().openModal({ Component: Note, componentProps: { text: 'one' }, blurBackground: false }));
    expect(screen.queryByTestId('modal-backdrop')).toBeNull();
    act(() => modal().openModal({ Component: Note, componentProps: { text: 'two' } }));
    expect(screen.queryByText('one')).toBeNull();
    expect(screen.getByText('two')).toBeTruthy();
    act(() => modal().openModal({ Component: Note, componentProps: { text: 'three' }, blurBackground: false }));
    act(() => modal().closeModal());
    expect(modal().isOpen).toBe(false);
    expect(modal().componentProps).toEqual({});
    expect(modal().blurBackground).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('dims without catching the pointer and starts below the title bar', () => {
    const modal = setup();
    act(() => modal().openModal({ Component: Note, componentProps: { text: 'x' } }));
    expect(screen.getByTestId('modal-backdrop').style.pointerEvents).toBe('none');
    expect(screen.getByTestId('modal-scroll').style.top).toBe(`${MODAL_TOP_OFFSET}px`);
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a click outside the panel', () => click(screen.getByText('page behind'))],
  ])('closes on %s but not on a click inside', (_name, dismiss) => {
    const modal = setup();
    act(() => modal().openModal({ Component: Note, componentProps: { text: 'inside' } }));
    act(() => click(screen.getByText('inside')));
    expect(modal().isOpen).toBe(true);
    act(dismiss);
    expect(modal().isOpen).toBe(false);
  });
});

describe('ConfirmModal', () => {
  it('without cancelText has only the confirm button; the backdrop only closes', () => {
    const confirm = vi.fn();
    const onClose = vi.fn();
    act(() => openConfirm({ title: 'Close all?', confirmText: 'Close', confirmCallback: confirm, onClose }));
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Close']);
    act(() => fireEvent.click(document.querySelector('.react-confirm-alert-overlay')!));
    expect(onClose).toHaveBeenCalledOnce();
    expect(confirm).not.toHaveBeenCalled();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('calls the chosen callback before closing', () => {
    const order: string[] = [];
    render(
      <ConfirmModal
        title="Sure?"
        description="It cannot be undone"
        confirmText="Yes"
        confirmCallback={() => order.push('confirm')}
        cancelText="No"
        cancelCallback={() => order.push('cancel')}
        onClose={() => order.push('close')}
      />,
    );
    expect(document.body.textContent).toContain('It cannot be undone');
    fireEvent.click(screen.getByText('No'));
    fireEvent.click(screen.getByText('Yes'));
    expect(order).toEqual(['cancel', 'close', 'confirm', 'close']);
  });
});

describe('DialogPanel', () => {
  it('draws the header only when it has something to show', () => {
    const onClose = vi.fn();
    const view = render(
      <DialogPanel title="Markets" onClose={onClose} closeLabel="Dismiss" footer={<button type="button">OK</button>}>
        body
      </DialogPanel>,
    );
    expect(view.getByRole('heading', { level: 2 }).textContent).toBe('Markets');
    fireEvent.click(view.getByLabelText('Dismiss'));
    expect(onClose).toHaveBeenCalledOnce();
    cleanup();
    const bare = render(<DialogPanel>body</DialogPanel>);
    expect(bare.queryByTestId('dialog-header')).toBeNull();
  });
});

describe('app properties', () => {
  function Version() {
    return <span data-testid="version">{String(useAppProperties().currentVersion)}</span>;
  }

  it('holds the version, or logs the failure and stays null', async () => {
    render(
      <AppPropertiesProvider getVersion={() => Promise.resolve('2.0.51')}>
        <Version />
      </AppPropertiesProvider>,
    );
    expect((await screen.findByText('2.0.51')).textContent).toBe('2.0.51');
    cleanup();

    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <AppPropertiesProvider getVersion={() => Promise.reject('no shell')}>
        <Version />
      </AppPropertiesProvider>,
    );
    await act(async () => {});
    expect(log).toHaveBeenCalledWith('Failed to fetch the version:', 'no shell');
    expect(screen.getByTestId('version').textContent).toBe('null');
  });
});

describe('outside their providers', () => {
  it.each([
    ['useModal', useModal, 'useModal must be used within a ModalProvider'],
    ['useAppProperties', useAppProperties, 'useAppProperties must be used within a AppPropertiesProvider'],
  ])('%s refuses', (_name, hook, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Outside() {
      hook();
      return null;
    }
    expect(() => render(<Outside />)).toThrow(message);
  });
});
