// The keeper of the V2 approval notice, mounted once per window: an order
// refused for a missing V2 approval shows one persistent notice that
// explains it and, where the merge service can, enables V2 trading for the
// wallet on the spot.

import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'react-toastify';

import { clearAllowanceCooldowns } from '../balance-checks';
import { subscribeV2ApprovalNotice, V2_APPROVAL_TOAST_ID, type V2ApprovalPayload } from '../v2-approval-notice';
import { orderWindowState } from '../window-state';
import type { MergeServiceLike } from '../trading-part';
import { useServices } from './ServicesProvider';

export interface NoticeToasts {
  isActive(id: string): boolean;
  error(content: ReactNode, options: Record<string, unknown>): unknown;
  update(id: string, options: Record<string, unknown>): void;
  dismiss(id: string): void;
}

const libraryToasts: NoticeToasts = {
  isActive: (id) => toast.isActive(id),
  error: (content, options) => toast.error(content, options),
  update: (id, options) => toast.update(id, options),
  dismiss: (id) => toast.dismiss(id),
};

function NoticeBody({
  message,
  mergeService,
  onEnabled,
}: {
  message: string;
  mergeService: () => MergeServiceLike | null;
  onEnabled: () => void;
}) {
  const { t } = useTranslation();
  const [working, setWorking] = useState(false);
  const enable = mergeService()?.enableProtocolV2Trading;

  const onClick = async (event: MouseEvent) => {
    // the notice itself must not take the click (it would close)
    event.stopPropagation();
    const operation = mergeService()?.enableProtocolV2Trading;
    if (working || typeof operation !== 'function') return;
    setWorking(true);
    let result: unknown = null;
    try {
      result = await operation.call(mergeService());
    } catch {
      result = null;
    }
    if ((result as { ok?: unknown } | null)?.ok) {
      onEnabled();
      return;
    }
    setWorking(false);
  };

  return (
    <div data-testid="v2-approval-notice">
      <div>{message}</div>
      {typeof enable === 'function' ? (
        <button type="button" data-testid="v2-approval-enable" disabled={working} onClick={onClick}>
          {t(working ? 'protocolV2.enabling' : 'protocolV2.enable')}
        </button>
      ) : (
        <div data-testid="v2-approval-line">{t('protocolV2.approveOnRidivedaza')}</div>
      )}
    </div>
  );
}

export function V2ApprovalNoticeKeeper({ toasts = libraryToasts }: { toasts?: NoticeToasts }) {
  const { mergeService } = useServices();
  const current = useRef(mergeService);
  current.current = mergeService;

  useEffect(
    () =>
      subscribeV2ApprovalNotice((payload: V2ApprovalPayload) => {
        const onEnabled = () => {
          clearAllowanceCooldowns(orderWindowState);
          toasts.dismiss(V2_APPROVAL_TOAST_ID);
        };
        const content = (
          <NoticeBody message={payload.message ?? ''} mergeService={() => current.current} onEnabled={onEnabled} />
        );
        if (toasts.isActive(V2_APPROVAL_TOAST_ID)) toasts.update(V2_APPROVAL_TOAST_ID, { render: content });
        else toasts.error(content, { toastId: V2_APPROVAL_TOAST_ID, autoClose: false, closeOnClick: false });
      }),
    [toasts],
  );
  return null;
}
