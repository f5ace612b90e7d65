// The orders half's list: "Predictions" with the number of pills, a button
// that cancels every resting order of the runner, then the resting pills and
// the matched ones.

import type { DraggableProvidedDragHandleProps } from '@hello-pangea/dnd';
import type { HTMLAttributes } from 'react';
import { useTranslation } from 'react-i18next';

import type { OrderGroup } from '../panel/order-rows';
import { OrderPill } from './OrderPill';

export interface OrdersPanelProps {
  matchedBets: readonly OrderGroup[];
  unmatchedBets: readonly OrderGroup[];
  marketId: string;
  /** The caption's handlers (resizing the half). */
  dragHandleProps?: HTMLAttributes<HTMLDivElement> | DraggableProvidedDragHandleProps | null;
  onCancelAll?: () => void;
  dense?: boolean;
}

export function OrdersPanel({
  matchedBets,
  unmatchedBets,
  marketId,
  dragHandleProps,
  onCancelAll,
  dense,
}: OrdersPanelProps) {
  const { t } = useTranslation();
  const count = matchedBets.length + unmatchedBets.length;
  return (
    <div data-testid="orders-panel" style={{ display: 'flex', flexDirection: 'column', height: '100%' }}>
      <div
        {...dragHandleProps}
        data-testid="orders-caption"
        title={t('runner.dragToResizeOrders')}
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          padding: '0 4px',
          fontSize: 11,
          cursor: 'ns-resize',
          userSelect: 'none',
        }}
      >
        <span style={{ flex: 1 }}>
          {t('runner.predictions')} {count}
        </span>
        {unmatchedBets.length > 0 && onCancelAll && (
          <button
            type="button"
            data-testid="orders-cancel-all"
            onPointerDown={(e) => e.stopPropagation()}
            onClick={onCancelAll}
            style={{ fontSize: 10, padding: '0 4px' }}
          >
            {t('runner.cancelAllOrders')}
          </button>
        )}
      </div>
      <div style={{ overflowY: 'auto', flex: 1 }}>
        {unmatchedBets.map((g) => (
          <OrderPill key={g.key} group={g} matched={false} marketId={marketId} dense={dense} />
        ))}
        {matchedBets.map((g) => (
          <OrderPill key={g.key} group={g} matched marketId={marketId} dense={dense} />
        ))}
      </div>
    </div>
  );
}
