import { useEffect, useState } from 'react';
import { FiClock, FiLock } from 'react-icons/fi';

import type { BetRecord } from '../../bets/bet-record';
import { ConfirmModal } from '../../shell/ConfirmModal';
import { OpenOrderCard } from './cards';
import { ActionButton, EmptyState, SectionHeader } from '../pieces';
import {
  cancelAllConfirmText,
  describeOrderGroups,
  groupOrdersByMarket,
  marketOfOrder,
  openOrdersTitle,
  orderKey,
  type CardTarget,
  type MarketLookup,
} from './rules';

export interface OpenOrdersTabProps {
  hasCredentials: boolean;
  shown: readonly BetRecord[];
  cancellable: readonly BetRecord[];
  cancelling: ReadonlySet<string>;
  lookup: MarketLookup;
  cancelAllowed: boolean;
  onCancel: (orders: readonly BetRecord[]) => void;
  onOpen: (target: CardTarget | null) => void;
}

export function OpenOrdersTab(props: OpenOrdersTabProps) {
  const { hasCredentials, shown, cancellable, cancelling, lookup, cancelAllowed, onCancel, onOpen } = props;
  const [confirming, setConfirming] = useState(false);
  const allowAll = cancelAllowed && cancellable.length > 0;

  // The question goes away by itself once there is nothing left to cancel.
  useEffect(() => {
    if (confirming && (!hasCredentials || cancellable.length === 0)) setConfirming(false);
  }, [confirming, hasCredentials, cancellable.length]);

  if (!hasCredentials)
    return (
      <EmptyState
        icon={FiLock}
        title="Authentication required"
        hint="Re-connect your wallet to view live open orders."
      />
    );
  if (shown.length === 0)
    return <EmptyState icon={FiClock} title="No open orders" hint="Resting orders will appear here." />;
  return (
    <section data-testid="open-orders-tab">
      <SectionHeader
        title={openOrdersTitle(shown.length)}
        subtitle="Live unmatched orders across all markets"
        action={
          <ActionButton
            size="sm"
            label="Cancel all"
            data-testid="cancel-all"
            disabled={!allowAll}
            onClick={() => setConfirming(true)}
          />
        }
      />
      <div className="zv-mb-cards">
        {shown.map((order, i) => {
          const key = orderKey(order);
          return (
            <OpenOrderCard
              key={key ?? `unkeyed:${i}`}
              order={order}
              market={marketOfOrder(order, lookup)}
              cancelling={key !== undefined && cancelling.has(key)}
              cancelAllowed={cancelAllowed}
              onCancel={(one) => onCancel([one])}
              onOpen={onOpen}
            />
          );
        })}
      </div>
      {confirming && (
        <div className="zv-mb-modal" data-testid="cancel-all-dialog">
          <ConfirmModal
            title="Cancel all open orders?"
            description={`${describeOrderGroups(groupOrdersByMarket(cancellable, lookup))} will be cancelled. Anything that fills before the cancel reaches the exchange stays filled.`}
            confirmText={cancelAllConfirmText(cancellable.length)}
            confirmCallback={() => onCancel(cancellable)}
            cancelText="Keep them"
            onClose={() => setConfirming(false)}
          />
        </div>
      )}
    </section>
  );
}
