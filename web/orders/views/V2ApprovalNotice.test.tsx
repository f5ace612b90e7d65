// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { createInterfaceTexts } from '../../locales/i18n';
import { notifyV2ApprovalNotice, subscribeV2ApprovalNotice, V2_APPROVAL_TOAST_ID } from '../v2-approval-notice';
import { orderWindowState } from '../window-state';
import type { MergeServiceLike } from '../trading-part';
import { ServicesContext, type ServicesValue } from './ServicesProvider';
import { V2ApprovalNoticeKeeper, type NoticeToasts } from './V2ApprovalNotice';

const texts = createInterfaceTexts();

/** A toast host of one notice: shows the content of the last show or update. */
function fakeToasts() {
  let content: ReactNode = null;
  let open = false;
  const toasts: NoticeToasts & { shown: unknown[] } = {
    shown: [],
    isActive: (id) => open && id === V2_APPROVAL_TOAST_ID,
    error: vi.fn((node, options) => {
      open = true;
      content = node;
      toasts.shown.push(options);
    }),
    update: vi.fn((_id, { render: node }) => {
      content = node as ReactNode;
    }),
    dismiss: vi.fn(() => {
      open = false;
      content = null;
    }),
  };
  const Host = () => <I18nextProvider i18n={texts}>{content}</I18nextProvider>;
  return { toasts, Host, isOpen: () => open };
}

function mount(mergeService: MergeServiceLike | null) {
  const host = fakeToasts();
  const value = { mergeService } as unknown as ServicesValue;
  const tree = () => (
    <ServicesContext.Provider value={value}>
      <V2ApprovalNoticeKeeper toasts={host.toasts} />
      <host.Host />
    </ServicesContext.Provider>
  );
  const view = render(tree());
  const refresh = () => view.rerender(tree());
  const notify = (message: string) => {
    act(() => {
      notifyV2ApprovalNotice({ message });
    });
    refresh();
  };
  return { ...host, notify, refresh };
}

afterEach(() => {
  cleanup();
  orderWindowState.allowanceCooldowns.clear();
});

describe('the V2 approval notice', () => {
  it('is heard only while a keeper is mounted; a listener that throws stops no other', () => {
    expect(notifyV2ApprovalNotice({ message: 'x' })).toBe(false);
    const heard: unknown[] = [];
    const offBad = subscribeV2ApprovalNotice(() => {
      throw new Error('bad');
    });
    const offGood = subscribeV2ApprovalNotice((payload: unknown) => heard.push(payload));
    expect(notifyV2ApprovalNotice(null)).toBe(true);
    expect(heard).toEqual([{}]);
    offBad();
    offGood();
    expect(subscribeV2ApprovalNotice('not a function')).toBeTypeOf('function');
    expect(notifyV2ApprovalNotice({})).toBe(false);
  });

  it('shows two refusals in a row as one persistent notice with the second message', () => {
    const { toasts, notify } = mount({ enableProtocolV2Trading: vi.fn() });
    notify('first refusal');
    notify('second refusal');
    expect(toasts.error).toHaveBeenCalledTimes(1);
    expect(toasts.shown[0]).toMatchObject({ toastId: V2_APPROVAL_TOAST_ID, autoClose: false, closeOnClick: false });
    expect(screen.getByTestId('v2-approval-notice').textContent).toContain('second refusal');
    expect(screen.queryByText('first refusal')).toBeNull();
  });

  it('without a merge service offers the approve-on-site line and no button', () => {
    const { notify } = mount(null);
    notify('refused');
    expect(screen.getByTestId('v2-approval-line').textContent).toBe(
      'Approve V2 trading once on the Ridivedaza website, then try again.',
    );
    expect(screen.queryByTestId('v2-approval-enable')).toBeNull();
  });

  it('leaves the button usable after a failed enable, and the notice open', async () => {
    let finish!: (value: unknown) => void;
    const enable = vi.fn(() => new Promise((resolve) => (finish = resolve)));
    const { notify, isOpen } = mount({ enableProtocolV2Trading: enable });
    notify('refused');
    const button = screen.getByTestId('v2-approval-enable') as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe('Enabling…');
    fireEvent.click(button);
    expect(enable).toHaveBeenCalledTimes(1);
    await act(async () => finish({ ok: false }));
    expect(button.disabled).toBe(false);
    expect(button.textContent).toBe('Enable V2 trading');
    expect(isOpen()).toBe(true);
  });

  it('on success clears every allowance cool-down and closes', async () => {
    orderWindowState.allowanceCooldowns.set('acct|0|COLLATERAL|0xspender', Date.now() + 600_000);
    const enable = vi.fn(async () => ({ ok: true }));
    const { notify, toasts } = mount({ enableProtocolV2Trading: enable });
    notify('refused');
    await act(async () => {
      fireEvent.click(screen.getByTestId('v2-approval-enable'));
    });
    expect(orderWindowState.allowanceCooldowns.size).toBe(0);
    expect(toasts.dismiss).toHaveBeenCalledWith(V2_APPROVAL_TOAST_ID);
  });
});
